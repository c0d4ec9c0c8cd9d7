/*
 * Checks the watermark block: when there is something to draw, how its command line texts are
 * read, what the caption says and where the mark lands. Drawing goes through PaintTo, which gets a
 * painter, the page rectangle and the name of the file being converted. The tests paint on white
 * images and measure the pixels that are no longer white. Text painted straight on an image grows
 * with the page, while text recorded in a QPicture keeps the size of its font, so the two are
 * tested apart.
 */
#include "Formats/Image/WatermarkProp.h"
#include "../FormatTestSupport.h"
#include "TestSupport.h"
#include "xDateFormat.h"

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A job with one watermark block, which gets the job as its owner. ConvertType is there for the
// wizard test, where the output type decides whether the page is shown.
class TWatermarkJob : public TCustomProperties
{
    Q_OBJECT
public:
    enum TJobType { wjPDF, wjTIFF, wjHTML };
    Q_ENUM(TJobType)

private:
    Q_PROPERTY(TJobType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(TWatermarkProperties *Watermark READ Watermark)

public:
    TJobType ConvertType() const { return FType; }
    void SetConvertType(TJobType Value) { FType = Value; }
    TWatermarkProperties *Watermark() const { return FWatermark.get(); }

private:
    TJobType FType = wjPDF;
    std::unique_ptr<TWatermarkProperties> FWatermark = std::make_unique<TWatermarkProperties>(this);
};

// The smallest rectangle holding every pixel that is not white.
QRect InkBoxWatermarkProp(const QImage &image)
{
    // Starts as a null rectangle, which a union ignores, so the first pixel found becomes the box.
    // A page without ink gives an empty box, and the tests take that as the sign that nothing was
    // drawn.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage WhitePage(int w, int h)
{
    // RGB32 holds no transparency, so a half transparent mark is blended with the white and can be
    // measured as a lighter colour.
    QImage page(w, h, QImage::Format_RGB32);
    page.fill(Qt::white);
    return page;
}

QImage Paint(TWatermarkProperties &mark, int w, int h, const QString &file = QStringLiteral("/in/a.eml"))
{
    QImage page = WhitePage(w, h);
    QPainter painter(&page);
    mark.PaintTo(painter, QRect(0, 0, w, h), file);
    // Ends the painting while the image is still in place, before it is handed back to the caller.
    painter.end();
    return page;
}

int DarkestGrey(const QImage &image)
{
    // White, so a page without ink answers 255 and solid black text answers about 0.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

} // namespace

TEST(WatermarkProp, VisibleNeedsSomethingToDrawAndIsWatermarkedIgnoresTheSwitch)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("mark.png"));
    ASSERT_TRUE(WhitePage(4, 4).save(picture));
    // Something to draw is a text that is more than blanks, or a picture file that is there; the
    // name missing.png counts as no picture. Visible needs the switch as well, IsWatermarked does
    // not: the row with " " and a picture, switched off, is watermarked but not visible.
    struct TCase
    {
        const char *text;
        bool withPicture;
        bool switchedOn;
        bool visible;
        bool watermarked;
    } cases[] = {
        {"", false, true, false, false},
        {"   ", false, true, false, false},
        {"Draft", false, true, true, true},
        {"Draft", false, false, false, true},
        {" ", true, false, false, true},
        {"", true, true, true, true},
    };
    for (const TCase &c : cases) {
        TWatermarkProperties mark(nullptr);
        mark.SetText(QString::fromLatin1(c.text));
        if (c.withPicture)
            mark.SetImageFile(picture);
        else
            mark.SetImageFile(dir.filePath(QStringLiteral("missing.png")));
        mark.SetVisible(c.switchedOn);
        EXPECT_EQ(mark.Visible(), c.visible) << c.text << c.withPicture << c.switchedOn;
        EXPECT_EQ(mark.IsWatermarked(), c.watermarked) << c.text << c.withPicture << c.switchedOn;
    }
}

TEST(WatermarkProp, CommandLineFormsOfFontAndMargins)
{
    TWatermarkProperties mark(nullptr);
    EXPECT_EQ(mark.MarginsCmd(), QStringLiteral("[10,10,10,10]"));
    // One mark takes all rows in turn, so a part that cannot be read keeps its value from the row
    // before: "big" leaves the 14 of Arial, and the empty colour leaves the red of the first
    // Georgia row. TColor has red in its lowest byte, so #FF0000 becomes 0x0000FF and #0000FF
    // becomes 0xFF0000.
    struct TFontCase
    {
        const char *text;
        const char *name;
        int size;
        TColor color;
    } fonts[] = {
        {"[Arial,14,#FF0000]", "Arial", 14, 0x0000FF},
        // A size that is no number keeps the size.
        {"[Verdana,big,#00FF00]", "Verdana", 14, 0x00FF00},
        // Without brackets the text is read whole.
        {"Courier,9,#0000FF", "Courier", 9, 0xFF0000},
        // An unclosed bracket keeps the colour's last character.
        {"[Georgia,11,red", "Georgia", 11, 0x0000FF},
        {"[Georgia,12,]", "Georgia", 12, 0x0000FF},
    };
    for (const TFontCase &c : fonts) {
        mark.SetFontCmd(QString::fromLatin1(c.text));
        EXPECT_EQ(mark.Font()->Name(), QLatin1String(c.name)) << c.text;
        EXPECT_EQ(mark.Font()->Size(), c.size) << c.text;
        EXPECT_EQ(mark.Font()->Color(), c.color) << c.text;
    }
    // Written back, a colour with a name is given by that name. One without keeps its number, as
    // #112233 does in the last test.
    EXPECT_EQ(mark.FontCmd(), QStringLiteral("[Georgia,12,red]"));

    // The numbers are left, top, right and bottom, and these rows build on each other too. Blanks
    // separate as commas do, so "[5 6]" sets the first two and keeps 3 and 4. A part that is no
    // number still takes its place: in "7, x ,9" the x keeps the top at 6 and the 9 goes to the
    // right.
    struct TMarginCase
    {
        const char *text;
        const char *result;
    } margins[] = {
        {"[1,2,3,4]", "[1,2,3,4]"},
        {"[5 6]", "[5,6,3,4]"},
        {"7, x ,9", "[7,6,9,4]"},
        {"[8,9,10,11", "[8,9,10,11]"},
        {"[]", "[8,9,10,11]"},
    };
    for (const TMarginCase &c : margins) {
        mark.SetMarginsCmd(QString::fromLatin1(c.text));
        EXPECT_EQ(mark.MarginsCmd(), QLatin1String(c.result)) << c.text;
    }
    // Not a whole number, so the top margin keeps the 9 from the rows above.
    mark.SetTopMarginStr(QStringLiteral("2.5"));
    EXPECT_EQ(mark.TopMarginStr(), QStringLiteral("9"));
}

TEST(WatermarkProp, CaptionFillsFileAndDateMacrosAndKeepsEveryCharacter)
{
    TWatermarkProperties mark(nullptr);
    // The file name loses its folder, and the file caption also its last suffix: report.final.eml
    // becomes report.final. Macro names may be in any case, an unknown one such as [other] leaves
    // nothing behind, and the characters around the macros stay.
    mark.SetText(QStringLiteral("Copy: [file name] / [File Caption] <[date:yyyy]> [other]|"));
    const QString year = FormatDateTime(QStringLiteral("yyyy"), Now());
    EXPECT_EQ(mark.Caption(QStringLiteral("/mail/in/report.final.eml")),
              QStringLiteral("Copy: report.final.eml / report.final <") + year + QStringLiteral("> |"));
    mark.SetText(QStringLiteral("[current date]"));
    // Without a format of its own the date takes the short date format of the settings, and an
    // empty file name does not disturb it.
    EXPECT_EQ(mark.Caption(QString()), FormatDateTime(FormatSettings().ShortDateFormat, Now()));
}

TEST(WatermarkProp, SettersKeepAngleAndTransparencyInRange)
{
    TWatermarkProperties mark(nullptr);
    // Angles wrap round by full turns: 370 - 360 = 10 and -90 + 360 = 270.
    for (auto [in, out] : {std::pair{370, 10}, {-90, 270}, {359, 359}}) {
        mark.SetRotate(in);
        EXPECT_EQ(mark.Rotate(), out) << in;
    }
    // Transparency is a percentage and is cut off at its ends instead of wrapping.
    for (auto [in, out] : {std::pair{-5, 0}, {150, 100}, {40, 40}}) {
        mark.SetTransparency(in);
        EXPECT_EQ(mark.Transparency(), out) << in;
    }
}

TEST(WatermarkProp, TextOutlinesStandWhereThePositionsSay)
{
    TWatermarkProperties mark(nullptr);
    // The letter H has straight edges and nothing below the baseline, so its ink comes close to
    // the edges of the text.
    mark.SetText(QStringLiteral("HHHH"));
    mark.Font()->SetSize(40);
    mark.SetMarginsCmd(QStringLiteral("[10,20,30,40]"));
    // What the margins leave of a 600 x 400 page: it starts at (10, 20) and is 600 - (10 + 30) =
    // 560 wide and 400 - (20 + 40) = 340 high.
    const QRect area(10, 20, 600 - 40, 400 - 60);
    using H = TWatermarkProperties::TWatermarkHorizontalPosition;
    using V = TWatermarkProperties::TWatermarkVerticalPosition;
    for (H h : {TWatermarkProperties::whpLeft, TWatermarkProperties::whpCenter, TWatermarkProperties::whpRight})
        for (V v : {TWatermarkProperties::wvpTop, TWatermarkProperties::wvpCenter, TWatermarkProperties::wvpBottom}) {
            SCOPED_TRACE(testing::Message() << "position " << h << "/" << v);
            mark.SetHorizPos(h);
            mark.SetVertPos(v);
            const QRect ink = InkBoxWatermarkProp(Paint(mark, 600, 400));
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_TRUE(area.contains(ink));
            // How far the ink stands from where the position puts it.
            const int dx = h == TWatermarkProperties::whpLeft    ? ink.left() - area.left()
                           : h == TWatermarkProperties::whpRight ? area.right() - ink.right()
                                                                 : std::abs(ink.center().x() - area.center().x());
            const int dy = v == TWatermarkProperties::wvpTop      ? ink.top() - area.top()
                           : v == TWatermarkProperties::wvpBottom ? area.bottom() - ink.bottom()
                                                                  : std::abs(ink.center().y() - area.center().y());
            EXPECT_LE(dx, 3);
            EXPECT_LE(dy, 3);
        }
    // The outline size follows the page: a page twice as large draws the
    // text twice as large.
    mark.SetMarginsCmd(QStringLiteral("[0,0,0,0]"));
    // With margins of 0 the page size alone decides the ratio; fixed margins would take a larger
    // share of the small page.
    const QRect small = InkBoxWatermarkProp(Paint(mark, 600, 400));
    const QRect large = InkBoxWatermarkProp(Paint(mark, 1200, 800));
    EXPECT_NEAR(double(large.width()) / small.width(), 2.0, 0.1);
    // Turned by 90 degrees the text runs upwards: taller than wide.
    mark.SetRotate(90);
    const QRect turned = InkBoxWatermarkProp(Paint(mark, 600, 400));
    EXPECT_GT(turned.height(), turned.width());
    // Turning must not change the size of the text: its height is now the width it had when level.
    EXPECT_NEAR(turned.height(), small.width(), 3);
}

TEST(WatermarkProp, TransparencyLightensTheTextAndTinyPagesGetNothing)
{
    TWatermarkProperties mark(nullptr);
    mark.SetText(QStringLiteral("HHHH"));
    mark.Font()->SetSize(60);
    EXPECT_LT(DarkestGrey(Paint(mark, 600, 400)), 10);
    mark.SetTransparency(50);
    // Black at half strength over white gives 255 * 0.5, about 128.
    EXPECT_NEAR(DarkestGrey(Paint(mark, 600, 400)), 128, 10);
    mark.SetTransparency(100);
    EXPECT_TRUE(InkBoxWatermarkProp(Paint(mark, 600, 400)).isEmpty());

    mark.SetTransparency(0);
    // The margins (10 each) leave no room on a page of 20 x 300 pixels.
    EXPECT_TRUE(InkBoxWatermarkProp(Paint(mark, 20, 300)).isEmpty());
    // Here the height is too small, as the margins alone take 20 of the 15 rows.
    EXPECT_TRUE(InkBoxWatermarkProp(Paint(mark, 300, 15)).isEmpty());
    // Switched off, nothing.
    mark.SetVisible(false);
    EXPECT_TRUE(InkBoxWatermarkProp(Paint(mark, 600, 400)).isEmpty());
}

TEST(WatermarkProp, PicturesRespectEveryMargin)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("stamp.png"));
    QImage stamp(20, 10, QImage::Format_RGB32);
    stamp.fill(Qt::red);
    ASSERT_TRUE(stamp.save(file));
    TWatermarkProperties mark(nullptr);
    mark.SetImageFile(file);
    mark.SetMarginsCmd(QStringLiteral("[10,20,30,40]"));
    // Page 200 x 100: the area is x 10 .. 170 and y 20 .. 60.
    struct TCase
    {
        TWatermarkProperties::TWatermarkHorizontalPosition h;
        TWatermarkProperties::TWatermarkVerticalPosition v;
        // The area is 160 x 40 and the stamp 20 x 10, which leaves 140 across and 30 down. The
        // centre takes half of that, x 10 + 70 = 80 and y 20 + 15 = 35; right and bottom take all
        // of it, x 150 and y 50.
        QRect where;
    } cases[] = {
        {TWatermarkProperties::whpLeft, TWatermarkProperties::wvpTop, QRect(10, 20, 20, 10)},
        {TWatermarkProperties::whpCenter, TWatermarkProperties::wvpCenter, QRect(80, 35, 20, 10)},
        {TWatermarkProperties::whpRight, TWatermarkProperties::wvpBottom, QRect(150, 50, 20, 10)},
        {TWatermarkProperties::whpCenter, TWatermarkProperties::wvpBottom, QRect(80, 50, 20, 10)},
    };
    for (const TCase &c : cases) {
        mark.SetHorizPos(c.h);
        mark.SetVertPos(c.v);
        const QImage page = Paint(mark, 200, 100);
        // An exact match: unlike text, a picture is drawn at its own size in pixels.
        EXPECT_EQ(InkBoxWatermarkProp(page), c.where) << c.h << "/" << c.v;
        EXPECT_EQ(page.pixel(c.where.center()), qRgb(255, 0, 0));
    }
    // Transparency blends the picture; fully transparent draws nothing.
    mark.SetTransparency(50);
    // The last row is still set, so the stamp covers x 80 to 99 and y 50 to 59 and the point lies
    // inside it. Green is 0 in the stamp and 255 on the page, so half of each gives about 128.
    const QRgb blended = Paint(mark, 200, 100).pixel(QPoint(85, 55));
    EXPECT_NEAR(qGreen(blended), 128, 3);
    mark.SetTransparency(100);
    EXPECT_TRUE(InkBoxWatermarkProp(Paint(mark, 200, 100)).isEmpty());
}

TEST(WatermarkProp, TextOnRecordedPagesStandsAtTheAreaEdges)
{
    TWatermarkProperties mark(nullptr);
    // At 0 degrees, right and bottom: the text cell ends at the area's
    // right and bottom edges.
    mark.SetHorizPos(TWatermarkProperties::whpRight);
    mark.SetVertPos(TWatermarkProperties::wvpBottom);
    // The arguments are the width and height of the area, then those of the text cell: 500 - 120 =
    // 380 and 300 - 20 = 280.
    EXPECT_EQ(mark.TextOrigin(500, 300, 120, 20), QPoint(380, 280));
    struct TCase
    {
        int angle;
        TWatermarkProperties::TWatermarkHorizontalPosition h;
        TWatermarkProperties::TWatermarkVerticalPosition v;
        // Level and centred, the origin is half of the free space: (500 - 120) / 2 = 190 and (300
        // - 20) / 2 = 140. At 90 degrees the cell is 20 wide and 120 high with its origin at the
        // lower left, so the top left position needs y 120 and the bottom right one x 500 - 20 =
        // 480.
        QPoint origin;
    } cases[] = {
        {0, TWatermarkProperties::whpLeft, TWatermarkProperties::wvpTop, QPoint(0, 0)},
        {0, TWatermarkProperties::whpCenter, TWatermarkProperties::wvpCenter, QPoint(190, 140)},
        // Upwards: the cell's width runs up from the origin, its height to
        // the right.
        {90, TWatermarkProperties::whpLeft, TWatermarkProperties::wvpTop, QPoint(0, 120)},
        {90, TWatermarkProperties::whpRight, TWatermarkProperties::wvpBottom, QPoint(480, 300)},
        // Upside down the origin is the cell's far corner.
        {180, TWatermarkProperties::whpLeft, TWatermarkProperties::wvpTop, QPoint(120, 20)},
    };
    // The last row stays set after the loop, so the call that follows it works upside down at the
    // top left: it would give (120, 20) and is cut to the area of 50 x 10.
    for (const TCase &c : cases) {
        mark.SetRotate(c.angle);
        mark.SetHorizPos(c.h);
        mark.SetVertPos(c.v);
        EXPECT_EQ(mark.TextOrigin(500, 300, 120, 20), c.origin) << c.angle << " " << c.h << "/" << c.v;
    }
    // ... and limited to the area.
    EXPECT_EQ(mark.TextOrigin(50, 10, 120, 20), QPoint(50, 10));
    // The loop left the mark at 180 degrees, and the text below has to run level.
    mark.SetRotate(0);

    // Drawn on a recorded picture, the text is text at the font's own size,
    // its cell ending at the bottom right of the area.
    mark.SetText(QStringLiteral("HHHH"));
    mark.Font()->SetSize(12);
    mark.SetHorizPos(TWatermarkProperties::whpRight);
    mark.SetVertPos(TWatermarkProperties::wvpBottom);
    QPicture record;
    {
        // The painter has its own block because the recording must be finished before the picture
        // is played back.
        QPainter painter(&record);
        mark.PaintTo(painter, QRect(0, 0, 400, 300), QString());
    }
    QImage page = WhitePage(400, 300);
    {
        QPainter painter(&page);
        painter.drawPicture(0, 0, record);
    }
    const QRect ink = InkBoxWatermarkProp(page);
    ASSERT_FALSE(ink.isEmpty());
    // The page of 400 x 300 less the default margins of 10 on each side.
    EXPECT_TRUE(QRect(10, 10, 380, 280).contains(ink));
    EXPECT_GT(ink.right(), 360);
    EXPECT_GT(ink.bottom(), 270);
    // Low enough for a font of size 12 drawn as it is, not fitted to the page.
    EXPECT_LT(ink.height(), 30);
}

TEST(WatermarkProp, WizardPagesAndRoundTripThroughSettings)
{
    TWatermarkJob job;
    for (auto [type, shown] : {std::pair{TWatermarkJob::wjPDF, true}, {TWatermarkJob::wjTIFF, true},
                               {TWatermarkJob::wjHTML, false}}) {
        job.SetConvertType(type);
        EXPECT_EQ(job.Watermark()->ShowWizardPage(QStringLiteral("Watermark"), &job), shown) << type;
    }
    TWatermarkProperties *mark = job.Watermark();
    // The characters <, > and & have a meaning in XML, so they must be escaped in the file and
    // come back unchanged.
    mark->SetText(QStringLiteral("Entwurf <vertraulich> & [file name]"));
    mark->SetRange(QStringLiteral("1-3"));
    mark->SetRotate(45);
    mark->SetImageFile(QStringLiteral("/pictures/mark.png"));
    mark->SetTransparency(35);
    mark->SetFontCmd(QStringLiteral("[Arial,22,#112233]"));
    // The command line form holds name, size and colour only, so the style is set on the font
    // itself.
    mark->Font()->SetStyle(TFontObject::fsBold | TFontObject::fsItalic);
    mark->SetHorizPos(TWatermarkProperties::whpRight);
    mark->SetVertPos(TWatermarkProperties::wvpCenter);
    mark->SetMarginsCmd(QStringLiteral("[1,2,3,4]"));
    QTemporaryDir dir;
    TWatermarkJob back;
    const QByteArray text = RoundTripThroughSettings(job, back, dir.filePath(QStringLiteral("desktop.xml")));
    // Flags are saved by their names, joined with a comma.
    EXPECT_TRUE(text.contains("fsBold,fsItalic"));
    EXPECT_EQ(SavedDiff(SavedValues(back), SavedValues(job)), "");
    EXPECT_NE(SavedValues(back), SavedValues(TWatermarkJob()));
    EXPECT_EQ(back.Watermark()->FontCmd(), QStringLiteral("[Arial,22,#112233]"));
    EXPECT_EQ(back.Watermark()->MarginsCmd(), QStringLiteral("[1,2,3,4]"));
    // FontCmd only repeats what the font object holds, so it is not saved, yet it reads the same
    // after the load because the font came back.
    EXPECT_FALSE(SavedValues(job).contains(QStringLiteral("Watermark\\FontCmd")));

    TWatermarkProperties copy(nullptr);
    copy.Assign(*mark);
    // The copy has no owner, so the values are compared block against block and not as whole jobs.
    EXPECT_EQ(SavedDiff(SavedValues(copy), SavedValues(*mark)), "");
}

#include "WatermarkProp_test.moc"
