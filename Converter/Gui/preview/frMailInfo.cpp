#include "preview/frMailInfo.h"
#include "FileNameBytes.h"
#include "framework/GuiFileText.h"
#include "framework/FileFailureMsg.h"

#include "model/ContactIntf.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "model/MailAttachRef.h"
#include "model/MailBodyText.h"
#include "model/MailFileName.h"
#include "preview/MailInfoHtml.h"
#include "preview/MailInfoImageTask.h"
#include "model/MimeTypes.h"
#include "OutputFile.h"
#include "preview/TapeGrid.h"
#include "preview/AttachmentJob.h"
#include "preview/frMailAttachment.h"
#include "preview/FocusMark.h"
#include "xFileUtil.h"
#include "xShell.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineScript>

namespace {

// A push button that shows that it has the keys: the style draws no focus
// on one, and a stop of the window's Tab ring must show where the keys are.
class TFocusFramedButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *Event) override
    {
        QPushButton::paintEvent(Event);
        PaintFocusFrame(*this);
    }
};

// The most of a message's text (and of its headers) the text views show,
// and the longest line they lay out. A view lays a line out as a whole,
// and a line without blanks takes it long (seconds for a line of a
// megabyte); a broken or padded message can be one line of hundreds of
// megabytes, and every repaint of the window (a wizard opening over it, a
// progress window) would then wait for it. Longer lines are shown broken.
constexpr qsizetype MaxShownMailText = qsizetype(1) << 20;
constexpr qsizetype MaxShownMailLine = 2000;

QString CutBodyNote();

// Cut: the reader made Text from the start of its body only.
QString ShownMailText(const QString &Text, bool Cut = false)
{
    qsizetype end = Text.size();
    if (end > MaxShownMailText) {
        end = MaxShownMailText;
        if (Text.at(end - 1).isHighSurrogate())
            --end;
    }
    QString shown;
    shown.reserve(end + end / MaxShownMailLine + 100);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = Text.at(i);
        if (c == u'\n') {
            lineStart = i + 1;
        } else if (i - lineStart >= MaxShownMailLine && !c.isLowSurrogate()) {
            shown += u'\n';
            lineStart = i;
        }
        shown += c;
    }
    if (Cut)
        shown += QStringLiteral("\n\n") + CutBodyNote();
    else if (end < Text.size())
        shown += QStringLiteral("\n\n") + Tr("[The text goes on for %1 more characters, which are not shown here.]")
                                              .arg(QLocale().toString(Text.size() - end));
    return shown;
}

// The line that ends a body the preview made from its start only.
QString CutBodyNote()
{
    return Tr("[The message is too large to be shown whole: the rest of it is not shown here.]");
}

// The type a picture is served with when its part does not name one.
QByteArray PictureType(const QByteArray &Data)
{
    QBuffer buffer;
    buffer.setData(Data);
    buffer.open(QIODevice::ReadOnly);
    const QString type = ImageTypeMime(DetectImageType(buffer));
    return type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : type.toLatin1();
}

QByteArray ReadAll(const std::shared_ptr<QIODevice> &Content)
{
    if (!Content)
        return {};
    if (!Content->isOpen() && !Content->open(QIODevice::ReadOnly))
        return {};
    Content->seek(0);
    return Content->readAll();
}

QFont PlainTextFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(PixelsToPoints(13));
    return font;
}

} // namespace

QString TSaveAllResult::Summary() const
{
    QString text = Tr("%1 attachment(s) saved.").arg(Written.size());
    if (Cancelled)
        text += u'\n' + Tr("Cancelled: the attachments after these were not saved.");
    if (!Empty.isEmpty())
        text += u'\n' + Tr("Without content, not saved: %1").arg(Empty.join(QStringLiteral(", ")));
    if (!Failed.isEmpty())
        text += u'\n' + Tr("Could not be saved:") + u'\n' + Failed.join(u'\n');
    if (!NotRead.isEmpty() && FileEnds)
        text += u'\n' + Tr("%1: attachments after the last one listed may be missing").arg(NotRead);
    else if (!NotRead.isEmpty())
        text += u'\n' + Tr("The attachments past the part of the mail read were not saved: %1").arg(NotRead);
    return text;
}

QString TSaveAllResult::FailureHeading() const
{
    // A file that ends inside its message was read: what it holds was
    // saved, and the reader says where it ends.
    if (!NotRead.isEmpty() && FileEnds && Failed.isEmpty())
        return Tr("%1 attachment(s) saved. %2").arg(Written.size()).arg(NotRead);
    if (!NotRead.isEmpty() && !FileEnds)
        return Tr("%1 attachment(s) saved; the rest of the mail could not be read").arg(Written.size());
    const int count = qMax(Count, int(Failed.size()));
    return count == 1 ? Tr("Cannot save the attachment")
                      : Tr("%1 of %2 attachments could not be saved").arg(Failed.size()).arg(count);
}

TMailInfoFrame::TMailInfoFrame(QWidget *Parent) : TInfoFrame(Parent)
{
    BuildControls();
    TranslateComponent(this);
    // A new frame starts empty, once its owner has placed it, unless it was
    // given a message meanwhile (a nested preview gets its file at once; a
    // file given before the views exist waits for them).
    QMetaObject::invokeMethod(
        this,
        [this] {
            GuardedCall([&] {
                if (!FNavigated && !FPendingShow)
                    ClearView();
            });
        },
        Qt::QueuedConnection);
}

TMailInfoFrame::~TMailInfoFrame()
{
    *FAlive = false;
    // The views go with the base widget, after this part of the frame: they
    // must not call back into it meanwhile.
    for (TMailWebView *view : {BodyHTML, HeaderHTML}) {
        if (!view)
            continue;
        view->disconnect(this);
        view->MailPage()->disconnect(this);
        view->MailPage()->SetOnResolve(nullptr);
        view->MailPage()->SetOnRemote(nullptr);
        view->MailPage()->SetOnLinkClicked(nullptr);
    }
    MailTabs->SetOnSelectCell(nullptr);
    // The pages go before the message whose attachments they show.
    RemoveAttachmentPages();
    // Downloads end before the views go: nothing finishes into a freed page.
    if (FImageTask)
        FImageTask->Reset();
}

void TMailInfoFrame::BuildControls()
{
    FImageTask = new TMailInfoImageTask(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pnBack = new QWidget(this);
    pnBack->setObjectName(QStringLiteral("pnBack"));
    outer->addWidget(pnBack);
    auto *layout = new QVBoxLayout(pnBack);
    layout->setContentsMargins(2, 2, 9, 2);
    layout->setSpacing(0);

    // The two HTML views take these places when they are made; until then
    // the header's place is empty and the body's a blank page.
    FHeaderPlace = new QWidget(pnBack);
    FHeaderPlace->setFixedHeight(HeaderInitialHeight);
    FHeaderPlace->hide();
    layout->addWidget(FHeaderPlace);

    // The tape of the chosen attachment, right below the header block.
    Attachments = new TMailAttachmentTapeFrame(pnBack);
    Attachments->hide();
    Attachments->SetOnSaveAll([this] { SaveAllAttachments(); });
    layout->addSpacing(1);
    layout->addWidget(Attachments);

    pnRemote = new QFrame(pnBack);
    pnRemote->setObjectName(QStringLiteral("pnRemote"));
    pnRemote->setFrameShape(QFrame::StyledPanel);
    auto *bar = new QHBoxLayout(pnRemote);
    bar->setContentsMargins(8, 4, 8, 4);
    lbRemote = new QLabel(QStringLiteral("Pictures from the internet were blocked to protect your privacy."), pnRemote);
    // In a narrow preview the sentence goes on to further lines beside
    // the button, never under it.
    lbRemote->setWordWrap(true);
    lbRemote->setMinimumWidth(60);
    btnRemote = new TFocusFramedButton(QStringLiteral("Show pictures"), pnRemote);
    bar->addWidget(lbRemote, 1);
    bar->addWidget(btnRemote);
    pnRemote->hide();
    layout->addWidget(pnRemote);
    connect(btnRemote, &QPushButton::clicked, this, [this] { GuardedCall([&] { LoadRemotePictures(); }); });

    pgMail = new QStackedWidget(pnBack);
    FBodyPlace = new QWidget(pgMail);
    FBodyPlace->setAutoFillBackground(true);
    QPalette blank = FBodyPlace->palette();
    blank.setColor(QPalette::Window, Qt::white);
    FBodyPlace->setPalette(blank);
    BodyText = new QPlainTextEdit(pgMail);
    BodyText->setReadOnly(true);
    BodyText->setFrameShape(QFrame::NoFrame);
    BodyText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    BodyText->setFont(PlainTextFont());
    HeadersText = new QPlainTextEdit(pgMail);
    HeadersText->setReadOnly(true);
    HeadersText->setFrameShape(QFrame::NoFrame);
    HeadersText->setLineWrapMode(QPlainTextEdit::NoWrap);
    HeadersText->setFont(PlainTextFont());
    for (QPlainTextEdit *w : {BodyText, HeadersText}) {
        SetTranslationIgnored(w);
        // The body is one stop of the window's Tab ring: Tab goes on to the
        // next stop, and the view shows when it has the keys.
        w->setTabChangesFocus(true);
        TFocusMark::Attach(w);
    }
    pgMail->addWidget(FBodyPlace);
    pgMail->addWidget(BodyText);
    pgMail->addWidget(HeadersText);
    layout->addWidget(pgMail, 1);

    MailTabs = new TPageGrid(pnBack);
    MailTabs->setObjectName(QStringLiteral("MailTabs"));
    for (const char *caption : {"HTML", "Text", "Headers"})
        MailTabs->Add(QImage(), Tr(caption), QColor(), QString());
    MailTabs->AddLink(Attachments->View());
    layout->addWidget(MailTabs);
    layout->addSpacing(7);
    MailTabs->SetOnSelectCell([this](int Page) { PageCellSelected(Page); });

    pmView = new QMenu(this);
    QAction *copy = pmView->addAction(QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    connect(copy, &QAction::triggered, this, [this] {
        if (BodyHTML)
            BodyHTML->triggerPageAction(QWebEnginePage::Copy);
    });
    pmHeader = new QMenu(this);
    QAction *headerCopy = pmHeader->addAction(QStringLiteral("Copy"));
    headerCopy->setShortcut(QKeySequence::Copy);
    connect(headerCopy, &QAction::triggered, this, [this] {
        if (HeaderHTML)
            HeaderHTML->triggerPageAction(QWebEnginePage::Copy);
    });
    // The menu of an attachment's link, by the mouse or the menu key: what
    // the tape offers, for that attachment.
    pmAttach = new QMenu(this);
    pmAttach->setObjectName(QStringLiteral("pmAttach"));
    const auto attachAction = [this](const char *Caption, const char *Name, std::function<void(TMailAttachmentTapeFrame *)> Act) {
        QAction *action = pmAttach->addAction(QLatin1String(Caption));
        action->setObjectName(QLatin1String(Name));
        connect(action, &QAction::triggered, this, [this, Act] {
            GuardedCall([&] {
                const int index = FMenuAttach;
                FMenuAttach = -1;
                if (index < 0)
                    return;
                // The tape shows the attachment the user acts on.
                if (SelectedAttachment() != index || Attachments->isHidden())
                    SelectAttachment(index);
                if (SelectedAttachment() == index)
                    Act(Attachments);
            });
        });
    };
    attachAction("Save", "miSaveAttach", [](TMailAttachmentTapeFrame *t) { t->Save(); });
    attachAction("Open", "miOpen", [](TMailAttachmentTapeFrame *t) { t->Open(); });
    attachAction("Print", "miPrintAttach", [](TMailAttachmentTapeFrame *t) { t->Print(); });
    pmAttach->addSeparator();
    pmAttach->addAction(headerCopy);

    // Ctrl+S once per window: a preview nested in an attachment's page
    // leaves it to the preview it is part of (two would cancel each other).
    bool nested = false;
    for (QWidget *w = parentWidget(); w && !nested; w = w->parentWidget())
        nested = qobject_cast<TMailInfoFrame *>(w) != nullptr;
    if (!nested) {
        auto *save = new QAction(this);
        save->setObjectName(QStringLiteral("miSaveByKey"));
        save->setShortcut(QKeySequence::Save);
        save->setShortcutContext(Qt::WindowShortcut);
        addAction(save);
        connect(save, &QAction::triggered, this, [this] { GuardedCall([this] { SaveByKey(); }); });
    }

    if (WebViewsHeld()) {
        WhenWebViewsAllowed(this, [this, alive = FAlive] {
            if (*alive)
                MakeViewsInTurns();
        });
    } else {
        MakeViews();
        PlaceBodyView();
    }
}

// Views held until the window's first paint come in three turns of the
// event loop, the window taking its events between them: the views made,
// the body view still hidden; what was asked for meanwhile shown, which
// starts the body page in the browser engine (the costliest step) while
// the view is not drawn; the body view put in its place, which waits for
// the display server to answer.
void TMailInfoFrame::MakeViewsInTurns()
{
    MakeViews();
    for (void (TMailInfoFrame::*step)() : {&TMailInfoFrame::ShowPending, &TMailInfoFrame::PlaceBodyView})
        RunInTurn(this, [this, alive = FAlive, step] {
            if (*alive)
                (this->*step)();
        });
}

void TMailInfoFrame::ShowPending()
{
    if (!FPendingShow)
        return;
    const std::function<void()> show = std::move(FPendingShow);
    FPendingShow = nullptr;
    show();
    PassKeysToDocument();
}

void TMailInfoFrame::PlaceBodyView()
{
    if (!FBodyPlace)
        return;
    const int current = pgMail->currentIndex();
    const bool placeHadKeys = window()->focusWidget() == FBodyPlace;
    pgMail->insertWidget(pgHTML, BodyHTML);
    delete FBodyPlace;
    FBodyPlace = nullptr;
    pgMail->setCurrentIndex(current);
    if (placeHadKeys)
        setFocus(Qt::OtherFocusReason);
    PassKeysToDocument();
}

void TMailInfoFrame::PassKeysToDocument()
{
    // The keys given to the pane before its views came (the window's start
    // in the layout of the preview alone) go to the document it shows now:
    // the first Down or Page Down scrolls the body. The pane itself does
    // nothing with them.
    if (window()->focusWidget() != this)
        return;
    if (QWidget *document = DocumentWidget(); document && document->isVisible())
        document->setFocus(Qt::OtherFocusReason);
}

void TMailInfoFrame::MakeViews()
{
    if (BodyHTML)
        return;
    HeaderHTML = new TMailWebView(pnBack);
    HeaderHTML->setObjectName(QStringLiteral("HeaderHTML"));
    HeaderHTML->setFixedHeight(HeaderInitialHeight);
    HeaderHTML->setVisible(!FHeaderPlace->isHidden());
    delete pnBack->layout()->replaceWidget(FHeaderPlace, HeaderHTML);
    delete FHeaderPlace;
    FHeaderPlace = nullptr;

    // Hidden until it takes the placeholder's place (PlaceBodyView).
    BodyHTML = new TMailWebView(pgMail);
    BodyHTML->setObjectName(QStringLiteral("BodyHTML"));
    // One stop of the window's Tab ring, whatever links the page holds;
    // the view shows when it has the keys.
    BodyHTML->SetTabLeavesView(true);
    TFocusMark::Attach(BodyHTML);

    connect(BodyHTML, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &At) { ShowMenu(pmView, BodyHTML, At); });
    connect(HeaderHTML, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &At) { GuardedCall([&] { ShowHeaderMenu(At); }); });

    for (TMailWebView *view : {BodyHTML, HeaderHTML}) {
        TMailWebPage *page = view->MailPage();
        page->SetOnResolve([this](const QString &Src) { return ResolvePicture(Src); });
    }
    BodyHTML->MailPage()->SetOnRemote([this](const QUrl &Url, QWebEngineUrlRequestJob *Job) { FImageTask->Fetch(Url, Job); });
    BodyHTML->MailPage()->SetOnLinkClicked([this](const QUrl &Url) { BodyLinkClicked(Url); });
    HeaderHTML->MailPage()->SetOnLinkClicked([this](const QUrl &Url) { HeaderLinkClicked(Url); });
    connect(BodyHTML->MailPage(), &TMailWebPage::RemoteBlockedChanged, this,
            [this](int Count) { GuardedCall([&] { RemoteBlocked(Count); }); });
    connect(BodyHTML, &QWebEngineView::loadFinished, this, [this, alive = FAlive](bool Ok) {
        // A load that the next one broke off does not count.
        if (*alive && Ok)
            ++FBodyLoads;
    });
    // Only a page that loaded is measured: a link click is a navigation
    // that is refused, and its failed "load" changes nothing.
    connect(HeaderHTML, &QWebEngineView::loadFinished, this, [this](bool Ok) {
        if (!Ok)
            return;
        GuardedCall([&] {
            FitHeader();
            // A header made again (the sizes counted) keeps its mark.
            if (FActiveAttach >= 0)
                MarkActive(FActiveAttach);
        });
    });
    OnViewsMade();
}

bool TMailInfoFrame::ShowWhenViewsMade(std::function<void()> Show)
{
    if (BodyHTML) {
        // A request after the views came replaces one still waiting for
        // its turn.
        FPendingShow = nullptr;
        return false;
    }
    FPendingShow = std::move(Show);
    return true;
}

void TMailInfoFrame::ShowMenu(QMenu *Menu, TMailWebView *View, const QPoint &At)
{
    Menu->popup(View->mapToGlobal(At));
}

void TMailInfoFrame::ShowHeaderMenu(const QPoint &At)
{
    // Over an attachment's link (the mouse on it, or the menu key while
    // the link has the keys): the attachment's menu.
    const QWebEngineContextMenuRequest *request = HeaderHTML->lastContextMenuRequest();
    const int index = request ? AttachmentIndexOf(request->linkUrl()) : -1;
    if (index >= 0)
        ShowAttachmentMenu(index, At);
    else
        ShowMenu(pmHeader, HeaderHTML, At);
}

void TMailInfoFrame::ShowAttachmentMenu(int Index, const QPoint &At)
{
    FMenuAttach = Index;
    pmAttach->popup(HeaderHTML->mapToGlobal(At));
}

int TMailInfoFrame::AttachmentIndexOf(const QUrl &Url) const
{
    // The attachment links are "0", "1", ... under the header page.
    if (!HeaderHTML || Url.isEmpty())
        return -1;
    const QString base = HeaderHTML->MailPage()->BaseUrl().toString();
    const QString link = Url.toString();
    bool ok = false;
    const int index = link.startsWith(base) ? link.mid(base.size()).toInt(&ok) : -1;
    const auto attaches = FMsg ? FMsg->Attaches() : nullptr;
    return ok && attaches && index >= 0 && index < attaches->Count() ? index : -1;
}

void TMailInfoFrame::SaveByKey()
{
    if (!FMsg || FNoMail || FContactMode)
        return;
    if (AttachmentPageShown() && Attachments->Attach()) {
        Attachments->Save();
        return;
    }
    const auto attaches = FMsg->Attaches();
    if (attaches && attaches->Count() > 0)
        SaveAllAttachments();
}

// --- States

void TMailInfoFrame::ClearView()
{
    if (ShowWhenViewsMade([this] { ClearView(); }))
        return;
    ResetView();
    ShowEmptyPage();
}

void TMailInfoFrame::ShowUnreadable(const QString &Reason)
{
    ShowStatePage(Tr("The file could not be read"), Reason);
}

void TMailInfoFrame::ShowReadingPage()
{
    ShowStatePage(Tr("Reading the message..."), QString());
}

void TMailInfoFrame::ShowStatePage(const QString &Heading, const QString &Reason)
{
    // What is told (why a file shows no message) is not replaced by the
    // empty page a new frame starts with.
    FNavigated = true;
    if (ShowWhenViewsMade([this, Heading, Reason] { ShowStatePage(Heading, Reason); }))
        return;
    FMsg.reset();
    ResetView();
    QString page = QStringLiteral("<div style=\"margin-top:64px\"><center><font face=\"Calibri, Sans-serif\" color=gray size=+3>")
                   + HTMLEncode(Heading, 0) + QStringLiteral("</font>");
    if (!Reason.trimmed().isEmpty())
        page += QStringLiteral("<p style=\"margin:16px\"><font face=\"Calibri, Sans-serif\" color=gray>")
                + HTMLEncode(Reason.trimmed(), 0) + QStringLiteral("</font></p>");
    ShowBodyPage(page + QStringLiteral("</center></div>"));
}

void TMailInfoFrame::ShowEmptyPage()
{
    ShowBodyPage(QStringLiteral("<div style=\"margin-top:64px\"><center><font face=\"Calibri, Sans-serif\" color=gray size=+4>")
                 + HTMLEncode(Tr("No mail to view"), 0) + QStringLiteral("</font></center></div>"));
}

void TMailInfoFrame::ResetView(bool MessageFollows)
{
    FImageTask->Reset();
    FNoMail = true;
    FActiveAttach = -1;
    FWholePartsError.clear();
    FBodyHtml.clear();
    FSourceHtml.clear();
    // Pictures of the previous message go with it; labels and the avatar
    // are made again on demand.
    Images.clear();
    FLabelPictures = 0;
    BodyHTML->MailPage()->SetRemoteAllowed(false);
    pnRemote->hide();
    SelectPage(pgHTML);
    FHeaderHtml.clear();
    FHeaderContent = 0;
    if (!MessageFollows)
        HeaderHTML->hide();
    Attachments->hide();
    RemoveAttachmentPages();
    BodyText->clear();
    HeadersText->clear();
    for (int page = pgHTML; page <= pgHeaders; ++page)
        MailTabs->SetItemEnabled(page, true);
    if (!MessageFollows)
        MailTabs->hide();
    update();
}

void TMailInfoFrame::ShowNoMail()
{
    FNoMail = true;
    SelectPage(pgHTML);
    for (int page = pgHTML; page <= pgHeaders; ++page)
        MailTabs->SetItemEnabled(page, false);
    pgMail->setEnabled(false);
    HeaderHTML->show();
    ShowHeaderPage(QStringLiteral("<!DOCTYPE html><body style=\"margin:12px\"><font face=\"Tahoma, Sans-serif\" color=lightgray size=6>&lt;")
                   + HTMLEncode(Tr("No mail to show"), 0) + QStringLiteral("&gt;</font></body>"));
}

void TMailInfoFrame::SetContactMode(bool Value)
{
    FContactMode = Value;
    MailTabs->setVisible(!Value);
    HeaderHTML->setVisible(!Value);
    if (Value)
        SelectPage(pgHTML);
}

void TMailInfoFrame::Navigate(const std::shared_ptr<IMailMessage> &Msg)
{
    ShowContent(MailPreviewContent(Msg));
}

void TMailInfoFrame::ShowContent(const TMailPreviewContent &Content)
{
    const std::shared_ptr<IMailMessage> &Msg = Content.Msg;
    if (ShowWhenViewsMade([this, Content] { ShowContent(Content); })) {
        FNavigated = true;
        return;
    }
    setUpdatesEnabled(false);
    const auto restore = qScopeGuard([this] {
        setUpdatesEnabled(true);
        update();
    });
    FNavigated = true;
    // The state goes, but the body view loads only the next page: one load
    // per message.
    ResetView(Msg && !Supports<IContact>(Msg));
    pgMail->setEnabled(true);
    FMsg = Msg;
    FNoMail = false;
    if (!Msg) {
        ShowEmptyPage();
        ShowNoMail();
        return;
    }
    if (Supports<IContact>(Msg)) {
        SetContactMode(true);
        ShowContact();
        if (FBodyHtml.isEmpty())
            ShowEmptyPage();
        return;
    }
    SetContactMode(false);
    HeadersText->setPlainText(ShownMailText(Content.Headers));
    BuildHeader();
    const QString &html = Content.Html;
    const QString &text = Content.Text;
    FSourceHtml = html;
    if (Content.HtmlCut)
        FSourceHtml += QStringLiteral("<hr><p style=\"font-family:sans-serif;color:gray\">")
                       + HTMLEncode(CutBodyNote(), 0) + QStringLiteral("</p>");
    MailTabs->show();
    if (!text.isEmpty())
        BodyText->setPlainText(ShownMailText(text, Content.TextCut));
    else
        MailTabs->SetItemEnabled(pgText, false);
    // Without an HTML body the HTML page shows the empty text.
    if (!html.isEmpty())
        ShowBodyPage(GetBodyHTML());
    else
        ShowEmptyPage();
    SelectPage(html.isEmpty() && !text.isEmpty() ? pgText : pgHTML);
    MailTabs->SetActive(true);
}

QString TMailInfoFrame::GetBodyHTML()
{
    return FMsg ? FSourceHtml : QString();
}

void TMailInfoFrame::ShowBodyPage(const QString &Html)
{
    FBodyHtml = Html;
    BodyHTML->MailPage()->ShowHtml(Html);
}

void TMailInfoFrame::ShowHeaderPage(const QString &Html)
{
    FHeaderHtml = Html;
    HeaderHTML->MailPage()->ShowHtml(Html);
}

int TMailInfoFrame::CurrentPage() const
{
    return pgMail->currentIndex();
}

void TMailInfoFrame::SelectPage(int Page)
{
    MailTabs->FocusCell(Page);
    pgMail->setCurrentIndex(Page);
}

bool TMailInfoFrame::PageEnabled(int Page) const
{
    return MailTabs->Item(Page).Enabled && pgMail->isEnabled();
}

void TMailInfoFrame::PageCellSelected(int Page)
{
    if (Page >= pgHTML && Page <= pgHeaders)
        pgMail->setCurrentIndex(Page);
    Attachments->hide();
    MarkActive(-1);
    ApplyHeaderHeight();
}

// --- Attachment pages

void TMailInfoFrame::AddAttachmentPages()
{
    const auto attaches = FMsg ? FMsg->Attaches() : nullptr;
    const int count = attaches ? attaches->Count() : 0;
    for (int i = int(FAttachPages.size()); i < count; ++i) {
        if (!attaches->GetAttach(i))
            break;
        // Made empty; an attachment is written and shown only when its page
        // is first opened.
        auto *page = new TMailAttachmentFrame(pgMail);
        pgMail->addWidget(page);
        FAttachPages << page;
    }
}

void TMailInfoFrame::RemoveAttachmentPages()
{
    for (int i = int(FAttachPages.size()) - 1; i >= 0; --i) {
        TMailAttachmentFrame *page = FAttachPages[i];
        pgMail->removeWidget(page);
        page->hide();
        page->deleteLater();
    }
    FAttachPages.clear();
}

TMailAttachmentFrame *TMailInfoFrame::AttachmentPage(int Index) const
{
    return Index >= 0 && Index < FAttachPages.size() ? FAttachPages[Index] : nullptr;
}

// --- Header block

void TMailInfoFrame::BuildHeader()
{
    QString senderText;
    const QString html = BuildMailHeaderHtml(*FMsg, MailInfoHeaderCss(), &senderText, FWholePartsError);
    Images.insert(QLatin1String(AvatarPictureName), {MakeAvatarPicture(senderText), QByteArrayLiteral("image/png")});
    // The block keeps its last height until the new page is measured.
    HeaderHTML->show();
    ShowHeaderPage(html);
    AddAttachmentPages();
}

void TMailInfoFrame::RefreshAttachments()
{
    if (!FMsg || FNoMail || FContactMode || FHeaderHtml.isEmpty())
        return;
    // The header's list and sizes, and a page for each attachment that
    // joined; the body and the open page stay as they are.
    // Measured again once the new page has loaded.
    FHeaderContent = 0;
    ShowHeaderPage(BuildMailHeaderHtml(*FMsg, MailInfoHeaderCss(), nullptr, FWholePartsError));
    AddAttachmentPages();
    if (FActiveAttach >= 0 && !Attachments->isHidden() && FMsg->Attaches())
        Attachments->Build(FMsg->Attaches()->GetAttach(FActiveAttach), FActiveAttach);
}

void TMailInfoFrame::SetWholePartsError(const QString &Reason)
{
    if (FWholePartsError == Reason)
        return;
    FWholePartsError = Reason;
    RefreshAttachments();
}

void TMailInfoFrame::FitHeader()
{
    if (FHeaderHtml.isEmpty())
        return;
    // Measured in the page's own world of our code: the message's scripts
    // stay off. The answer may come while the frame is being destroyed.
    const std::shared_ptr<bool> alive = FAlive;
    HeaderHTML->page()->runJavaScript(
        QStringLiteral("(function(){var b=document.body;if(!b)return 0;"
                       "var r=b.getBoundingClientRect();var s=getComputedStyle(b);"
                       "return Math.ceil(r.bottom+window.scrollY+parseFloat(s.marginBottom||0));})()"),
        QWebEngineScript::ApplicationWorld, [this, alive](const QVariant &Result) {
            if (!*alive)
                return;
            FHeaderContent = Result.toInt();
            ApplyHeaderHeight();
        });
}

void TMailInfoFrame::ApplyHeaderHeight()
{
    if (FHeaderContent <= 0)
        return;
    // The whole block where the pane allows; in a low pane (the preview
    // below the list) the body keeps a readable part and the block scrolls.
    int limit = std::max({60, height() / 2, height() - MinBodyHeight});
    if (AttachmentPageShown()) {
        // An attachment's page shows a document (a PDF file, a picture): it
        // gets at least half the pane, besides its own buttons, and the
        // header gives the room and scrolls.
        const QMargins margins = pnBack->layout()->contentsMargins();
        int others = margins.top() + margins.bottom() + 1 + 7;
        if (!Attachments->isHidden())
            others += Attachments->minimumHeight();
        if (!pnRemote->isHidden())
            others += pnRemote->sizeHint().height();
        if (!MailTabs->isHidden())
            others += MailTabs->sizeHint().height();
        const int page = height() / 2 + AttachmentPageButtons;
        limit = std::min(limit, std::max(MinHeaderBesidePage, height() - others - page));
    }
    HeaderHTML->setFixedHeight(std::clamp(FHeaderContent + 4, 40, limit));
}

void TMailInfoFrame::resizeEvent(QResizeEvent *Event)
{
    TInfoFrame::resizeEvent(Event);
    if (!FHeaderHtml.isEmpty())
        GuardedCall([&] {
            ApplyHeaderHeight();
            // At another width the block's lines wrap anew: it is measured
            // again, so that the date and the subject stay in view.
            if (Event->size().width() != Event->oldSize().width())
                FitHeader();
        });
}

void TMailInfoFrame::HeaderLinkClicked(const QUrl &Url)
{
    SelectAttachment(AttachmentIndexOf(Url));
}

void TMailInfoFrame::SelectAttachment(int Index)
{
    const auto attaches = FMsg ? FMsg->Attaches() : nullptr;
    if (!attaches || Index < 0 || Index >= attaches->Count())
        Index = -1;
    MarkActive(Index);
    if (Index >= 0 && Index < FAttachPages.size()) {
        const auto attach = attaches->GetAttach(Index);
        Attachments->Build(attach, Index);
        TMailAttachmentFrame *page = FAttachPages[Index];
        pgMail->setCurrentWidget(page);
        if (!page->Loaded())
            page->Open(attach);
    } else {
        Attachments->hide();
    }
    // The page's document takes its room from the header.
    ApplyHeaderHeight();
    if (FOnAttachmentSelected)
        FOnAttachmentSelected(Index);
}

void TMailInfoFrame::MarkActive(int Index)
{
    FActiveAttach = Index;
    if (FHeaderHtml.isEmpty())
        return;
    HeaderHTML->page()->runJavaScript(
        // The marked link stays in view, also when the block gets lower
        // for an attachment's page right after.
        QStringLiteral("(function(i){var a=document.querySelectorAll('td.attach > div');"
                       "for(var k=0;k<a.length;k++){a[k].classList.toggle('active',k==i);"
                       "if(k==i)a[k].scrollIntoView({block:'nearest'});}"
                       "if(!window.keepActiveInView){window.keepActiveInView=true;window.addEventListener('resize',function(){"
                       "var m=document.querySelector('td.attach > div.active');if(m)m.scrollIntoView({block:'nearest'});});}})(%1)")
            .arg(Index),
        QWebEngineScript::ApplicationWorld);
}

// --- Links

void TMailInfoFrame::BodyLinkClicked(const QUrl &Url)
{
    const QString scheme = Url.scheme().toLower();
    // Only web and mail links leave the program, and only to the desktop's
    // opener; a link to a file, a program or a script is ignored.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
        OpenURL(Url.toString(QUrl::FullyEncoded));
}

// --- Pictures

TMailResource TMailInfoFrame::ResolvePicture(const QString &Src)
{
    TMailResource res;
    const auto found = Images.constFind(Src);
    if (found != Images.constEnd()) {
        res.Data = found->Data;
        res.ContentType = found->ContentType.isEmpty() ? PictureType(found->Data) : found->ContentType;
        res.Found = true;
        return res;
    }
    if (Src.startsWith(QLatin1String("sys://"))) {
        // Kept under the name it is asked by, so that the next request finds
        // it; the number of labels is bounded.
        const QByteArray png = MakeLabelPicture(Src.mid(6));
        if (FLabelPictures < MaxLabelPictures) {
            Images.insert(Src, {png, QByteArrayLiteral("image/png")});
            ++FLabelPictures;
        }
        res.Data = png;
        res.ContentType = QByteArrayLiteral("image/png");
        res.Found = true;
        return res;
    }
    if (Src.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || Src.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return res;
    // The message's parts give their bytes when asked, whatever their
    // reader: a picture is read here once.
    if (!FMsg || Supports<IContact>(FMsg))
        return res;
    const auto attaches = FMsg->Attaches();
    if (!attaches)
        return res;
    for (int i = 0; i < attaches->Count(); ++i) {
        const auto attach = attaches->GetAttach(i);
        if (!attach || !IsAttachReferencedBy(Src, *attach))
            continue;
        // A picture is read here, on the window's thread, only when its
        // size is known and a picture's: a part still being read, a huge
        // one, or one of a large file still to be proven unchanged is left
        // out of the page.
        if (const auto whole = Supports<IMailAttachWhole>(attach)) {
            const qint64 size = whole->WholeSize();
            if (size < 0 || size > MaxPictureBytes || !whole->SourceChangeQuick())
                continue;
        }
        try {
            res.Data = ReadAll(attach->Content());
        } catch (const Exception &) {
            // A picture whose file went since the message was shown is left
            // out of the page; handing its part out tells why.
            continue;
        }
        const QByteArray type = attach->ContentType().toLatin1();
        res.ContentType = type.startsWith("image/") ? type : PictureType(res.Data);
        res.Found = true;
    }
    if (res.Found)
        Images.insert(Src, {res.Data, res.ContentType});
    return res;
}

void TMailInfoFrame::RemoteBlocked(int Count)
{
    if (Count > 0 && !FNoMail && !FContactMode && !BodyHTML->MailPage()->RemoteAllowed())
        pnRemote->show();
}

QList<QWidget *> TMailInfoFrame::TabStops()
{
    QList<QWidget *> stops;
    const auto add = [&stops](QWidget *W) {
        if (W && W->isVisible() && W->isEnabled() && !stops.contains(W))
            stops << W;
    };
    add(DocumentWidget());
    if (HeaderHTML && HeaderHTML->isVisible() && !FNoMail && AttachmentPageCount() > 0)
        add(HeaderHTML);
    add(btnRemote);
    for (QWidget *w : Attachments->TabStops())
        add(w);
    if (auto *page = qobject_cast<TMailAttachmentFrame *>(pgMail->currentWidget()))
        for (QWidget *w : page->TabStops())
            add(w);
    return stops;
}

QWidget *TMailInfoFrame::DocumentWidget()
{
    if (!pgMail->isEnabled())
        return nullptr;
    QWidget *page = pgMail->currentWidget();
    if (auto *attachment = qobject_cast<TMailAttachmentFrame *>(page))
        return attachment->DocumentWidget();
    if (page && (page == BodyHTML || page == BodyText || page == HeadersText))
        return page;
    return nullptr;
}

bool TMailInfoFrame::AttachmentPageShown() const
{
    return qobject_cast<TMailAttachmentFrame *>(pgMail->currentWidget()) != nullptr;
}

bool TMailInfoFrame::IsRemoteBarVisible() const
{
    return pnRemote->isVisibleTo(const_cast<TMailInfoFrame *>(this));
}

void TMailInfoFrame::LoadRemotePictures()
{
    if (FNoMail || FBodyHtml.isEmpty())
        return;
    pnRemote->hide();
    FImageTask->Reset();
    BodyHTML->MailPage()->SetRemoteAllowed(true);
    BodyHTML->MailPage()->ShowHtml(FBodyHtml);
}

// --- Save all

void TMailInfoFrame::SaveAllAttachments()
{
    if (!FMsg)
        return;
    const QString folder = QFileDialog::getExistingDirectory(this, Tr("Save all attachments"), LastSaveFolder());
    if (folder.isEmpty())
        return;
    RememberSaveFolder(folder);
    const TSaveAllResult result = SaveAllAttachmentsTo(folder);
    if (result.Failed.isEmpty() && result.NotRead.isEmpty()) {
        QMessageBox::information(this, Tr("Save all attachments"), result.Summary());
        return;
    }
    // Files that could not be saved are a failure, told as every failed
    // write is; so are the attachments of a mail that could not be read.
    QStringList lines = result.FailedFiles;
    if (!result.NotRead.isEmpty() && result.FileEnds)
        lines << Tr("%1: attachments after the last one listed may be missing").arg(result.NotRead);
    else if (!result.NotRead.isEmpty())
        lines << Tr("The attachments past the part of the mail read: %1").arg(result.NotRead);
    ShowFileFailure(Tr("Save all attachments"), result.FailureHeading(), lines, QString(), this);
}

TSaveAllResult TMailInfoFrame::SaveAllAttachmentsTo(const QString &Folder)
{
    TSaveAllResult result;
    // The message asked for, also when another is shown meanwhile.
    const std::shared_ptr<IMailMessage> msg = FMsg;
    if (!msg)
        return result;
    // The parts of a large mail past its start may still be read beside
    // the window: every attachment is saved, so they are waited for (with
    // the progress window and its Cancel) and join the list first.
    if (const auto whole = Supports<IMailWholeParts>(msg)) {
        bool read = true;
        QString error;
        try {
            RunAttachmentWork(this, Tr("Save all attachments"),
                              [&](TAttachmentWork &Work) { read = WaitForWholeParts(whole, Work, error); });
        } catch (const EHandOutCancelled &) {
            result.Cancelled = true;
            return result;
        }
        if (read) {
            whole->AdoptWholeParts();
            // A file that ends inside the message may have held more
            // attachments than it lists: none of those is saved.
            result.NotRead = whole->MessageCutReason();
            result.FileEnds = !result.NotRead.isEmpty();
        } else {
            result.NotRead = error;
        }
        if (msg == FMsg) {
            if (read)
                RefreshAttachments();
            else
                SetWholePartsError(error);
        }
    }
    const auto attaches = msg->Attaches();
    if (!attaches)
        return result;
    const QString folder = QDir(Folder).absolutePath();
    std::vector<std::shared_ptr<IMailAttach>> list;
    for (int i = 0; i < attaches->Count(); ++i) {
        const auto attach = attaches->GetAttach(i);
        if (!attach)
            break;
        list.push_back(attach);
    }
    // The files are read and written beside the window; a cancel stops at
    // the file being written, which is not kept, and tells what was saved.
    try {
        RunAttachmentWork(this, Tr("Save all attachments"), [&](TAttachmentWork &Work) {
            for (size_t i = 0; i < list.size(); ++i)
                SaveOneAttachment(*list[i], int(i), folder, Work, result);
        });
    } catch (const EHandOutCancelled &) {
        result.Cancelled = true;
    }
    return result;
}

void TMailInfoFrame::SaveOneAttachment(IMailAttach &Attach, int Index, const QString &Folder, TAttachmentWork &Work,
                                       TSaveAllResult &Result)
{
    const QString shown = Attach.FileName().isEmpty() ? Tr("attachment %1").arg(Index + 1) : Attach.FileName();
    ++Result.Count;
    const QString name = AttachmentSaveName(Attach.FileName(), Index);
    // The file it was to be saved as, for the failure's message.
    QString tried = Folder + u'/' + name;
    try {
        // An attachment that holds no content at all (a reference, an item
        // listed without data whose size is none) is reported, not written.
        if (HandOutSize(Attach) <= 0 && !Attach.Content()) {
            Result.Empty << shown;
            return;
        }
        // Never over an existing file, nor over one that appears while
        // this one is written: that name is given up for the next free one.
        for (int attempt = 0;; ++attempt) {
            const QString target = MakeUniqueFileName(Folder + u'/' + name);
            tried = target;
            // A name made safe stays in the folder; checked once more here.
            if (QFileInfo(target).absolutePath() != Folder)
                throw Exception(Tr("The name leaves the folder"));
            TOutputFile file(target, TOutputReplace::NewOnly);
            if (file.Valid()) {
                CopyAttachContent(Attach, file.Device(), Work.StepFor(target));
                // An empty attachment is saved as an empty file.
                file.Write(QByteArray());
            }
            if (file.Valid() && file.Commit()) {
                Result.Written << target;
                return;
            }
            if (!PathExists(target) || attempt >= 10)
                throw Exception(file.ErrorString());
        }
    } catch (const EHandOutCancelled &) {
        throw;
    } catch (const Exception &e) {
        const QString reason = FailureReasonOf(e);
        Result.Failed << shown + QStringLiteral(": ") + reason;
        Result.FailedFiles << FileFailureLine(tried, reason);
    } catch (const std::exception &e) {
        Result.Failed << shown + QStringLiteral(": ") + QString::fromUtf8(e.what());
        Result.FailedFiles << FileFailureLine(tried, QString::fromUtf8(e.what()));
    }
}
