/*
 * Draws a watermark into a page area and keeps its settings in range. PaintTo chooses the route: a
 * picture file goes before text, and text is filled as outlines on a raster canvas but drawn as
 * real text on other canvases. The routes share MarginArea for the space inside the margins and
 * Alpha for the transparency. Each route saves the painter's state before changing it and restores
 * it afterwards, so the caller's settings survive.
 */
#include "WatermarkProp.h"
#include "FileNameBytes.h"
#include "TemplateEngine.h"
#include "cmProp.h"
#include "xFileUtil.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The outline size is the font size for a page whose shorter side is this
// many pixels, and grows with the page.
constexpr int OutlineReferenceSide = 600;
constexpr int MinOutlineSize = 8;
// Watermark pictures larger than this are not decoded.
constexpr int MaxPictureSideWatermarkProp = 20000;

// Pictures are pixel canvases: the raster engine draws on them.
bool IsPixelCanvas(const QPainter &canvas)
{
    // A painter without an engine, or with another kind such as a PDF one, takes the text route.
    const QPaintEngine *engine = canvas.paintEngine();
    return engine && engine->type() == QPaintEngine::Raster;
}

// Rounds toward zero on both sides: 19.9 gives 19 and -19.9 gives -19.
int Trunc(double v)
{
    return int(std::trunc(v));
}

} // namespace

TWatermarkProperties::TWatermarkProperties(TCustomProperties *AOwner)
    : TCustomFormatProperties(AOwner), FFont(std::make_unique<TFontObject>(QStringLiteral("Tahoma"), 8))
{
}

TWatermarkProperties::~TWatermarkProperties() = default;

void TWatermarkProperties::SetRotate(int Value)
{
    // The remainder of a negative number is negative in C++, hence the added turn: -90 becomes
    // 270, and 450 becomes 90. TextOrigin relies on the range 0 to 359.
    FRotate = ((Value % 360) + 360) % 360;
}

void TWatermarkProperties::SetTransparency(int Value)
{
    FTransparency = std::clamp(Value, 0, 100);
}

QString TWatermarkProperties::MarginStr(int Index) const
{
    return QString::number(GetMarginIdx(Index));
}

void TWatermarkProperties::SetMarginStr(int Index, const QString &Value)
{
    // Text that is no whole number leaves the margin as it was.
    bool ok = false;
    const int margin = Value.trimmed().toInt(&ok);
    if (ok)
        SetMarginIdx(Index, margin);
}

// An index outside 0 to 3 reads as 0 and is ignored when written.
int TWatermarkProperties::GetMarginIdx(int Index) const
{
    return Index >= 0 && Index < 4 ? FMargins[size_t(Index)] : 0;
}

void TWatermarkProperties::SetMarginIdx(int Index, int Value)
{
    if (Index >= 0 && Index < 4)
        FMargins[size_t(Index)] = Value;
}

QString TWatermarkProperties::MarginsCmd() const
{
    return QStringLiteral("[%1,%2,%3,%4]").arg(FMargins[0]).arg(FMargins[1]).arg(FMargins[2]).arg(FMargins[3]);
}

void TWatermarkProperties::SetMarginsCmd(const QString &Value)
{
    static const QRegularExpression separators(QStringLiteral("\\s*,\\s*|\\s+"));
    const QString text = StripCommandBrackets(Value);
    if (text.isEmpty())
        return;
    // Items fill the margins in index order, and missing ones keep theirs: "10, 20 30" sets the
    // first three. An empty item, as in "10,,30", keeps its margin too, because it is no number.
    const QStringList items = text.split(separators);
    for (int i = 0; i < 4 && i < items.size(); ++i)
        SetMarginStr(i, items[i]);
}

bool TWatermarkProperties::IsWatermarked() const
{
    if (!FText.trimmed().isEmpty())
        return true;
    return !FImageFile.trimmed().isEmpty() && IsFilePath(FImageFile);
}

QString TWatermarkProperties::Caption(const QString &FileName) const
{
    // The text is drawn, not used as a name: it keeps every character.
    TTemplate tmpl(FText, {}, QStringLiteral("[]:"));
    const QString name = ExtractNameAnySlash(FileName);
    // The macros are changed in place, and tmpl.Value() then puts the text together from them. A
    // macro with an unknown name is emptied, so its raw name does not show up in the watermark.
    for (TMacro &macro : tmpl) {
        if (macro.IsName(QStringLiteral("file name")))
            macro.Value = name;
        else if (macro.IsName(QStringLiteral("file caption")))
            macro.Value = RemoveFileExt(name, false);
        else if (macro.IsName(QStringLiteral("date")) || macro.IsName(QStringLiteral("current date")))
            macro.Value = macro.Get(Now());
        else
            macro.Value.clear();
    }
    return tmpl.Value();
}

QRect TWatermarkProperties::MarginArea(const QRect &Bounds) const
{
    const int left = Bounds.left() + FMargins[wmLeft];
    const int top = Bounds.top() + FMargins[wmTop];
    // Left plus width is used because QRect::right() lies one pixel short of the edge. With left
    // 0, width 800 and side margins of 50 and 30, the area starts at 50 and is 720 wide. Margins
    // larger than the page give a negative size.
    const int right = Bounds.left() + Bounds.width() - FMargins[wmRight];
    const int bottom = Bounds.top() + Bounds.height() - FMargins[wmBottom];
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

int TWatermarkProperties::Alpha() const
{
    // Transparency is a percentage, alpha runs from 255 (opaque) to 0. For 50 the integer division
    // gives 127, so alpha is 128; for 100 it is 0.
    return std::max(0, 255 - FTransparency * 255 / 100);
}

void TWatermarkProperties::PaintTo(QPainter &Canvas, const QRect &Bounds, const QString &FileName)
{
    if (!Visible())
        return;
    // Once a picture file is named the text is not drawn, even if the picture cannot be read.
    if (!FImageFile.isEmpty()) {
        PaintPicture(Canvas, Bounds);
        return;
    }
    const QString text = Caption(FileName);
    if (text.isEmpty())
        return;
    const QRect area = MarginArea(Bounds);
    if (IsPixelCanvas(Canvas))
        PaintOutlines(Canvas, area, text);
    else
        PaintText(Canvas, area, text);
}

void TWatermarkProperties::PaintPicture(QPainter &Canvas, const QRect &Bounds)
{
    QImageReader reader(FImageFile);
    // The size is asked for before decoding, so an oversized picture costs no memory for its
    // pixels. A reader that cannot tell the size gives an invalid one, and the picture is then
    // read without this limit.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > MaxPictureSideWatermarkProp || size.height() > MaxPictureSideWatermarkProp))
        return;
    const QImage picture = reader.read();
    if (picture.isNull())
        return;
    // Every margin counts, also for a centred or bottom picture.
    const QRect area = MarginArea(Bounds);
    // The picture is drawn at its own pixel size, never scaled. Centring doubles the left edge so
    // that it halves only once: left 50, width 720 and a picture 200 wide give (100 + 720 - 200) /
    // 2 = 310. A picture larger than the area sticks out of it.
    const int w = picture.width();
    const int h = picture.height();
    int x = area.left();
    if (FHorizPos == whpCenter)
        x = (2 * area.left() + area.width() - w) / 2;
    else if (FHorizPos == whpRight)
        x = area.left() + area.width() - w;
    int y = area.top();
    if (FVertPos == wvpCenter)
        y = (2 * area.top() + area.height() - h) / 2;
    else if (FVertPos == wvpBottom)
        y = area.top() + area.height() - h;
    Canvas.save();
    // Opacity multiplies with the picture's own alpha, so its transparent parts stay transparent.
    Canvas.setOpacity(Alpha() / 255.0);
    Canvas.drawImage(QPoint(x, y), picture);
    Canvas.restore();
}

int TWatermarkProperties::OutlineFontSize(int AreaWidth, int AreaHeight) const
{
    // The shorter side sets the scale: font size 8 on an area of 1200 by 1600 gives 16. On 400 by
    // 300 it would give 4, which the minimum raises to 8.
    const double size = double(FFont->Size()) * std::min(AreaWidth, AreaHeight) / OutlineReferenceSide;
    return std::max(MinOutlineSize, int(std::lround(size)));
}

void TWatermarkProperties::PaintOutlines(QPainter &Canvas, const QRect &Area, const QString &Text)
{
    // Margins that use up the whole page leave nothing to draw on.
    if (Area.width() <= 0 || Area.height() <= 0)
        return;
    QPainterPath path;
    path.addText(0, 0, FFont->ToQFont(OutlineFontSize(Area.width(), Area.height())), Text);
    QTransform rotation;
    // Qt turns clockwise for positive angles because y points down; the minus sign makes FRotate
    // count counter-clockwise.
    rotation.rotate(-FRotate);
    path = rotation.map(path);
    // The box is measured after turning, so the visible shape is what gets aligned. Its corner is
    // not at 0,0, since addText places the baseline there; the offsets below therefore subtract
    // the box's own edges.
    const QRectF box = path.boundingRect();
    double dx = Area.left() + Area.width() / 2.0 - box.center().x();
    double dy = Area.top() + Area.height() / 2.0 - box.center().y();
    if (FHorizPos == whpLeft)
        dx = Area.left() - box.left();
    else if (FHorizPos == whpRight)
        dx = Area.left() + Area.width() - box.right();
    if (FVertPos == wvpTop)
        dy = Area.top() - box.top();
    else if (FVertPos == wvpBottom)
        dy = Area.top() + Area.height() - box.bottom();
    QColor color = FFont->ToQColor();
    color.setAlpha(Alpha());
    Canvas.save();
    // Intersecting keeps a clip the caller has set, and text larger than the area is cut at the
    // margins.
    Canvas.setClipRect(Area, Qt::IntersectClip);
    Canvas.setRenderHint(QPainter::Antialiasing);
    // A pen would stroke the edges and thicken the letters.
    Canvas.setPen(Qt::NoPen);
    Canvas.setBrush(color);
    Canvas.drawPath(path.translated(dx, dy));
    Canvas.restore();
}

// Finds where the top-left corner of the unturned text cell must go, relative to the area, so that
// the turned cell touches the chosen sides. Seen from that corner, the others lie at (w*c, -w*s),
// (h*s, h*c) and their sum. Each quadrant subtracts whichever of these reaches furthest toward the
// side. At 90 degrees, a 200 by 20 text at the bottom right of 800 by 600 gets the origin (780,
// 600) and runs upward.
QPoint TWatermarkProperties::TextOrigin(int AreaWidth, int AreaHeight, int TextWidth, int TextHeight) const
{
    const double angle = FRotate * std::numbers::pi / 180;
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    const int w = TextWidth;
    const int h = TextHeight;
    const int a = FRotate;
    int x = 0;
    int y = 0;
    switch (FHorizPos) {
    case whpLeft:
        if (a >= 91 && a <= 180)
            x -= Trunc(w * c);
        else if (a >= 181 && a <= 270)
            x -= Trunc(w * c) + Trunc(h * s);
        else if (a >= 271)
            x -= Trunc(h * s);
        // Keeps the origin from passing the far edge when the text is longer than the area.
        x = std::min(x, AreaWidth);
        break;
    case whpCenter:
        // The middle of the turned cell lies at half of both side vectors, so one formula serves
        // every angle.
        x = AreaWidth / 2 - (Trunc(w / 2.0 * c) + Trunc(h / 2.0 * s));
        break;
    case whpRight:
        x = AreaWidth;
        if (a <= 90)
            x -= Trunc(w * c) + Trunc(h * s);
        else if (a <= 180)
            x -= Trunc(h * s);
        else if (a >= 271)
            x -= Trunc(w * c);
        // Text too long for the area starts at the left edge: unturned, 900 wide in 800 gives
        // -100, raised to 0.
        x = std::max(x, 0);
        break;
    }
    // The same scheme for y, which grows downward, so the sine terms change sign.
    switch (FVertPos) {
    case wvpTop:
        if (a <= 90)
            y += Trunc(w * s);
        else if (a <= 180)
            y += Trunc(w * s) - Trunc(h * c);
        else if (a <= 270)
            y -= Trunc(h * c);
        y = std::min(y, AreaHeight);
        break;
    case wvpCenter:
        y = AreaHeight / 2 + (Trunc(w / 2.0 * s) - Trunc(h / 2.0 * c));
        break;
    case wvpBottom:
        y = AreaHeight;
        if (a <= 90)
            y -= Trunc(h * c);
        else if (a >= 181 && a <= 270)
            y += Trunc(w * s);
        else if (a >= 271)
            y += Trunc(w * s) - Trunc(h * c);
        y = std::max(y, 0);
        break;
    }
    return QPoint(x, y);
}

void TWatermarkProperties::PaintText(QPainter &Canvas, const QRect &Area, const QString &Text)
{
    const QFont font = FFont->ToQFontPoints();
    // Measuring for the canvas's device makes width and height match its resolution; screen
    // metrics could misplace the text on a printer.
    const QFontMetrics metrics(font, Canvas.device());
    const QPoint origin = TextOrigin(Area.width(), Area.height(), metrics.horizontalAdvance(Text), metrics.height());
    QColor color = FFont->ToQColor();
    color.setAlpha(Alpha());
    Canvas.save();
    Canvas.setFont(font);
    Canvas.setPen(color);
    // The origin is the text cell's top-left corner; the text turns around it.
    Canvas.translate(Area.left() + origin.x(), Area.top() + origin.y());
    // Turning after the move makes the origin the pivot; in the other order the offset would be
    // turned as well.
    Canvas.rotate(-FRotate);
    // drawText expects the baseline, which lies one ascent below the top of the cell.
    Canvas.drawText(QPoint(0, metrics.ascent()), Text);
    Canvas.restore();
}

bool TWatermarkProperties::ShowWizardPage(const QString &, TCustomProperties *Properties)
{
    if (!Properties)
        return false;
    // The page name plays no part; the output type alone decides.
    for (const char *type : {"PDF", "TIFF", "TIF", "JPG", "JPEG"})
        if (Properties->IsConvertTo(QString::fromLatin1(type)))
            return true;
    return false;
}
