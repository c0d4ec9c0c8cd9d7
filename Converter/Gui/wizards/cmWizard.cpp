/*
 * Runs the page flow of the wizard. The step list in the page box decides what comes before and
 * after, the stacked widget holds the pages made so far, and the definition node ties a step to
 * its page. A move saves the page being left, finds or makes the target, loads it and then
 * collects the steps afresh, since saved values may show or hide some. Build must come before
 * Execute, which sets the options before the first listing because the page conditions ask them. A
 * page refuses its input by throwing from Save.
 */
#include "wizards/cmWizard.h"

#include "framework/Analytics.h"
#include "ConvMan.h"
#include "framework/GuiSkin.h"
#include "framework/GuiUtils.h"
#include "wizards/WizardMan.h"
#include "cmProp.h"
#include "framework/dmHelp.h"
#include "xGetText.h"
#include "wizards/xWizardBox.h"
#include "xXML.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWhatsThis>

namespace {

QPushButton *MakeButton(QWidget *Parent, const QString &Caption, const QString &Name)
{
    auto *button = new QPushButton(Caption, Parent);
    button->setObjectName(Name);
    button->setFixedWidth(78);
    // An auto-default button would become the dialog's default on getting the focus; with this
    // off, SetButtons alone decides which button Enter presses.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TCustomWizard::TCustomWizard(QWidget *Parent) : TCommonDialog(Parent)
{
    // Asks for the title bar's "?" button, whose What's This event is turned into a help request
    // in event().
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    SetMainForm(this);

    FLeft = new QWidget(this);
    FLeft->setObjectName(QStringLiteral("pnLeft"));
    FLeft->setFixedWidth(249);
    FPageBox = new TxWizardBox(FLeft);
    FPageBox->setObjectName(QStringLiteral("PageBox"));
    FPageBox->BackgroundColor = CurrentGuiSkin().Palette.color(QPalette::Button);
    FPageBox->BorderColor = PanelBorderColor();
    FPageBox->ActiveFontColor = Qt::black;
    FPageBox->InactiveFontColor = Qt::black;
    FPageBox->SetOnChanging(
        [this](QObject *, int Current, int New, bool &Allow) { PageBoxChanging(Current, New, Allow); });
    FPageBox->SetOnChange([this](QObject *) { PageBoxChange(); });
    auto *left = new QVBoxLayout(FLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(FPageBox);

    FPages = new QStackedWidget(this);
    FPages->setObjectName(QStringLiteral("pg"));
    FPages->setAutoFillBackground(true);
    QPalette pagePalette = FPages->palette();
    pagePalette.setColor(QPalette::Window, CurrentGuiSkin().Palette.color(QPalette::Base));
    FPages->setPalette(pagePalette);

    FBottom = new QFrame(this);
    FBottom->setObjectName(QStringLiteral("pnBottom"));
    FBottom->setFixedHeight(40);
    FBack = MakeButton(FBottom, QStringLiteral("<< &Back"), QStringLiteral("bnBack"));
    FNext = MakeButton(FBottom, QStringLiteral("&Next >>"), QStringLiteral("bnNext"));
    FFinish = MakeButton(FBottom, QStringLiteral("&START"), QStringLiteral("bnFinish"));
    FCancel = MakeButton(FBottom, QStringLiteral("&Cancel"), QStringLiteral("bnCancel"));
    FNext->setDefault(true);
    auto *bottom = new QHBoxLayout(FBottom);
    bottom->setContentsMargins(8, 0, 12, 0);
    bottom->setSpacing(8);
    bottom->addStretch(1);
    for (QPushButton *b : {FBack, FNext, FFinish, FCancel})
        bottom->addWidget(b, 0, Qt::AlignVCenter);
    connect(FBack, &QPushButton::clicked, this, [this] { GuardedCall([this] { bnBackClick(); }); });
    connect(FNext, &QPushButton::clicked, this, [this] { GuardedCall([this] { bnNextClick(); }); });
    connect(FFinish, &QPushButton::clicked, this, [this] { GuardedCall([this] { bnFinishClick(); }); });
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(FLeft);
    top->addWidget(FPages, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top, 1);
    layout->addWidget(FBottom);
    // Comes last, when the page box, the page stack and the buttons all exist.
    FormCreate();
}

TCustomWizard::~TCustomWizard() = default;

// A null Document, or one without a "wizard" element, leaves the root null, and Execute then
// returns false.
void TCustomWizard::Build(TxmlNode *Document, TxmlNode *ExtWizProp)
{
    FWizardRoot = nullptr;
    if (Document)
        FWizardRoot = Document->IsName(QStringLiteral("wizard")) ? Document
                                                                  : Document->FindNode(QStringLiteral("wizard"));
    FExtWizProp = ExtWizProp;
}

bool TCustomWizard::Execute(TCustomProperties *Properties)
{
    if (!FWizardRoot)
        return false;
    resize(WizardClientSize(FWizardRoot, GetDefaultSize()));
    // Must be set before BuildFrameList, whose page conditions read the options; a null Properties
    // is allowed.
    FProperties = Properties;
    QString caption = GetCaption();
    caption.replace(QStringLiteral("[converter]"), Properties ? Properties->CurrentExt() : QString());
    setWindowTitle(caption);
    BuildFrameList();
    // BuildFrameList makes the first page unless no step is visible, so an empty stack means there
    // is nothing to ask and the job may go on.
    if (PageCount() == 0)
        return true;
    FExecuting = true;
    SetButtons();
    // BuildFrameList made the first page current without loading it, so the load is done here;
    // later moves get it from ShowPage.
    pgChange(FPages->currentIndex());
    // The page's first control takes the focus once the window shows.
    QTimer::singleShot(0, this, [this] {
        if (TCommonWizardFrame *frame = CurrentFrame())
            frame->SelectFirstControl();
    });
    const int result = exec();
    FExecuting = false;
    return result == QDialog::Accepted;
}

TCommonWizardFrame *TCustomWizard::CurrentFrame() const
{
    return qobject_cast<TCommonWizardFrame *>(FPages->currentWidget());
}

int TCustomWizard::CurrentPage() const
{
    return FPages->currentIndex();
}

int TCustomWizard::IndexOfFrame(const TCommonWizardFrame *Frame) const
{
    return FPages->indexOf(const_cast<TCommonWizardFrame *>(Frame));
}

int TCustomWizard::PageCount() const
{
    return FPages->count();
}

TCommonWizardFrame *TCustomWizard::Page(int Index) const
{
    // Null for an index outside the stack, which pgChange relies on when there is no page.
    return qobject_cast<TCommonWizardFrame *>(FPages->widget(Index));
}

QPushButton *TCustomWizard::Button(TWizardButton Button) const
{
    switch (Button) {
    case wbBack:
        return FBack;
    case wbNext:
        return FNext;
    case wbStart:
        return FFinish;
    case wbCancel:
        return FCancel;
    }
    return nullptr;
}

// The callback lets the options, or a subclass, hide a page by its class name on top of the
// conditions in the definition.
QList<TWizardPageEntry> TCustomWizard::CollectPages()
{
    return CollectWizardPages(FWizardRoot, FProperties,
                              [this](const QString &PageClass) { return ShowWizardPage(PageClass); });
}

void TCustomWizard::BuildFrameList()
{
    FPageBox->SetPages(CollectPages());
    // Only the first listing makes a page; later ones just refresh the steps around the current
    // page.
    if (PageCount() == 0) {
        TxmlNode *first = nullptr;
        for (const TWizardBoxEntry &e : FPageBox->Pages())
            if (e.Node && !first)
                first = e.Node;
        if (!first) {
            setResult(QDialog::Accepted);
            return;
        }
        CreatePage(first);
        FPages->setCurrentIndex(0);
    }
    const TCommonWizardFrame *frame = CurrentFrame();
    // The new list may have put the current page at another position, so the mark is found by
    // node. It is -1 when the page is no longer listed, and NextPage then begins at entry 0.
    FPageBox->SetPageIndex(frame ? FPageBox->IndexOfNode(frame->WizardNode()) : -1);
    SetButtons();
}

TCommonWizardFrame *TCustomWizard::CreatePage(TxmlNode *PageNode)
{
    const QString pageClass = PageNode->GetValues(QStringLiteral("class"));
    const TWizardFrameClass make = WizardManager().GetFrameClass(pageClass);
    if (!make)
        throw Exception(QStringLiteral("Cannot find frame ") + pageClass);
    // The stack is the page's Qt parent, so a finished page is freed with the window.
    TCommonWizardFrame *frame = make(FPages);
    frame->SetWizardNode(PageNode);
    // Added before Prepare, so the page already sits in the stack while it sets itself up. The
    // first page added also becomes the current one.
    FPages->addWidget(frame);
    try {
        frame->Prepare();
    } catch (...) {
        // Deleting the page takes it out of the stack too; otherwise FindPage would later hand out
        // a half-prepared page for this node.
        delete frame;
        throw;
    }
    frame->Translate();
    return frame;
}

// Pages are matched by node address, not by class, so two steps with the same class get a page
// each. May throw when the page has to be made.
int TCustomWizard::FindPage(TxmlNode *Node)
{
    for (int i = 0; i < PageCount(); ++i)
        if (Page(i)->WizardNode() == Node)
            return i;
    return IndexOfFrame(CreatePage(Node));
}

void TCustomWizard::ShowPage(TxmlNode *Node)
{
    const int index = FindPage(Node);
    // Showing the page that is already current does not load it again, which keeps what was typed
    // there; the steps are still listed anew.
    if (index != FPages->currentIndex()) {
        FPages->setCurrentIndex(index);
        pgChange(index);
    }
    // Must follow the switch, because it marks the step of the current page. It also sets the
    // buttons again, as those set in pgChange still rested on the old position in the list.
    BuildFrameList();
}

void TCustomWizard::pgChange(int Index)
{
    TCommonWizardFrame *frame = Page(Index);
    if (!frame)
        return;
    {
        // The inner block ends the update guard right after Load, before the buttons and UpdateEx
        // look at the page.
        TWizardPageUpdate update(frame);
        frame->Load();
    }
    SetButtons();
    frame->UpdateEx();
    frame->SelectFirstControl();
    TrackPageView();
    PageChanged(frame);
}

void TCustomWizard::PageChanged(TCommonWizardFrame *) {}

void TCustomWizard::TrackPageView()
{
    const TCommonWizardFrame *frame = CurrentFrame();
    // Sends the caption as it stands in the definition, untranslated, so a page counts under one
    // title in whatever language the program runs.
    if (TAnalytics *analytics = Analytics(); analytics && frame && frame->WizardNode())
        analytics->sendPageview(frame->FrameClass(), frame->WizardNode()->GetValues(QStringLiteral("caption")));
}

void TCustomWizard::SaveCurrentPage()
{
    // Before Execute has listed the steps and after the dialog has closed, nothing is written to
    // the options.
    if (!FExecuting)
        return;
    if (TCommonWizardFrame *frame = CurrentFrame())
        frame->Save();
}

TxmlNode *TCustomWizard::NextPage()
{
    const QList<TWizardBoxEntry> &pages = FPageBox->Pages();
    // Steps over one header at most. With the entries header, A, B, header, C and B current at 2,
    // entry 3 is a header, so C at 4 is next.
    qsizetype i = FPageBox->PageIndex() + 1;
    if (i < pages.size() && pages[i].Header)
        ++i;
    return i < pages.size() ? pages[i].Node : nullptr;
}

TxmlNode *TCustomWizard::PreviousPage() const
{
    const QList<TWizardBoxEntry> &pages = FPageBox->Pages();
    const int position = FPageBox->PageIndex();
    if (position <= 0)
        return nullptr;
    int i = position - 1;
    // The mirror of NextPage: from C at 4 the header at 3 is passed and B at 2 returned. From A at
    // 1 only the header at 0 lies before, so there is no way back.
    if (pages[i].Header) {
        if (position <= 1)
            return nullptr;
        --i;
    }
    return pages[i].Node;
}

bool TCustomWizard::RuleAllows(TWizardButton Button) const
{
    switch (Button) {
    case wbNext:
        // The cast is needed because NextPage and CanStart are virtual and not const, so that
        // subclasses can override them freely.
        return const_cast<TCustomWizard *>(this)->NextPage() != nullptr;
    case wbStart:
        return const_cast<TCustomWizard *>(this)->CanStart();
    case wbBack:
        return PreviousPage() != nullptr;
    case wbCancel:
        return true;
    }
    return true;
}

void TCustomWizard::SetButtons()
{
    TCommonWizardFrame *frame = CurrentFrame();
    // A page that cannot go on blocks both Next and START, but not Back, so the user can still
    // leave it backwards.
    const bool canNext = frame ? frame->CanNext() : true;
    const bool last = NextPage() == nullptr;
    FBack->setEnabled(RuleAllows(wbBack));
    FNext->setEnabled(canNext && !last);
    FFinish->setEnabled(canNext && RuleAllows(wbStart));
    // Enter follows the flow: it means Next until the last step and START there.
    FNext->setDefault(!last);
    FFinish->setDefault(last);
}

void TCustomWizard::EnableButton(TWizardButton Button, bool Enable)
{
    // A page can always switch a button off, but on only where the rule agrees: asking for Next on
    // the last step leaves it disabled.
    if (QPushButton *b = this->Button(Button))
        b->setEnabled(Enable && RuleAllows(Button));
}

bool TCustomWizard::ShowWizardPage(const QString &PageClass)
{
    // Without options every page shows, while CanStart below answers false, so such a wizard can
    // be paged through but not started.
    return FProperties ? FProperties->ShowWizardPage(PageClass) : true;
}

bool TCustomWizard::CanStart()
{
    return FProperties && FProperties->CanStart();
}

QString TCustomWizard::GetCaption()
{
    // The converter's own caption wins over the definition's, even when it is present but empty.
    QString caption = FExtWizProp && FExtWizProp->ValueExists(QStringLiteral("caption"))
                          ? FExtWizProp->GetValues(QStringLiteral("caption"))
                          : FWizardRoot->GetValues(QStringLiteral("caption"));
    // In gettext the empty text is the key of the catalog header, so an empty caption is not
    // looked up.
    if (!caption.isEmpty())
        caption = dgettext(QStringLiteral("default"), caption);
    // The placeholder must be the whole caption, in either case; it is compared after the
    // translation. "[converter]" is different: Execute replaces it inside the text.
    if (caption.compare(u"[product]", Qt::CaseInsensitive) == 0)
        return QCoreApplication::applicationName();
    if (caption.compare(u"[title]", Qt::CaseInsensitive) == 0)
        return QGuiApplication::applicationDisplayName();
    return caption;
}

void TCustomWizard::bnNextClick()
{
    if (!NextPage())
        return;
    SaveCurrentPage();
    // Looked up again because the save may have changed what follows. If Save throws, this is not
    // reached and the page stays.
    if (TxmlNode *next = NextPage())
        ShowPage(next);
}

void TCustomWizard::bnBackClick()
{
    TxmlNode *previous = PreviousPage();
    if (!previous)
        return;
    // What the user typed or chose on the page stays for the way forward
    // again, as Next keeps it; input the page cannot take is left behind
    // (the page says why when it is shown again).
    if (TCommonWizardFrame *frame = FExecuting ? CurrentFrame() : nullptr; frame && frame->CanNext()) {
        // An EAbort is dropped and the move goes on; any other exception passes through and keeps
        // the user on this page.
        try {
            frame->Save();
        } catch (const EAbort &) {
        }
    }
    ShowPage(previous);
}

void TCustomWizard::bnFinishClick()
{
    // The order matters: the other pages load from options that already hold this page's values,
    // and CanStart judges the result of all saves. An exception from either step leaves the window
    // open.
    SaveCurrentPage();
    CheckOtherPages();
    if (!CanStart()) {
        FFinish->setEnabled(false);
        return;
    }
    accept();
}

void TCustomWizard::CheckOtherPages()
{
    const TCommonWizardFrame *current = CurrentFrame();
    // A copy, because ShowPage in the handler below replaces the page box's list while this loop
    // still refers to it.
    const QList<TWizardBoxEntry> steps = FPageBox->Pages();
    for (const TWizardBoxEntry &step : steps) {
        if (!step.Node || (current && step.Node == current->WizardNode()))
            continue;
        // Makes pages the user never opened, so their checks run too. Adding them to the stack
        // does not change the current page.
        TCommonWizardFrame *page = Page(FindPage(step.Node));
        try {
            {
                // Loading first replaces stale input with the current options, so Save checks what
                // the job would really get.
                TWizardPageUpdate update(page);
                page->Load();
            }
            page->Save();
        } catch (...) {
            // Brings up the refusing page before the exception goes on, so the user sees where the
            // message belongs.
            ShowPage(step.Node);
            throw;
        }
    }
}

// Asked before the page box moves. A current page that cannot go on blocks a jump in either
// direction, unlike the Back button.
void TCustomWizard::PageBoxChanging(int, int NewPage, bool &Allow)
{
    if (TCommonWizardFrame *frame = CurrentFrame(); frame && !frame->CanNext()) {
        Allow = false;
        return;
    }
    TxmlNode *node = FPageBox->Pages().value(NewPage).Node;
    // The target page may be made here, just to ask whether it can be entered; ShowPage then finds
    // it ready.
    Allow = node && Page(FindPage(node))->CanEnter();
}

void TCustomWizard::PageBoxChange()
{
    // An edit being typed in gives up the focus, so that it commits.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // The page box already stands on the new step while the old page is still current. The target
    // is read before the save, as a relisting during it would set the mark back to the old page.
    TxmlNode *target = FPageBox->Pages().value(FPageBox->PageIndex()).Node;
    SaveCurrentPage();
    if (target)
        ShowPage(target);
}

void TCustomWizard::OpenHelp()
{
    const TCommonWizardFrame *frame = CurrentFrame();
    OpenLink(OnlineHelpLink(frame ? frame->FrameClass() : QString()));
}

bool TCustomWizard::event(QEvent *Event)
{
    if (Event->type() == QEvent::EnterWhatsThisMode) {
        // Leaves the mode at once, so the "?" button opens the help page instead of waiting for a
        // click on a control.
        QWhatsThis::leaveWhatsThisMode();
        GuardedCall([this] { OpenHelp(); });
        return true;
    }
    return TCommonDialog::event(Event);
}

void TCustomWizard::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_F1) {
        GuardedCall([this] { OpenHelp(); });
        return;
    }
    TCommonDialog::keyPressEvent(Event);
}

void RegisterWizardWindow()
{
    DefaultWizardClass = MakeClassRef<TCustomWizard>();
}
