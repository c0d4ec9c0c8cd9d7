#include "PDFGlyphLayer.h"
#include "LineShaper.h"
#include "Exceptions.h"
#include "PdfTestInspect.h"
#include "ReportPdfPage.h"
#include "ReportTestTable.h"
#include "dmFRX.h"
#include "OutsideTools.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

// (QtPdf's leaks of the text pages that getAllText reads are suppressed
// for the whole test program in PDFOutput_test.cpp.)

namespace {

// The painter's document with the layer's update after it, written to File.
QString WriteWithUpdate(QByteArray Pdf, TPDFGlyphLayer &Layer, const QString &File)
{
    Pdf += Layer.Update(Pdf);
    QFile file(File);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Pdf);
    return File;
}

struct TPainted
{
    QString File;
    bool Layered = false; // the layer kept lines
};

// The report of the fixture printed as the PDF report prints it, its lines
// through the layer or all by the painter.
TPainted Painted(TWriterFixture &Fixture, const QString &File, bool Layer)
{
    TFRXData data;
    data.CreateReport(*Fixture.Report, nullptr, Fixture.Table.Data);
    TPDFGlyphLayer lines;
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        data.Print(writer, Layer ? &lines : nullptr);
    }
    TPainted painted;
    painted.Layered = !lines.IsEmpty();
    painted.File = WriteWithUpdate(pdf, lines, File);
    return painted;
}

// The characters of a page's text but blanks, sorted: the painter's own
// text comes out a glyph a line and in another order, the characters are
// the same (a ligature's glyph standing for its letters: the painter's
// reads as the ligature's character in poppler, as its letters in PDFium).
// PDFium gives a hyphen that it takes for the end of a line as U+FFFE;
// whether it takes one so is its guess from the places of the glyphs
// around it.
std::string SortedCharacters(const QString &Text)
{
    QString characters = Text.normalized(QString::NormalizationForm_KC);
    characters.remove(QRegularExpression(QStringLiteral("\\s")));
    characters.replace(QChar(0xFFFE), u'-');
    std::sort(characters.begin(), characters.end());
    return characters.toStdString();
}

// Page Page's text as poppler reads it.
QString PopplerText(const QString &File, int Page)
{
    const QString missing = MissingTool(QStringLiteral("pdftotext"));
    if (!missing.isEmpty()) {
        ADD_FAILURE() << missing.toStdString();
        return QString();
    }
    QProcess p;
    const QString number = QString::number(Page + 1);
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"), number,
                                          QStringLiteral("-l"), number, File, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        ADD_FAILURE() << "pdftotext could not read " << File.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct TPixels
{
    int Dark = 0, Differing = 0;
};

// A rendered page on white paper, in grey.
QImage OnPaper(const QImage &Page)
{
    QImage paper(Page.size(), QImage::Format_Grayscale8);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, Page);
    return paper;
}

TPixels Compare(const QImage &A, const QImage &B)
{
    TPixels pixels;
    const QImage a = OnPaper(A), b = OnPaper(B);
    for (int y = 0; y < a.height(); ++y) {
        const uchar *pa = a.constScanLine(y), *pb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            pixels.Dark += pa[x] < 128;
            pixels.Differing += std::abs(int(pa[x]) - int(pb[x])) > 96;
        }
    }
    return pixels;
}

const char16_t *const Subjects[] = {
    u"Quarterly figures",
    u"office file fluff \u2013 the final figures, \u201Cfixed\u201D",           // ligatures, quotes
    u"\u00C5ngstr\u00F6m Caf\u00E9 Stra\u00DFe na\u00EFve \u0152uvre \u00FF", // Latin-1 and Latin Extended
    u"\u6F22\u5B57 kanji and \u05E9\u05DC\u05D5\u05DD",                     // left to the painter
    u"A subject long enough to wrap onto a second and a third line of its cell, and then some more words so "
    u"that the last line shown ends in an ellipsis, as long bodies do in the report of a folder",
    u"Supercalifragilisticexpialidociousandthensomemoreletterswithoutanyblank",
    u"AVATAR To Wa. \"Yo\" LT-P V.A.T. 15.12.2026 17:04",                   // kerned pairs
    // Cyrillic in the report's font, Japanese in a fallback font, both with
    // Latin; a Japanese text long enough to wrap.
    u"Re: Счёт отчёт встреча договор поставка — Иван Петров",
    u"会議予定報告見積契約納品請求確認資料日程連絡案件お願い変更打合せ会議予定報告見積契約納品請求確認資料日程",
    u"Fwd: 山田太郎 会議、予定。Оплата сроки 12 office",
};

} // namespace

// Pages whose lines the layer writes look and read as the painter's own:
// rendered, they differ in no more than a few edge pixels; their words are
// the same. The rows hold one-line and wrapped cells (the wrapped lines are
// clipped to the line spacing, as the painter clips them), ligatures,
// accented letters, texts the layer leaves to the painter and a word wider
// than its column, over ten pages.
TEST(PDFGlyphLayerTest, PagesLookAndReadAsThePaintersOwn)
{
    QTemporaryDir dir;
    TWriterFixture fixture({QStringLiteral("FileName"), QStringLiteral("Subject"), QStringLiteral("Date"),
                            QStringLiteral("Size")});
    const int subjects = int(std::size(Subjects));
    for (int i = 0; i < 150; ++i)
        fixture.Table.Add({{"FileName", QStringLiteral("/mail/folder %1/message number %2.eml").arg(i % 7).arg(i)},
                           {"Subject", QString::fromUtf16(Subjects[i % subjects])},
                           {"Date", 45413.5 + i},
                           {"Size", QVariant::fromValue<qlonglong>(1000 + 37 * i)}});
    const TPainted byPainter = Painted(fixture, dir.filePath(QStringLiteral("painter.pdf")), false);
    const TPainted byLayer = Painted(fixture, dir.filePath(QStringLiteral("layer.pdf")), true);
    EXPECT_FALSE(byPainter.Layered);
    EXPECT_TRUE(byLayer.Layered);
    // The update's cross-references point at its objects.
    const TTestPdfInfo strict = TestStrictInfo(byLayer.File);
    EXPECT_TRUE(strict.Readable);
    EXPECT_FALSE(strict.Warnings);

    QPdfDocument painter, layer;
    ASSERT_EQ(painter.load(byPainter.File), QPdfDocument::Error::None);
    ASSERT_EQ(layer.load(byLayer.File), QPdfDocument::Error::None);
    ASSERT_GE(painter.pageCount(), 3);
    ASSERT_EQ(layer.pageCount(), painter.pageCount());
    for (int page = 0; page < painter.pageCount(); ++page) {
        SCOPED_TRACE(page);
        const QSize size = (painter.pagePointSize(page) * 200 / 72).toSize();
        const TPixels pixels = Compare(painter.render(page, size), layer.render(page, size));
        EXPECT_GT(pixels.Dark, 5000);
        EXPECT_LE(pixels.Differing, pixels.Dark / 20);
        const QString text = layer.getAllText(page).text();
        EXPECT_EQ(SortedCharacters(text), SortedCharacters(painter.getAllText(page).text()));
        // Read as written, not as bytes swapped (a page whose text began
        // with a glyph that stands for no text read so in QtPdf).
        EXPECT_TRUE(text.contains(QStringLiteral("message number"))) << text.left(200).toStdString();
        // And alike by another reader.
        const QString poppler = PopplerText(byLayer.File, page);
        EXPECT_EQ(SortedCharacters(poppler), SortedCharacters(PopplerText(byPainter.File, page)));
        EXPECT_TRUE(poppler.contains(QStringLiteral("message number"))) << poppler.left(200).toStdString();
    }
}

// The same pages with only the fonts of the smallest machine (the DejaVu
// families): the program's fonts are substituted, and the characters no
// font has are drawn as the font's missing glyph, which must read as text
// too. Run in a child process, which alone can have another set of fonts.
TEST(PDFGlyphLayerTest, PagesReadAlikeWithOnlyTheBaseFonts)
{
    if (qEnvironmentVariableIsSet("TARROWIND_BASE_FONTS"))
        GTEST_SKIP() << "the child itself";
    const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu");
    ASSERT_TRUE(QFileInfo::exists(dejavu + QStringLiteral("/DejaVuSans.ttf")))
        << "the Debian package fonts-dejavu-core installs it (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    QFile conf(dir.filePath(QStringLiteral("fonts.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n<dir>"
               + QFile::encodeName(dejavu) + "</dir>\n<cachedir>" + QFile::encodeName(dir.filePath(QStringLiteral("cache")))
               + "</cachedir>\n</fontconfig>\n");
    conf.close();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), conf.fileName());
    environment.insert(QStringLiteral("TARROWIND_BASE_FONTS"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PDFGlyphLayerTest.PagesLookAndReadAsThePaintersOwn")});
    ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
    child.waitForFinished(10 * 60 * 1000);
    const QByteArray output = child.readAll();
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << output.right(6000).toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(2000).toStdString();
}

// A line is left to the painter where the layer could not draw it as the
// painter would; a document without lines is left as it is; a document
// whose pages cannot be found fails the report.
TEST(PDFGlyphLayerTest, LinesItCannotDrawAsThePainterAreLeftToIt)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(300);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    const QRawFont raw = QRawFont::fromFont(font);
    const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral("Hi"));
    const double x[] = {100, 130};
    TPDFGlyphLayer layer;
    const auto add = [&] { return layer.Add(painter, font, raw, glyphs.constData(), x, 2, 200, u"Hi"); };
    EXPECT_FALSE(add()); // before the first page
    layer.BeginPage(0, writer);
    painter.setPen(Qt::black);

    struct TCase
    {
        const char *Name;
        std::function<void()> Set;
    };
    const TCase cases[] = {
        {"clip", [&] { painter.setClipRect(QRect(0, 0, 500, 500)); }},
        {"rotation", [&] { painter.rotate(10); }},
        {"shear", [&] { painter.shear(0.2, 0); }},
        {"translucent pen", [&] { painter.setPen(QColor(0, 0, 0, 128)); }},
        {"pattern pen", [&] { painter.setPen(QPen(QBrush(Qt::black, Qt::Dense4Pattern), 1)); }},
        {"opacity", [&] { painter.setOpacity(0.5); }},
        {"composition", [&] { painter.setCompositionMode(QPainter::CompositionMode_Multiply); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        painter.save();
        c.Set();
        EXPECT_FALSE(add());
        painter.restore();
    }
    EXPECT_TRUE(add());
    // A font slanted by the painter (no italic face asked for of a family
    // that has one is not the case here: the raw font is upright).
    QFont slanted = font;
    slanted.setItalic(true);
    EXPECT_FALSE(layer.Add(painter, slanted, raw, glyphs.constData(), x, 2, 200, u"Hi"));
    EXPECT_FALSE(layer.IsEmpty());

    QByteArray notPdf("%PDF-1.4\nno trailer here\n");
    EXPECT_THROW(layer.Update(notPdf), Exception);
    TPDFGlyphLayer empty;
    EXPECT_TRUE(empty.Update("%PDF-1.4\nanything\n").isEmpty());
}

// Frame lines the layer strokes look as the painter's: thin and thick,
// each cap, at fractional places, over a scaled painter as the report's.
// Lines it could not stroke as the painter would are left to it.
TEST(PDFGlyphLayerTest, StrokedLinesLookAsThePaintersAndOthersAreLeftToIt)
{
    QTemporaryDir dir;
    QList<QLineF> lines;
    for (int i = 0; i < 40; ++i) {
        lines << QLineF(20 + i * 8.7, 40, 20 + i * 8.7, 300.25);
        lines << QLineF(20, 320 + i * 4.9, 360.5, 320 + i * 4.9);
    }
    struct TPenCase
    {
        QPen Pen;
        QPointF Offset;
    };
    const TPenCase pens[] = {
        {QPen(QColor(0x60, 0x60, 0x60), 1), {0, 0}},
        {QPen(QColor(0x40, 0x40, 0x40), 0.5), {3, 560}},
        {QPen(QColor(0, 0x80, 0x80), 2, Qt::SolidLine, Qt::FlatCap), {400, 0}},
        {QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap), {400, 560}},
    };
    const auto page = [&](const QString &name, bool layered) {
        TPDFGlyphLayer layer;
        QByteArray pdf = ReportPdfPage([&](QPainter &painter, QPdfWriter &writer) {
            if (layered)
                layer.BeginPage(0, writer);
            for (const TPenCase &c : pens) {
                QList<QLineF> moved;
                for (const QLineF &line : lines)
                    moved << line.translated(c.Offset);
                if (layered && layer.AddLines(painter, moved.constData(), moved.size(), c.Pen))
                    continue;
                EXPECT_FALSE(layered);
                painter.setPen(c.Pen);
                painter.drawLines(moved);
            }
        });
        EXPECT_EQ(layer.IsEmpty(), !layered);
        return WriteWithUpdate(pdf, layer, dir.filePath(name));
    };
    QPdfDocument painter, layer;
    ASSERT_EQ(painter.load(page(QStringLiteral("painter.pdf"), false)), QPdfDocument::Error::None);
    ASSERT_EQ(layer.load(page(QStringLiteral("layer.pdf"), true)), QPdfDocument::Error::None);
    const QSize size = (painter.pagePointSize(0) * 200 / 72).toSize();
    const TPixels pixels = Compare(painter.render(0, size), layer.render(0, size));
    EXPECT_GT(pixels.Dark, 20000);
    EXPECT_LE(pixels.Differing, pixels.Dark / 100);

    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter p(&writer);
    TPDFGlyphLayer strokes;
    const QLineF line(10, 10, 100, 10);
    EXPECT_FALSE(strokes.AddLines(p, &line, 1, QPen(Qt::black, 1))); // before the first page
    strokes.BeginPage(0, writer);
    struct TCase
    {
        const char *Name;
        QPen Pen;
        std::function<void()> Set;
    };
    const TCase cases[] = {
        {"clip", QPen(Qt::black, 1), [&] { p.setClipRect(QRect(0, 0, 500, 500)); }},
        {"rotation", QPen(Qt::black, 1), [&] { p.rotate(10); }},
        {"opacity", QPen(Qt::black, 1), [&] { p.setOpacity(0.5); }},
        {"composition", QPen(Qt::black, 1), [&] { p.setCompositionMode(QPainter::CompositionMode_Multiply); }},
        {"cosmetic pen", QPen(Qt::black, 0), [] {}},
        {"dashed pen", QPen(Qt::black, 1, Qt::DashLine), [] {}},
        {"translucent pen", QPen(QColor(0, 0, 0, 128), 1), [] {}},
        {"pattern pen", QPen(QBrush(Qt::black, Qt::Dense4Pattern), 1), [] {}},
        {"no pen", QPen(Qt::NoPen), [] {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        p.save();
        c.Set();
        EXPECT_FALSE(strokes.AddLines(p, &line, 1, c.Pen));
        p.restore();
    }
    EXPECT_TRUE(strokes.IsEmpty());
    EXPECT_TRUE(strokes.AddLines(p, &line, 1, QPen(Qt::black, 1)));
    EXPECT_FALSE(strokes.IsEmpty());
}

namespace {

// A line of a page: its text in its rectangle, clipped to Clip when that is
// valid (as the report clips a heading to its cell).
struct TLine
{
    QRectF Rect;
    QString Text;
    QRectF Clip;
};

// One page of lines, each drawn as the report draws a cell's line: by the
// painter alone, or by the shaper through the layer (twice: the first time
// a text is learnt). The layer must take every line given a clip.
QString LinesPage(const QString &File, const QFont &Font, const QList<TLine> &Lines, bool Layer, int *Taken = nullptr)
{
    TPDFGlyphLayer layer;
    QByteArray pdf = ReportPdfPage([&](QPainter &painter, QPdfWriter &writer) {
        painter.setFont(Font);
        TLineShaper shaper(Font, &writer);
        if (Layer) {
            shaper.SetGlyphLayer(&layer);
            layer.BeginPage(0, writer);
        }
        for (const auto &[rect, text, clip] : Lines) {
            const int flags = Qt::AlignLeft | Qt::AlignVCenter;
            const QRectF *clipTo = clip.isValid() ? &clip : nullptr;
            if (Layer && (shaper.Draw(painter, rect, flags, text, clipTo) || shaper.Draw(painter, rect, flags, text, clipTo))) {
                if (Taken)
                    ++*Taken;
                continue;
            }
            EXPECT_TRUE(!Layer || !clipTo) << text.toStdString();
            painter.save();
            if (clipTo)
                painter.setClipRect(clip);
            painter.drawText(rect, flags, text);
            painter.restore();
        }
    });
    EXPECT_EQ(layer.IsEmpty(), !Layer);
    return WriteWithUpdate(pdf, layer, File);
}

} // namespace

// A line higher than its rectangle is clipped to it as the painter clips it
// (here half of each line is cut away), and a line given the clip of its
// cell (a heading) to that; a word whose letters the font joins into one
// glyph reads as its letters.
TEST(PDFGlyphLayerTest, LinesAreClippedAndReadAsThePainterDrawsThem)
{
    QTemporaryDir dir;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    const QString clipped = QStringLiteral("Clipped Agpqy office");
    const QString joined = QStringLiteral("office file fluff affine");
    // A line of more glyphs than the layer and the shaper keep room for
    // without asking for more, joined glyphs among them.
    const QString longLine = QStringLiteral("The final figures of the office offer, fifty-five lines in all: "
                                            "affine fluff, official filings and the fjord's ferry schedule.");
    // Every printable ASCII character: among their glyph numbers are bytes
    // a literal string escapes.
    QString ascii;
    for (char16_t c = 0x21; c < 0x7F; ++c)
        ascii += QChar(c);
    const QList<TLine> lines = {
        {QRectF(40.25, 60.5, 300, 8), clipped, {}},
        {QRectF(40.25, 90.5, 300, 4.5), clipped, {}},
        {QRectF(40.25, 120.5, 300, 30), joined, {}},
        {QRectF(40.25, 150.5, 300, 30), joined, {}},
        {QRectF(40.25, 190.5, 720, 30), longLine, {}},
        // Cut to the middle of the line, and after a few letters.
        {QRectF(40.25, 230.5, 200, 30), clipped, QRectF(38.25, 241.5, 204, 7)},
        {QRectF(40.25, 270.5, 300, 30), joined, QRectF(38.25, 270.5, 52, 30)},
        {QRectF(40.25, 310.5, 720, 30), ascii, {}},
    };
    QPdfDocument painter, layer;
    ASSERT_EQ(painter.load(LinesPage(dir.filePath(QStringLiteral("p.pdf")), font, lines, false)), QPdfDocument::Error::None);
    ASSERT_EQ(layer.load(LinesPage(dir.filePath(QStringLiteral("l.pdf")), font, lines, true)), QPdfDocument::Error::None);
    // The lines above the long one, rendered. (QtPdf renders the long line
    // of the two documents apart by a few pixels' edges more than the page's
    // other lines; Poppler renders the whole pages the same but for a few
    // dozen edge pixels. Its text is checked below.)
    const QSize size = (painter.pagePointSize(0) * 200 / 72).toSize();
    const QRect above(0, 0, size.width(), int(185 / 96.0 * 200));
    const TPixels pixels = Compare(painter.render(0, size).copy(above), layer.render(0, size).copy(above));
    EXPECT_GT(pixels.Dark, 2000);
    EXPECT_LE(pixels.Differing, pixels.Dark / 20);
    // The lines clipped to their cells.
    const QRect cells(0, int(225 / 96.0 * 200), size.width(), int(80 / 96.0 * 200));
    const TPixels cut = Compare(painter.render(0, size).copy(cells), layer.render(0, size).copy(cells));
    EXPECT_GT(cut.Dark, 200);
    EXPECT_LE(cut.Differing, cut.Dark / 20);
    const QString text = layer.getAllText(0).text();
    // (A line clipped to its cell reads whole, as the painter's does.)
    EXPECT_EQ(text.count(joined), 3) << text.toStdString();
    EXPECT_TRUE(text.contains(longLine)) << text.toStdString();
    EXPECT_TRUE(text.contains(ascii)) << text.toStdString();
}

// Cyrillic lines (the report's font), Japanese ones (a fallback font) and
// lines of both with Latin are written by the layer from what the shaper
// learnt, one run a font, and look and read as the painter's: the same
// pixels but for a few edges, the same text for poppler, line for line.
TEST(PDFGlyphLayerTest, CyrillicAndJapaneseLinesLookAndReadAsThePaintersOwn)
{
    QTemporaryDir dir;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    const QStringList texts = {
        QStringLiteral("Счёт отчёт встреча договор поставка бюджет"),
        QStringLiteral("会議予定報告見積契約納品請求確認"),
        QStringLiteral("Re: 会議予定 12345 報告 example.jp"),
        QStringLiteral("山田太郎 <s1@example.jp> Иван Петров"),
        QStringLiteral("打合せ、確認（資料）。「報告」ｶﾀｶﾅ ＡＢＣ１２３"),
    };
    QList<TLine> lines;
    for (qsizetype i = 0; i < texts.size(); ++i)
        lines.append({QRectF(40.25, 60.5 + 40 * double(i), 600, 30), texts[i], {}});
    // Learnt from other lines first, taken from what was kept then.
    for (qsizetype i = 0; i < texts.size(); ++i)
        lines.append({QRectF(40.25, 300.5 + 40 * double(i), 600, 30), texts[texts.size() - 1 - i], {}});
    int taken = 0;
    const QString painterFile = LinesPage(dir.filePath(QStringLiteral("p.pdf")), font, lines, false);
    const QString layerFile = LinesPage(dir.filePath(QStringLiteral("l.pdf")), font, lines, true, &taken);
    EXPECT_EQ(taken, lines.size());
    QPdfDocument painter, layer;
    ASSERT_EQ(painter.load(painterFile), QPdfDocument::Error::None);
    ASSERT_EQ(layer.load(layerFile), QPdfDocument::Error::None);
    const QSize size = (painter.pagePointSize(0) * 200 / 72).toSize();
    const TPixels pixels = Compare(painter.render(0, size), layer.render(0, size));
    EXPECT_GT(pixels.Dark, 5000);
    EXPECT_LE(pixels.Differing, pixels.Dark / 20);
    const QString poppler = PopplerText(layerFile, 0);
    EXPECT_EQ(SortedCharacters(poppler), SortedCharacters(PopplerText(painterFile, 0)));
    for (const QString &text : texts)
        EXPECT_EQ(poppler.count(text), 2) << text.toStdString() << "\n" << poppler.toStdString();
}

