/*
 * Builds the common look of a wizard page and copies values between its controls and the job
 * options by property name. Load and Save pass the lines of Controls to ParseBindings, which looks
 * up a meta-property of the options and the page's child controls; PropertyKind then picks the
 * branch, and SetValue or GetValue asks the shared TPropertyManager which Qt property of the
 * control holds the value. Everything that concerns the wizard goes through Wizard(), a search up
 * the parents, so those calls do nothing on a page that is not placed. The wizard element must be
 * set before Prepare, which derives the picture and the video topic from it.
 */
#include "wizards/cmWizardFrame.h"

#include "framework/GuiSkin.h"
#include "framework/GuiTranslate.h"
#include "framework/GuiUtils.h"
#include "framework/SVGImageMan.h"
#include "cmProp.h"
#include "wizards/cmWizard.h"
#include "dmProject.h"
#include "xXML.h"

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaProperty>
#include <QPushButton>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The picture a page shows when no resource is named after its image.
const QString DefaultPagePicture = QStringLiteral("WIZARDPAGESVG");

// A null icon stands for a resource that is not found or cannot be opened; LoadPicture relies on
// that to keep the picture it already has.
QIcon ResourceIcon(const QString &Name)
{
    const QString path = FindBuiltinResource(Name);
    if (path.isEmpty())
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? SvgIcon(f.readAll()) : QIcon();
}

// Searches by hand because QMetaObject::indexOfProperty is case-sensitive. Inherited properties
// are included, and no match gives an invalid QMetaProperty, which callers must test.
QMetaProperty FindMetaProperty(const QObject &Obj, const QString &Name)
{
    const QMetaObject &meta = *Obj.metaObject();
    for (int i = 0; i < meta.propertyCount(); ++i)
        if (QString::fromLatin1(meta.property(i).name()).compare(Name, Qt::CaseInsensitive) == 0)
            return meta.property(i);
    return {};
}

QString ClassNameOf(const QObject *Control)
{
    return QString::fromLatin1(Control->metaObject()->className());
}

// Control must not be null, since the error text reads its class. setProperty converts the variant
// to the property's own type, so the integers 1 and 0 become true and false for "checked".
void SetValue(QObject *Control, TTypeKind Kind, const QVariant &Value)
{
    const QString prop = PropertyManager().DefProp(Control, Kind);
    if (prop.isEmpty())
        throw Exception(QStringLiteral("Default property for class %1 not defined").arg(ClassNameOf(Control)));
    Control->setProperty(prop.toLatin1().constData(), Value);
}

QVariant GetValue(const QObject *Control, TTypeKind Kind)
{
    const QString prop = PropertyManager().DefProp(Control, Kind);
    if (prop.isEmpty())
        throw Exception(QStringLiteral("Default property for class %1 not defined").arg(ClassNameOf(Control)));
    return Control->property(prop.toLatin1().constData());
}

// One entry of a binding list: the property and its controls (none for a
// control the page does not have).
struct TBinding
{
    QMetaProperty Prop;
    QList<QObject *> Controls;
};

QList<TBinding> ParseBindings(const QWidget &Page, const QStringList &Lines, const QObject &Props)
{
    QList<TBinding> out;
    for (const QString &line : Lines) {
        const qsizetype eq = line.indexOf(u'=');
        // Drops lines without an equals sign as well as lines with no property name before it.
        if (eq <= 0)
            continue;
        TBinding binding{FindMetaProperty(Props, line.left(eq).trimmed()), {}};
        // A property the options class does not have is passed over silently, so one page can
        // serve options of different classes.
        if (!binding.Prop.isValid())
            continue;
        // A name that is not found is appended as null instead of being left out, because the
        // position in the list is the enumeration value or bit number. With the second of three
        // controls missing, the third still stands for 2.
        for (const QString &name : line.mid(eq + 1).split(u','))
            binding.Controls.append(Page.findChild<QObject *>(name.trimmed()));
        out.append(binding);
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------

TPropertyManager::TPropertyManager()
{
    RegisterProperty(QStringLiteral("QCheckBox"), QStringLiteral("checked"), tkUnknown);
    RegisterProperty(QStringLiteral("QRadioButton"), QStringLiteral("checked"), tkUnknown);
    RegisterProperty(QStringLiteral("QLineEdit"), QStringLiteral("text"), tkUnknown);
    // This entry must stay ahead of "currentText": the search stops at the first fitting entry,
    // and a tkUnknown entry fits every kind. As listed, tkInteger gives the index, while tkString,
    // tkChar and tkUnknown give the text.
    RegisterProperty(QStringLiteral("QComboBox"), QStringLiteral("currentIndex"), tkInteger);
    RegisterProperty(QStringLiteral("QComboBox"), QStringLiteral("currentText"), tkUnknown);
    RegisterProperty(QStringLiteral("QPlainTextEdit"), QStringLiteral("plainText"), tkUnknown);
    RegisterProperty(QStringLiteral("QSpinBox"), QStringLiteral("value"), tkUnknown);
}

void TPropertyManager::RegisterProperty(const QString &ClassName, const QString &PropName, TTypeKind Kind)
{
    // A repeated pair keeps its first entry, including the kind; registering it again with another
    // kind changes nothing.
    for (const TEntry &e : FProps)
        if (e.ClassName.compare(ClassName, Qt::CaseInsensitive) == 0
            && e.PropName.compare(PropName, Qt::CaseInsensitive) == 0)
            return;
    FProps.append({ClassName, PropName, Kind});
}

QString TPropertyManager::GetDefProp(const QString &ClassName, TTypeKind Kind) const
{
    QString first;
    for (const TEntry &e : FProps) {
        if (e.ClassName.compare(ClassName, Qt::CaseInsensitive) != 0)
            continue;
        if (e.Kind == Kind || e.Kind == tkUnknown)
            return e.PropName;
        // Remembered as a fallback for a class whose entries all have other kinds. The classes
        // registered by the constructor never need it, as each has a tkUnknown entry.
        if (first.isEmpty())
            first = e.PropName;
    }
    return first;
}

QString TPropertyManager::DefProp(const QObject *Control, TTypeKind Kind) const
{
    // Starts at the control's own class and climbs, so a subclass of QLineEdit uses "text" without
    // an entry of its own, and an entry for the subclass would take precedence. A null control
    // gives an empty name.
    for (const QMetaObject *m = Control ? Control->metaObject() : nullptr; m; m = m->superClass()) {
        const QString prop = GetDefProp(QString::fromLatin1(m->className()), Kind);
        if (!prop.isEmpty())
            return prop;
    }
    return {};
}

TPropertyManager &PropertyManager()
{
    // Created on the first call, so code that registers classes during start-up finds it ready
    // whatever the order of initialisation.
    static TPropertyManager manager;
    return manager;
}

TTypeKind PropertyKind(const QMetaProperty &Prop)
{
    // Must come before the enumeration test, because Qt reports a flag type as an enumeration type
    // too.
    if (Prop.isFlagType())
        return tkSet;
    if (Prop.isEnumType())
        return tkEnumeration;
    // The binding code has branches of its own for tkChar, tkEnumeration and tkSet; the other
    // kinds share its last branch.
    switch (Prop.metaType().id()) {
    case QMetaType::Bool:
        return tkEnumeration; // False and True, in that order
    case QMetaType::QChar:
    case QMetaType::Char:
        return tkChar;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return tkInteger;
    case QMetaType::Double:
    case QMetaType::Float:
        return tkFloat;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return tkString;
    default:
        return Prop.metaType().flags().testFlag(QMetaType::PointerToQObject) ? tkClass : tkUnknown;
    }
}

// ---------------------------------------------------------------------------

TWizardPicture::TWizardPicture(QWidget *Parent) : QWidget(Parent)
{
    // Matches the room in the header: a height of 61 less the margins of 6 and 7 leaves 48.
    setFixedSize(48, 48);
}

void TWizardPicture::SetIcon(const QIcon &Icon)
{
    FIcon = Icon;
    update();
}

void TWizardPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    FIcon.paint(&p, rect());
}

// ---------------------------------------------------------------------------

TCommonWizardFrame::TCommonWizardFrame(QWidget *Parent) : TCommonFrame(Parent)
{
    QFont f = font();
    f.setPointSizeF(PixelsToPoints(13));
    setFont(f);

    FHeader = new QWidget(this);
    FHeader->setObjectName(QStringLiteral("Panel1"));
    FHeader->setFixedHeight(HeaderHeight);
    FPicture = new TWizardPicture(FHeader);
    FPicture->setObjectName(QStringLiteral("Image"));
    FPicture->SetIcon(ResourceIcon(DefaultPagePicture));
    FDescription = new QLabel(FHeader);
    FDescription->setObjectName(QStringLiteral("Label1"));
    FDescription->setWordWrap(true);
    FDescription->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont df = font();
    df.setPointSizeF(PixelsToPoints(19));
    df.setBold(true);
    FDescription->setFont(df);
    QPalette dp = FDescription->palette();
    dp.setColor(QPalette::WindowText,
                CurrentGuiSkin().Color(QStringLiteral("WizardDescription"), 0, QColor(128, 128, 128)));
    FDescription->setPalette(dp);
    FVideo = new QToolButton(FHeader);
    FVideo->setObjectName(QStringLiteral("miVideo"));
    FVideo->setText(QStringLiteral("Video"));
    FVideo->setIcon(ToolbarIcon(QStringLiteral("video")));
    FVideo->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Stays hidden until Prepare finds a matching track in the scheme.
    FVideo->setVisible(false);
    connect(FVideo, &QToolButton::clicked, this, [this] { GuardedCall([this] { miVideoClick(); }); });
    auto *header = new QHBoxLayout(FHeader);
    header->setContentsMargins(12, 6, 12, 7);
    header->setSpacing(8);
    header->addWidget(FPicture, 0, Qt::AlignVCenter);
    header->addWidget(FDescription, 1);
    header->addWidget(FVideo, 0, Qt::AlignVCenter);

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("bvHeader"));
    line->setFixedHeight(1);
    // The frame has no shape to draw, so the line is seen only as its background, filled with the
    // Window colour set below.
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, PanelBorderColor());
    line->setPalette(lp);

    FBody = new QWidget(this);
    FBody->setObjectName(QStringLiteral("Body"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FHeader);
    layout->addWidget(line);
    layout->addWidget(FBody, 1);
}

TCommonWizardFrame::~TCommonWizardFrame() = default;

TCustomWizard *TCommonWizardFrame::Wizard() const
{
    // Climbs the whole parent chain, since containers may lie between the page and its wizard. The
    // result is looked up afresh on each call, so it follows the page when it is given another
    // parent.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *wizard = qobject_cast<TCustomWizard *>(w))
            return wizard;
    return nullptr;
}

void TCommonWizardFrame::Load()
{
    LoadBindings(Properties());
}

void TCommonWizardFrame::Save()
{
    SaveBindings(Properties());
}

void TCommonWizardFrame::UpdateEx()
{
    for (QLabel *label : findChildren<QLabel *>())
        label->update();
}

void TCommonWizardFrame::SelectFirstControl()
{
    // The children of a hidden page are not visible either, so the loop below could find nothing.
    if (!isVisible())
        return;
    // The focus chain is a ring through the whole window, hence the stop on coming back to the
    // page and the isAncestorOf test that rules out widgets of other parts.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool TCommonWizardFrame::CanNext()
{
    return true;
}

bool TCommonWizardFrame::CanEnter()
{
    return true;
}

void TCommonWizardFrame::Prepare()
{
    LoadPicture();
    // The same topic string is matched here and passed to VideoHook by miVideoClick, so both must
    // be built alike. Without a project, a scheme or a "video" element the button stays hidden.
    const QString topic = QStringLiteral("wizard.") + FrameClass();
    bool video = false;
    if (const TxmlNode *scheme = CurrentProjectData ? CurrentProjectData->SchemeXML() : nullptr)
        if (const TxmlNode *tracks = scheme->FindNode(QStringLiteral("video")))
            for (TxmlNode *track : tracks->Children())
                if (track->IsName(QStringLiteral("track"))
                    && track->GetValues(QStringLiteral("src")).compare(topic, Qt::CaseInsensitive) == 0)
                    video = true;
    FVideo->setVisible(video);
}

void TCommonWizardFrame::LoadPicture()
{
    const QIcon icon = ResourceIcon(ImageName() + QStringLiteral("SVG"));
    // When the page has no picture of its own, the default one set by the constructor remains.
    if (!icon.isNull())
        FPicture->SetIcon(icon);
}

QLabel *TCommonWizardFrame::MakeErrorLabel(QWidget *Parent, int FontPixels, int Height)
{
    auto *label = new QLabel(Parent);
    label->setObjectName(QStringLiteral("lbError"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With a fixed height the controls around the label do not move when a message appears or
    // goes.
    label->setFixedHeight(Height);
    QFont f = label->font();
    f.setPointSizeF(PixelsToPoints(FontPixels));
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, CurrentGuiSkin().Color(QStringLiteral("ErrorText"), 0, QColor(Qt::red)));
    label->setPalette(p);
    // It shows messages the page sets, already translated.
    SetTranslationIgnored(label);
    return label;
}

void TCommonWizardFrame::miVideoClick()
{
    if (VideoHook)
        VideoHook(QStringLiteral("wizard.") + FrameClass());
}

TCustomProperties *TCommonWizardFrame::Properties() const
{
    const TCustomWizard *wizard = Wizard();
    return wizard ? wizard->Properties() : nullptr;
}

void TCommonWizardFrame::EnableButton(TWizardButton Button, bool Enable)
{
    if (TCustomWizard *wizard = Wizard())
        wizard->EnableButton(Button, Enable);
}

void TCommonWizardFrame::SetButtons()
{
    if (TCustomWizard *wizard = Wizard())
        wizard->SetButtons();
}

void TCommonWizardFrame::EnableOK(bool Enable)
{
    EnableButton(wbNext, Enable);
    EnableButton(wbStart, Enable);
}

void TCommonWizardFrame::RebuildPages()
{
    // Filling controls can fire their change signals; saving at that moment would write a
    // half-filled page back into the options.
    if (InUpdate())
        return;
    // Comes first so that the wizard builds its list from the new values. If Save raises, the list
    // is left as it was.
    Save();
    if (TCustomWizard *wizard = Wizard())
        wizard->BuildFrameList();
}

QString TCommonWizardFrame::FrameClass() const
{
    return FWizardNode ? FWizardNode->GetValues(QStringLiteral("class")) : QString();
}

QString TCommonWizardFrame::ImageName() const
{
    // The presence of the attribute decides, not its content: an empty "image" does not fall back
    // to the class.
    if (FWizardNode && FWizardNode->ValueExists(QStringLiteral("image")))
        return FWizardNode->GetValues(QStringLiteral("image"));
    return FrameClass();
}

int TCommonWizardFrame::Index() const
{
    const TCustomWizard *wizard = Wizard();
    return wizard ? wizard->IndexOfFrame(this) : -1;
}

void TCommonWizardFrame::LoadBindings(TCustomProperties *Props)
{
    if (!Props || Controls.isEmpty())
        return;
    for (const TBinding &b : ParseBindings(*this, Controls, *Props)) {
        const TTypeKind kind = PropertyKind(b.Prop);
        const QVariant value = b.Prop.read(Props);
        if (kind == tkChar) {
            // value(0) gives null for a missing control, so such a binding is skipped here and in
            // the other single-control branches.
            if (QObject *c = b.Controls.value(0))
                SetValue(c, tkChar, QString(value.toChar()));
        } else if (kind == tkEnumeration && b.Controls.size() > 1) {
            // Each control stands for the value equal to its position: 2 with three radio buttons
            // switches them to 0, 0, 1. For a boolean the first control means false and the second
            // true. A value outside the list clears them all.
            for (int i = 0; i < b.Controls.size(); ++i)
                if (b.Controls[i])
                    SetValue(b.Controls[i], tkInteger, value.toInt() == i ? 1 : 0);
        } else if (kind == tkEnumeration) {
            // A single control takes the number itself: a combo box as its index, a check box as
            // off for 0 and on otherwise.
            QObject *c = b.Controls.value(0);
            if (auto *combo = qobject_cast<QComboBox *>(c);
                combo && QString::fromLatin1(b.Prop.name()).compare(u"ItemIndex", Qt::CaseInsensitive) == 0)
                combo->setCurrentIndex(value.toInt());
            else if (c)
                SetValue(c, tkInteger, value.toInt());
        } else if (kind == tkSet) {
            const quint32 bits = value.toUInt();
            // Control i shows bit i, so the value 5 (binary 101) ticks the first and third
            // controls. The limit of 32 keeps the shift within the width of the type.
            for (int i = 0; i < std::min<qsizetype>(32, b.Controls.size()); ++i)
                if (b.Controls[i])
                    SetValue(b.Controls[i], tkInteger, (bits >> i) & 1u ? 1 : 0);
        } else if (QObject *c = b.Controls.value(0)) {
            // With tkUnknown a combo box is given its text, not its index.
            SetValue(c, tkUnknown, value);
        }
    }
}

// Mirrors LoadBindings branch by branch; a change to one has to be made in the other, or values
// will not survive a load and a save.
void TCommonWizardFrame::SaveBindings(TCustomProperties *Props)
{
    if (!Props || Controls.isEmpty())
        return;
    for (const TBinding &b : ParseBindings(*this, Controls, *Props)) {
        const TTypeKind kind = PropertyKind(b.Prop);
        if (kind == tkChar) {
            if (const QObject *c = b.Controls.value(0)) {
                const QString text = GetValue(c, tkChar).toString();
                // Only the first character counts, and an empty field stores the null character.
                b.Prop.write(Props, text.isEmpty() ? QChar(0) : text.at(0));
            }
        } else if (kind == tkEnumeration && b.Controls.size() > 1) {
            // The first control that is on wins. When none is on, nothing is written and the
            // property keeps its value.
            for (int i = 0; i < b.Controls.size(); ++i)
                if (b.Controls[i] && GetValue(b.Controls[i], tkInteger).toInt() == 1) {
                    b.Prop.write(Props, i);
                    break;
                }
        } else if (kind == tkEnumeration) {
            if (const QObject *c = b.Controls.value(0))
                b.Prop.write(Props, GetValue(c, tkInteger).toInt());
        } else if (kind == tkSet) {
            // The set is put together from zero: with the first and third controls ticked the
            // result is 1 + 4 = 5.
            quint32 bits = 0;
            for (int i = 0; i < std::min<qsizetype>(32, b.Controls.size()); ++i)
                if (b.Controls[i] && GetValue(b.Controls[i], tkInteger).toInt() == 1)
                    bits |= 1u << i;
            b.Prop.write(Props, int(bits));
        } else if (const QObject *c = b.Controls.value(0)) {
            b.Prop.write(Props, GetValue(c, tkUnknown));
        }
    }
}

QPushButton *TCommonWizardFrame::MakeSideButton(QWidget *Parent, const QString &Caption, const QString &Name)
{
    auto *button = new QPushButton(Caption, Parent);
    button->setObjectName(Name);
    button->setFixedSize(219, 25);
    return button;
}

void TCommonWizardFrame::SetDefaultFolderOfJobs(const QString &Folder)
{
    if (CurrentProjectData)
        CurrentProjectData->SetDefaultFolder(Folder);
    else
        DefaultFolder = Folder;
}
