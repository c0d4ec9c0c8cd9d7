#pragma once
// The base of the borderless windows whose whole look is an SVG picture of
// the built-in resources. Named elements of the picture place the window's
// buttons and its title area: "close_button_bg_normal" gets the "No,
// thanks" button, "title_bar_background" is where the window can be dragged.
// The picture is drawn at the scale GetScale in Qt's logical pixels; Qt
// adds the screen's own scale.
#include "framework/GlowButton.h"
#include "framework/WindowDrag.h"
#include "framework/cmDialog.h"

#include <QHash>
#include <QPointer>
#include <QSvgRenderer>
#include <functional>
#include <memory>

// How a button on a picture element looks: face, face under the mouse,
// face pressed, text colour, font size in points at scale 1, bold, caption,
// click.
struct TButtonSettings
{
    QColor Color;
    QColor Hot;
    QColor Down;
    QColor Font;
    int FontSize = 12;
    bool Bold = false;
    QString Caption;
    std::function<void()> OnClick;
    static TButtonSettings Create(const QString &ACaption, const QColor &AColor, const QColor &AHot, const QColor &ADown,
                                  const QColor &AFont, int AFontSize, bool ABold, std::function<void()> AOnClick);
};

class TCustomSVGMessageDialog : public TCommonDialog
{
    Q_OBJECT
public:
    static constexpr int ResultClose = 8;

    explicit TCustomSVGMessageDialog(QWidget *Parent = nullptr);
    ~TCustomSVGMessageDialog() override;

    // The on-screen rectangle of a named element (with the picture's
    // transforms, at the drawing scale); empty when there is none.
    virtual QRect GetElementRect(const QString &Name);
    // The drawing scale of the picture.
    virtual qreal GetScale() { return 1.5; }
    // The button placed on an element; none when none was placed.
    TGlowButton *Button(const QString &Name) const { return FBtns.value(Name); }
    QRect CaptionRect() const { return FCaption; }
    QSvgRenderer *Picture() const { return FImg.get(); }

protected:
    // The resource holding the SVG text.
    virtual QString GetResourceName() = 0;
    // The SVG text: the resource's.
    virtual QByteArray GetSvgText();
    // Places the subclass's own controls (every resize).
    virtual void LayoutControls() = 0;
    virtual void SetCaptionRect(const QRect &Rect) { FCaption = Rect; }
    // Places a button on the element, made the first time; nothing when
    // the element is missing or empty.
    TGlowButton *AddButton(const QString &Name, const TButtonSettings &Settings);
    // Draws the picture at the scale over the whole client (subclasses that
    // compose their own picture paint it instead).
    virtual void PaintPicture(QPainter &Canvas);

    // Loads the picture and takes its size; subclasses call it at the end of
    // their constructor.
    void FormCreate();
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

    // Places the buttons on their elements again (runs on every resize).
    void Layout();

private:
    std::unique_ptr<QSvgRenderer> FImg;
    QHash<QString, QPointer<TGlowButton>> FBtns;
    QRect FCaption;
    TWindowDrag FDrag;
};
