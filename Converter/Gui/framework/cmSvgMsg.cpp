/*
 * Turns an SVG picture into a window: its view box times the scale gives the size, and named
 * elements give the places of the buttons and the drag area. FormCreate loads the picture first,
 * since Layout, GetElementRect and PaintPicture depend on it. Layout runs from there and on
 * resizes; AddButton makes a button on the first pass and moves it on later ones. FormCreate calls
 * pure virtual methods, so it has to run from a subclass's constructor, not from this one's.
 */
#include "framework/cmSvgMsg.h"

#include "framework/GuiSkin.h"
#include "framework/GuiUtils.h"

#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QWindow>
#include <cmath>

TButtonSettings TButtonSettings::Create(const QString &ACaption, const QColor &AColor, const QColor &AHot,
                                        const QColor &ADown, const QColor &AFont, int AFontSize, bool ABold,
                                        std::function<void()> AOnClick)
{
    TButtonSettings s;
    s.Caption = ACaption;
    s.Color = AColor;
    s.Hot = AHot;
    s.Down = ADown;
    s.Font = AFont;
    s.FontSize = AFontSize;
    s.Bold = ABold;
    s.OnClick = std::move(AOnClick);
    return s;
}

TCustomSVGMessageDialog::TCustomSVGMessageDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

TCustomSVGMessageDialog::~TCustomSVGMessageDialog() = default;

void TCustomSVGMessageDialog::FormCreate()
{
    FImg = std::make_unique<QSvgRenderer>(GetSvgText());
    FImg->setAspectRatioMode(Qt::KeepAspectRatio);
    const QSizeF content = FImg->viewBoxF().size() * GetScale();
    setFixedSize(qRound(content.width()), qRound(content.height()));
    TCommonDialog::FormCreate();
    // Called directly because Qt holds back the resize event of a hidden window until it is shown.
    Layout();
}

QByteArray TCustomSVGMessageDialog::GetSvgText()
{
    QFile file(QStringLiteral(":/rcdata/") + GetResourceName());
    // A resource that cannot be opened gives an empty text; the picture then has no elements and
    // AddButton places nothing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QRect TCustomSVGMessageDialog::GetElementRect(const QString &Name)
{
    if (!FImg || Name.isEmpty() || !FImg->elementExists(Name))
        return {};
    // boundsOnElement leaves out the transforms of the parent elements; transformForElement
    // supplies them.
    const QRectF bounds = FImg->transformForElement(Name).mapRect(FImg->boundsOnElement(Name));
    const QRectF view = FImg->viewBoxF();
    const qreal s = GetScale();
    // With a view box starting at (10, 0) and scale 1.5, an element at (110, 40) of 80 x 20
    // becomes (150, 60) of 120 x 30.
    return QRectF((bounds.left() - view.left()) * s, (bounds.top() - view.top()) * s, bounds.width() * s,
                  bounds.height() * s)
        .toRect();
}

TGlowButton *TCustomSVGMessageDialog::AddButton(const QString &Name, const TButtonSettings &Settings)
{
    const QRect r = GetElementRect(Name);
    if (r.isEmpty())
        return nullptr;
    // The hash holds QPointers, so a button deleted elsewhere reads as null and is made anew. For
    // a button that still exists, the caption, colours and click in Settings are ignored; just its
    // font and place are renewed.
    TGlowButton *button = FBtns.value(Name);
    if (!button) {
        button = new TGlowButton(this);
        button->setObjectName(Name);
        button->setText(Settings.Caption);
        button->TextColor = Settings.Font;
        button->HotTextColor = Qt::white;
        button->DownTextColor = Qt::white;
        button->Border = Settings.Color;
        button->Face = Settings.Color;
        button->HotFace = Settings.Hot;
        button->DownFace = Settings.Down;
        if (Settings.OnClick) {
            const auto click = Settings.OnClick;
            connect(button, &QAbstractButton::clicked, this, [click] { GuardedCall(click); });
        }
        FBtns.insert(Name, button);
    }
    QFont f = font();
    f.setFamilies({QStringLiteral("Segoe UI"), font().family()});
    // The size is given for scale 1 in pixels; the picture's scale applies.
    f.setPointSizeF(PixelsToPoints(int(Settings.FontSize * GetScale())));
    f.setBold(Settings.Bold);
    button->setFont(f);
    button->setGeometry(r);
    button->raise();
    button->show();
    return button;
}

void TCustomSVGMessageDialog::Layout()
{
    if (!FImg)
        return;
    // The subclass's controls come first; the close button is raised after them and so lies on
    // top.
    LayoutControls();
    AddButton(QStringLiteral("close_button_bg_normal"),
              TButtonSettings::Create(Tr("No, thanks"), CurrentGuiSkin().Color("MessageDeclineButton", 0, QColor(0xEE, 0xEE, 0xEE)),
                                      CurrentGuiSkin().Color("MessageDeclineButton", 1, QColor(0xFF, 0x98, 0x00)),
                                      CurrentGuiSkin().Color("MessageDeclineButton", 2, QColor(0xF5, 0x7C, 0x00)),
                                      CurrentGuiSkin().Color("MessageDeclineButton", 3, QColor(0x78, 0x90, 0x9C)), 12, false,
                                      [this] { done(ResultClose); }));
    const QRect title = GetElementRect(QStringLiteral("title_bar_background"));
    // Without the element the earlier caption rectangle stays, at first an empty one that no press
    // can hit.
    if (!title.isEmpty())
        SetCaptionRect(title);
}

void TCustomSVGMessageDialog::PaintPicture(QPainter &Canvas)
{
    if (FImg)
        FImg->render(&Canvas, QRectF(QPointF(0, 0), FImg->viewBoxF().size() * GetScale()));
}

void TCustomSVGMessageDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (testAttribute(Qt::WA_TranslucentBackground))
        p.setCompositionMode(QPainter::CompositionMode_Source);
    else
        p.fillRect(rect(), palette().window());
    PaintPicture(p);
}

void TCustomSVGMessageDialog::resizeEvent(QResizeEvent *Event)
{
    TCommonDialog::resizeEvent(Event);
    // A resize before FormCreate has no effect here, since Layout returns while FImg is null.
    GuardedCall([this] { Layout(); });
}

void TCustomSVGMessageDialog::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() == Qt::LeftButton && FCaption.contains(Event->position().toPoint())) {
        FDrag.Start(this, Event);
        return;
    }
    TCommonDialog::mousePressEvent(Event);
}

void TCustomSVGMessageDialog::mouseMoveEvent(QMouseEvent *Event)
{
    if (!FDrag.Move(this, Event))
        TCommonDialog::mouseMoveEvent(Event);
}

void TCustomSVGMessageDialog::keyPressEvent(QKeyEvent *Event)
{
    // Handled before the base class, so that Esc ends with the same result as the close button.
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
        Event->accept();
        done(ResultClose);
        return;
    }
    TCommonDialog::keyPressEvent(Event);
}
