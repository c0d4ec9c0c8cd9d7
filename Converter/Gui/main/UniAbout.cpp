/*
 * Shows the program's about window: a picture flanked by two wings, with the program's caption,
 * version and web site over it, a contact button and a close button. The constructor first
 * composes picture and wings into one image, then places the labels, whose left edge depends on
 * the shift that composing worked out. Painting and element lookup use the same image and shift,
 * so the picture and the controls on it stay aligned. Registration puts a function that runs the
 * dialog into AboutDialogClass.
 */
#include "main/UniAbout.h"

#include "framework/GuiSkin.h"
#include "framework/GuiUtils.h"
#include "framework/dmHelp.h"

#include <QApplication>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

#ifndef TARROWIND_VERSION
#define TARROWIND_VERSION ""
#endif

// Placeholders on a reserved domain until the product has its own site.
const QString TUniAboutDlg::WebSiteHost = QStringLiteral("www.halvenport.example");
const QString TUniAboutDlg::ContactPage = QStringLiteral("https://halvenport.example/contact");

QString TRegInfo::VersionText(const QString &BuildVersion)
{
    const QStringList parts = BuildVersion.trimmed().split(u'.', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("-");
    QStringList numbers;
    for (int i = 0; i < 4; ++i) {
        bool ok = true;
        const uint n = i < parts.size() ? parts[i].toUInt(&ok) : 0;
        if (!ok)
            return QStringLiteral("-");
        numbers << QString::number(n);
    }
    return numbers.join(u'.');
}

TRegInfo::TRegInfo()
    : FVersion(VersionText(QStringLiteral(TARROWIND_VERSION))), FCaption(QApplication::applicationDisplayName()),
      FWebSite(TUniAboutDlg::WebSiteHost)
{
}

TUniAboutDlg::TUniAboutDlg(QWidget *Parent) : TCustomSVGMessageDialog(Parent)
{
    setObjectName(QStringLiteral("UniAboutDlg"));
    // The order matters: ComposeLayout reads the window's size and picture and sets FShiftX, which
    // AddTexts needs for the labels' left edge.
    FormCreate();
    if (DesktopCompositionActive()) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    ComposeLayout();
    AddTexts();
}

TUniAboutDlg::~TUniAboutDlg() = default;

// Blocks until the dialog closes. The callback runs only after that, and only for ResultYes; it
// may be empty, as it is when RegisterUniAbout's function calls this, and calling an empty
// std::function would throw.
int TUniAboutDlg::Execute(const std::function<void()> &OnContactEmail)
{
    TUniAboutDlg dialog;
    const int result = dialog.exec();
    if (result == ResultYes && OnContactEmail)
        OnContactEmail();
    return result;
}

void TUniAboutDlg::ComposeLayout()
{
    QSvgRenderer wing(QStringLiteral(":/rcdata/QUENLOWING"));
    const QSize wingSize = wing.defaultSize();
    const QSize before = size();
    // Seven tenths of a wing stick out on each side and the rest lies under the picture. With a
    // wing 100 wide and a picture 400 wide the shift is 70 and the image 540 wide: the picture
    // covers 70 to 470, the wings 0 to 100 and 440 to 540.
    FShiftX = qRound(0.7 * wingSize.width());
    FLayout = QImage(before.width() + 2 * FShiftX, before.height(), QImage::Format_ARGB32_Premultiplied);
    FLayout.fill(Qt::transparent);
    {
        QPainter p(&FLayout);
        p.setRenderHint(QPainter::Antialiasing);
        const int top = (FLayout.height() - wingSize.height()) / 2;
        wing.render(&p, QRectF(QPointF(0, top), wingSize));
        p.save();
        // Mirrors the x axis at the right edge, so the same drawing call gives the right wing;
        // save and restore keep the mirroring away from the picture, which is drawn last to lie
        // over the wings' inner ends.
        p.translate(FLayout.width(), 0);
        p.scale(-1, 1);
        wing.render(&p, QRectF(QPointF(0, top), wingSize));
        p.restore();
        Picture()->render(&p, QRectF(QPointF((FLayout.width() - before.width()) / 2.0, 0), QSizeF(before)));
    }
    // From here on PaintPicture draws the composed image instead of the base class's picture.
    FComposed = true;
    setFixedSize(FLayout.size());
    // The controls follow the picture, which moved right by FShiftX.
    TCustomSVGMessageDialog::Layout();
}

void TUniAboutDlg::AddTexts()
{
    const TGuiSkin &skin = CurrentGuiSkin();
    const qreal s = GetScale();
    auto scaled = [s](qreal n) { return qRound(n * s); };
    const TRegInfo info;
    auto makeLabel = [this, scaled](const QString &Name, const QString &Text, const QColor &Color, bool Bold) {
        auto *label = new QLabel(Text, this);
        label->setObjectName(Name);
        QFont f = font();
        f.setPointSizeF(PixelsToPoints(scaled(11)));
        f.setBold(Bold);
        label->setFont(f);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Color);
        label->setPalette(pal);
        label->adjustSize();
        label->show();
        return label;
    };
    const int x = scaled(50) + FShiftX;
    int y = scaled(120);
    FCaptionLabel = makeLabel(QStringLiteral("lbCaption"), info.Caption(), skin.Color("AboutText", 0, Qt::black), true);
    QFont captionFont = FCaptionLabel->font();
    captionFont.setPointSizeF(15 * s);
    FCaptionLabel->setFont(captionFont);
    // The labels are in no layout, so each must be resized after its font changes: the rows below
    // and the texts beside are placed by these heights and widths.
    FCaptionLabel->adjustSize();
    FCaptionLabel->move(x, y);
    y += scaled(20) + FCaptionLabel->height() + scaled(6);

    const QColor grey = skin.Color("AboutText", 1, QColor(0x80, 0x80, 0x80));
    auto *versionCaption = makeLabel(QStringLiteral("lbVersionCaption"), Tr("Version:"), grey, false);
    versionCaption->move(x, y);
    FVersionLabel = makeLabel(QStringLiteral("lbVersion"), info.Version(), grey, true);
    FVersionLabel->move(versionCaption->x() + versionCaption->width() + scaled(8), y);
    y += scaled(6) + versionCaption->height();

    auto *siteCaption = makeLabel(QStringLiteral("lbWebSiteCaption"), Tr("Web site:"), grey, false);
    siteCaption->move(x, y);
    FWebSiteLabel = makeLabel(QStringLiteral("lbWebSite"), info.WebSite(), skin.Color("AboutText", 2, Qt::blue), true);
    QFont link = FWebSiteLabel->font();
    link.setUnderline(true);
    FWebSiteLabel->setFont(link);
    FWebSiteLabel->adjustSize();
    FWebSiteLabel->setCursor(Qt::PointingHandCursor);
    FWebSiteLabel->move(siteCaption->x() + siteCaption->width() + scaled(8), y);
    FWebSiteLabel->installEventFilter(this);
    // The host is shown without a scheme; eventFilter opens the full address kept in this
    // property.
    FWebSiteLabel->setProperty("link", QStringLiteral("https://") + info.WebSite() + u'/');
    // A plain label has no click: a link-activated rich label would take
    // markup from the text, so the click is caught on the widget.
    FWebSiteLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    for (QLabel *label : {FCaptionLabel, FVersionLabel, FWebSiteLabel})
        label->setTextFormat(Qt::PlainText);
    versionCaption->setTextFormat(Qt::PlainText);
    siteCaption->setTextFormat(Qt::PlainText);
}

// The base class answers for the picture alone, which now stands FShiftX further right. An empty
// rectangle is passed on unchanged, and LayoutControls then leaves the close button's geometry as
// it is.
QRect TUniAboutDlg::GetElementRect(const QString &Name)
{
    QRect r = TCustomSVGMessageDialog::GetElementRect(Name);
    if (!r.isEmpty())
        r.translate(FShiftX, 0);
    return r;
}

void TUniAboutDlg::LayoutControls()
{
    const qreal s = GetScale();
    const TGuiSkin &skin = CurrentGuiSkin();
    const QColor text = skin.Color("MessageContactButton", 3, QColor(0x29, 0x62, 0xFF));
    TGlowButton *contact = AddButton(
        QStringLiteral("Rectangle 2.4"),
        TButtonSettings::Create(Tr("Contact Us"), skin.Color("MessageContactButton", 0, Qt::white),
                                skin.Color("MessageContactButton", 1, QColor(0xFF, 0x98, 0x00)),
                                skin.Color("MessageContactButton", 2, QColor(0xF5, 0x7C, 0x00)), text, 12, false,
                                [] { OpenLink(ContactPage); }));
    if (contact) {
        contact->OutlineWidth = qRound(s * 1.5);
        contact->OutlineColor = text;
    }
    // Created once and owned by the dialog; a later layout only moves it and raises it above its
    // sibling widgets.
    if (!FBtnClose) {
        FBtnClose = new TCloseButton(this);
        FBtnClose->setObjectName(QStringLiteral("btnClose"));
        connect(FBtnClose, &QAbstractButton::clicked, this, [this] { done(ResultClose); });
    }
    const QRect cross = GetElementRect(QStringLiteral("cross"));
    if (!cross.isEmpty())
        FBtnClose->setGeometry(cross);
    FBtnClose->raise();
}

bool TUniAboutDlg::eventFilter(QObject *Watched, QEvent *Event)
{
    // Only a left-button release on the web site label is consumed; everything else goes to the
    // base class.
    if (Watched == FWebSiteLabel && Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
        GuardedCall([this] { OpenLink(FWebSiteLabel->property("link").toString()); });
        return true;
    }
    return TCustomSVGMessageDialog::eventFilter(Watched, Event);
}

void TUniAboutDlg::PaintPicture(QPainter &Canvas)
{
    if (FComposed)
        Canvas.drawImage(0, 0, FLayout);
    else
        TCustomSVGMessageDialog::PaintPicture(Canvas);
}

int TUniAboutDialog::Execute(const std::function<void()> &OnContactEmail)
{
    return TUniAboutDlg::Execute(OnContactEmail);
}

void RegisterUniAbout()
{
    AboutDialogClass = [] { TUniAboutDialog::Execute(); };
}
