/*
 * Checks page headers and footers from settings to pixels: macro expansion, page numbering, the
 * parsing of margin, size and font texts, block placement, painting and saving. A TPageTitle holds
 * a header, a footer and a numeration; text blocks sit in the header and footer by position, and
 * the numeration supplies the running number that their captions show. Several tests feed a list
 * of inputs to one object, so a result can depend on the inputs before it, and the order of cases
 * and calls is part of the expectation.
 */
#include "Formats/Comment/CommentProp.h"
#include "../FormatTestSupport.h"
#include "TestSupport.h"
#include "xDateFormat.h"
#include "xFileUtil.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace PageComment;

namespace {

class TTitleJob : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(TPageTitle *Title READ Title)
public:
    TPageTitle *Title() const { return FTitle.get(); }

private:
    std::unique_ptr<TPageTitle> FTitle = std::make_unique<TPageTitle>();
};

// Expands a text through the header's left block. The caption also stays behind in the header's
// LastCaption, which the macro test compares with the returned one.
QString CaptionOf(TPageTitle &title, const QString &text, const TCommentContext &context)
{
    TCommentBlock *block = title.Header()->EnsureBlock(cpLeft);
    block->SetText(text);
    return title.Header()->Caption(block, context);
}

// Finds the smallest rectangle around the pixels that are not pure white. It grows from a null
// QRect by uniting 1 x 1 rectangles, so an all-white image gives an empty result. Faint
// antialiased edge pixels count as ink too.
QRect InkBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(CommentProp, MacrosFillTheBlocks)
{
    TPageTitle title;
    title.Numeration()->SetLen(4);
    // Until NextPage is called the number is Start - 1. The page 3 in the context below does not
    // affect it.
    title.Numeration()->SetStart(8); // running number 7
    // The index counts from 0 but is shown from 1, so 0 gives "1", "01" and "001" in the cases
    // below.
    title.Numeration()->SetFileIndex(0);
    const TCommentContext context = InitCommentContext(3, 12, QStringLiteral("/mail/in/report.final.eml"));
    const QString year = FormatDateTime(QStringLiteral("yyyy"), Now());
    // A number after the colon sets the digits: 12 becomes "012" with ":3". The file caption loses
    // only its last extension. A macro without a value, such as [received] before a handler is
    // set, expands to nothing.
    struct TCase
    {
        const char *text;
        QString caption;
    } cases[] = {
        {"[page]", QStringLiteral("0007")},
        {"Bates [BATES]", QStringLiteral("Bates 0007")},
        {"[Page Counter] of [Total Pages]", QStringLiteral("0007 of 12")},
        {"[nn]-[n]-[File Index:3]", QStringLiteral("01-1-001")},
        {"[File Name]|[File Path]", QStringLiteral("report.final.eml|/mail/in/report.final.eml")},
        {"[file caption]/[name]", QStringLiteral("report.final/report.final")},
        {"[pages] [page count:3] [count]", QStringLiteral("12 012 12")},
        {"Back to [Contents]", QStringLiteral("Back to Contents")},
        {"[date:yyyy]", year},
        {"[received] x", QStringLiteral(" x")},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(CaptionOf(title, QString::fromLatin1(c.text), context), c.caption) << c.text;
        EXPECT_EQ(title.Header()->LastCaption(), c.caption);
    }
    // Macros the title does not know go to its handler.
    title.OnGetMacro = [](TPageTitle *, TMacro &macro, const QString &file, int page, int count) {
        // The handler gets the bare macro name and the file, page and count of the context, so the
        // page here is 3 and not the running number 7.
        macro.Value = QStringLiteral("%1:%2/%3/%4").arg(macro.Name, ExtractNameAnySlash(file)).arg(page).arg(count);
    };
    EXPECT_EQ(CaptionOf(title, QStringLiteral("[received]"), context), QStringLiteral("received:report.final.eml/3/12"));
    // A running number with fewer digits than Len, and one with more.
    title.Numeration()->SetStart(0);
    // Start 0 makes the number -1. The sign stands before the four digits and is not counted in
    // Len.
    EXPECT_EQ(CaptionOf(title, QStringLiteral("[page]"), context), QStringLiteral("-0001"));
    title.Numeration()->SetStart(123457);
    EXPECT_EQ(CaptionOf(title, QStringLiteral("[page]"), context), QStringLiteral("123456"));
    // The macro "nn" pads single digits only.
    title.Numeration()->SetFileIndex(11);
    EXPECT_EQ(CaptionOf(title, QStringLiteral("[nn]"), context), QStringLiteral("12"));
}

TEST(CommentProp, NumberingRunsOnAndCarriesIntoTheNextRun)
{
    TPageTitle title;
    TPageNumeration *numbers = title.Numeration();
    EXPECT_EQ(numbers->TotalPages(), 0);
    numbers->SetStart(10);
    numbers->NextPage(1);
    // The number follows the page passed in, not the count of calls: with Start 10, page 1 is 10
    // and page 3 is 12.
    numbers->NextPage(3);
    EXPECT_EQ(numbers->TotalPages(), 12);
    numbers->SetContinuePrevDoc(true);
    // Page 1 of the next document now goes on from 12 to 13 instead of returning to Start.
    numbers->NextPage(1);
    EXPECT_EQ(numbers->TotalPages(), 13);

    // Setting Start begins a new run even while ContinuePrevDoc is on, so twelve pages end at 12
    // and not at 25.
    numbers->SetStart(1);
    for (int page = 1; page <= 12; ++page)
        numbers->NextPage(page);
    ASSERT_EQ(numbers->TotalPages(), 12);
    // The call leaves Start one past the last number, 12 + 1 = 13. Its result follows
    // ContinuePrevSession: false while that is off, true once it is on.
    EXPECT_FALSE(title.SaveAfterConvert());
    EXPECT_EQ(numbers->Start(), 13);
    numbers->SetContinuePrevSession(true);
    EXPECT_TRUE(title.SaveAfterConvert());
    numbers->SetLen(0);
    EXPECT_EQ(numbers->Len(), 1);
}

TEST(CommentProp, MarginAndSizeTexts)
{
    TCommentProperties header;
    EXPECT_EQ(header.MarginsStr(), QStringLiteral("0.2x0.2"));
    // The cases build on each other: a part that is missing or unreadable keeps its value from the
    // case before. A lone number goes to Y, so "0.3" leaves X at 0.5. A comma is no decimal sign
    // here: "0,4x1" keeps X at 1.25 and sets Y to 1.
    struct TMargins
    {
        const char *text;
        double x, y;
    } margins[] = {
        {"0.5x", 0.5, 0.2}, {"x0.7", 0.5, 0.7}, {"0.3", 0.5, 0.3}, {" 1.25 x 2.5 ", 1.25, 2.5}, {"ax3", 1.25, 3},
        {"0,4x1", 1.25, 1},
    };
    for (const TMargins &c : margins) {
        header.SetMarginsStr(QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(header.Margins.X, c.x) << c.text;
        EXPECT_DOUBLE_EQ(header.Margins.Y, c.y) << c.text;
    }

    TCommentImage image;
    EXPECT_EQ(image.SizeStr(), QStringLiteral("0,0"));
    // Unreadable parts are kept here too, but a lone number goes to cx: "7" gives 7 and 1.
    // Brackets are dropped, and a comma, a semicolon or an x parts the numbers.
    struct TPair
    {
        const char *text;
        double cx, cy;
    } sizes[] = {
        {"(1.5; 2)", 1.5, 2}, {"3x4", 3, 4}, {"[.5,1]", 0.5, 1}, {"abc", 0.5, 1}, {"7", 7, 1}, {"2.125;", 2.125, 1},
    };
    for (const TPair &c : sizes) {
        image.SetSizeStr(QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(image.Size.cx, c.cx) << c.text;
        EXPECT_DOUBLE_EQ(image.Size.cy, c.cy) << c.text;
    }
    EXPECT_EQ(image.SizeStr(), QStringLiteral("2.125,1"));
    image.SetMarginsStr(QStringLiteral("0.1;0.3"));
    EXPECT_EQ(image.MarginsStr(), QStringLiteral("0.1,0.3"));

    TCommentBlock block(&header);
    EXPECT_EQ(block.MarginStr(), QStringLiteral("0.2"));
    // A single margin needs no separator, so here the comma is read as the decimal sign. Text that
    // is no number changes nothing.
    block.SetMarginStr(QStringLiteral("0,35"));
    EXPECT_DOUBLE_EQ(block.Margin(), 0.35);
    block.SetMarginStr(QStringLiteral("wide"));
    EXPECT_DOUBLE_EQ(block.Margin(), 0.35);
}

TEST(CommentProp, FontsKnowWhetherTheUserChoseThem)
{
    TFontProperties font;
    EXPECT_EQ(font.FontCmd(), QStringLiteral("[Tahoma,10,black]"));
    // Setting the default name and size again does not mark the font as chosen; a different colour
    // does.
    font.SetName(QStringLiteral("Tahoma"));
    font.SetSize(10);
    EXPECT_FALSE(font.IsSetup());
    font.SetColor(0x0000FF);
    EXPECT_TRUE(font.IsSetup());
    font.SetFontCmd(QString());
    EXPECT_FALSE(font.IsSetup());
    // The closing bracket may be missing. "big" is no size, so 10 stays, and #00FF00 comes back
    // under its name, lime.
    font.SetFontCmd(QStringLiteral("[Arial,big,#00FF00"));
    EXPECT_TRUE(font.IsSetup());
    EXPECT_EQ(font.FontCmd(), QStringLiteral("[Arial,10,lime]"));
    // Cleared first, so that the embedding calls alone decide the mark: false leaves it off, true
    // sets it.
    font.SetIsSetup(false);
    font.SetPDFEmbeddingCmd(false);
    EXPECT_FALSE(font.IsSetup());
    font.SetPDFEmbeddingCmd(true);
    EXPECT_TRUE(font.PDFEmbedding());
    EXPECT_TRUE(font.IsSetup());

    TFontObject object(QStringLiteral("Verdana"), 14, 0x112233, TFontObject::fsItalic);
    font.Assign(object);
    TFontObject back(QStringLiteral("x"), 1);
    font.AssignTo(back);
    EXPECT_EQ(back.CommandText(), object.CommandText());
    // The command text holds only name, size and colour, so the style needs its own check.
    EXPECT_EQ(back.Style(), TFontObject::TFontStyles(TFontObject::fsItalic));
}

TEST(CommentProp, BlocksOfTheCommandLineAndOnThePage)
{
    TPageTitle title;
    TCommentProperties *header = title.Header();
    EXPECT_EQ(header->Text(cpCenter), nullptr);
    // Reading CmdPosition creates the centre block, so the null check has to come before it.
    EXPECT_EQ(header->CmdPosition(), cpCenter);
    ASSERT_NE(header->Text(cpCenter), nullptr); // made on demand
    header->SetCmdText(QStringLiteral("centre"));
    header->EnsureBlock(cpRight)->SetText(QStringLiteral("right"));
    // This is a move, not a swap: the command line's block replaces the one on the right, whose
    // text is lost, and the centre is left empty.
    header->SetCmdPosition(cpRight);
    EXPECT_EQ(header->Text(cpCenter), nullptr);
    EXPECT_EQ(header->Text(cpRight)->Text(), QStringLiteral("centre"));
    EXPECT_EQ(header->CmdText(), QStringLiteral("centre"));
    EXPECT_EQ(header->CmdFont(), header->Text(cpRight)->Font());

    // Moving a block to another place swaps it with the block there, also
    // between header and footer.
    TCommentBlock *moving = header->Text(cpRight);
    TCommentBlock *other = title.Footer()->EnsureBlock(cpLeft);
    EXPECT_EQ(moving->PagePosition(), cppTopRight);
    // The two blocks trade owner and position but remain the same objects, so the pointers taken
    // above stay usable.
    moving->SetPagePosition(cppBottomLeft);
    EXPECT_EQ(title.Footer()->Text(cpLeft), moving);
    EXPECT_EQ(moving->Owner(), title.Footer());
    EXPECT_EQ(moving->PagePosition(), cppBottomLeft);
    EXPECT_EQ(header->Text(cpRight), other);
    EXPECT_EQ(other->PagePosition(), cppTopRight);
    // With no block at the target there is nothing to trade, and the old place becomes empty.
    moving->SetPagePosition(cppBottomCenter);
    EXPECT_EQ(title.Footer()->Text(cpLeft), nullptr);
    EXPECT_EQ(moving->Position(), cpCenter);

    TCommentProperties stranger;
    // The block names stranger as its owner, but stranger does not hold it at a position, so
    // Position has nothing to return and throws.
    TCommentBlock loose(&stranger);
    EXPECT_THROW(loose.Position(), Exception);
}

TEST(CommentProp, FindByKindAndWhatShows)
{
    TPageTitle title;
    EXPECT_FALSE(title.IsComment());
    title.Footer()->EnsureBlock(cpRight)->SetKind(cbkBatesNumber);
    title.Footer()->Text(cpRight)->SetText(QStringLiteral("[bates]"));
    EXPECT_EQ(title.FindByKind(cbkBatesNumber), title.Footer()->Text(cpRight));
    // No block of the kind: the first empty one takes it.
    TCommentBlock *counter = title.FindByKind(cbkPageCounter);
    EXPECT_EQ(counter, title.Header()->Text(cpLeft));
    EXPECT_EQ(counter->Kind(), cbkPageCounter);
    // Fills the positions with text, so that no empty block is left for FindByKind to take over.
    // Returning true goes on to the next position.
    title.EnumComments([](TCommentProperties &comment, TCommentPosition position) {
        comment.EnsureBlock(position)->SetText(QStringLiteral("x"));
        return true;
    });
    title.Footer()->Text(cpRight)->SetKind(cbkTextWatermark);
    EXPECT_EQ(title.FindByKind(cbkImage), nullptr);
    int visited = 0;
    title.EnumComments([&visited](TCommentProperties &, TCommentPosition) { return ++visited < 4; });
    EXPECT_EQ(visited, 4);

    EXPECT_TRUE(title.IsComment());
    // Hiding outweighs content: the header has texts, yet IsComment is false for it.
    title.Header()->SetVisibleOFF(true);
    EXPECT_FALSE(title.Header()->Visible());
    EXPECT_TRUE(title.Header()->VisibleOFFWritten());
    EXPECT_FALSE(title.Header()->IsComment());
    title.Header()->Text(cpLeft)->SetText(QStringLiteral("[page]"));
    title.Footer()->Text(cpLeft)->SetText(QStringLiteral("Footer [page]"));
    title.Footer()->Caption(title.Footer()->Text(cpLeft), InitCommentContext(1, 1, QString()));
    // The number is 0 because NextPage has not been called, although the context says page 1. The
    // hidden header adds no line.
    EXPECT_EQ(title.Log(), QStringLiteral("\r\n\tFooter: Footer 0"));

    TTitleJob job;
    // From searches the properties of the object it is given, so a title passed in does not find
    // itself.
    EXPECT_EQ(TPageTitle::From(&job), job.Title());
    EXPECT_EQ(TPageTitle::From(&title), nullptr);
    EXPECT_FALSE(job.IsCmdKeyVisible(QStringLiteral("Title.Header.CmdText")));
    job.Title()->Header()->SetCmdText(QStringLiteral("Draft"));
    EXPECT_TRUE(job.IsCmdKeyVisible(QStringLiteral("Title.Header.CmdText")));
    EXPECT_FALSE(job.IsCmdKeyVisible(QStringLiteral("Title.Header.Image.FileName")));

    const QStringList suggestions = title.MacroList().split(QStringLiteral("\r\n"));
    EXPECT_EQ(suggestions.size(), 12);
    EXPECT_TRUE(suggestions.contains(QStringLiteral("[File Name] ")));
}

TEST(CommentProp, PaintToPlacesHeaderAndFooterBlocks)
{
    TPageTitle title;
    title.Header()->SetMargins(0.2, 0.3);
    title.Footer()->SetMargins(0.2, 0.3);
    title.Header()->EnsureBlock(cpLeft)->SetText(QStringLiteral("HHH"));
    title.Footer()->EnsureBlock(cpRight)->SetText(QStringLiteral("HHH [page]"));
    title.Footer()->EnsureBlock(cpCenter)->SetText(QStringLiteral("HH"));
    // Colours keep red in the low byte, so 0x0000FF paints red, which the pixel search below
    // relies on.
    title.Footer()->Text(cpCenter)->Font()->SetColor(0x0000FF);
    // 100 pixels per inch: the margins are 20 and 30 pixels.
    const int resolution = 100;
    const QRect page(0, 0, 400, 300);
    QImage top(400, 300, QImage::Format_RGB32);
    top.fill(Qt::white);
    QImage bottom = top;
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&top);
        title.Header()->PaintTo(painter, resolution, true, InitCommentContext(1, 1, QString()), page);
    }
    {
        QPainter painter(&bottom);
        title.Footer()->PaintTo(painter, resolution, false, InitCommentContext(1, 1, QString()), page);
    }
    const QRect head = InkBox(top);
    ASSERT_FALSE(head.isEmpty());
    EXPECT_NEAR(head.left(), 20, 3);
    EXPECT_GE(head.top(), 30);
    EXPECT_LE(head.top(), 40);
    // 10 points at 100 pixels per inch are about 14 pixels.
    EXPECT_NEAR(head.height(), 10, 3);

    const QRect foot = InkBox(bottom);
    ASSERT_FALSE(foot.isEmpty());
    // Page edges less the margins: 400 - 20 = 380 and 300 - 30 = 270. The box also covers the
    // centre block, but its right edge comes from the right block.
    EXPECT_NEAR(foot.right(), 380, 3);
    EXPECT_LE(foot.bottom(), 270);
    EXPECT_GE(foot.bottom(), 260);
    // The centre block in its own colour, about the middle of the page.
    QRect red;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            if (qRed(bottom.pixel(x, y)) > 200 && qGreen(bottom.pixel(x, y)) < 60)
                red |= QRect(x, y, 1, 1);
    ASSERT_FALSE(red.isEmpty());
    EXPECT_NEAR(red.center().x(), 200, 3);

    // Nothing shows: nothing is drawn.
    title.Header()->SetVisible(false);
    QImage none(400, 300, QImage::Format_RGB32);
    none.fill(Qt::white);
    QPainter painter(&none);
    title.Header()->PaintTo(painter, resolution, true, InitCommentContext(1, 1, QString()), page);
    painter.end();
    EXPECT_TRUE(InkBox(none).isEmpty());
}

TEST(CommentProp, RoundTripKeepsValuesAsSet)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    TTitleJob job;
    TPageTitle *title = job.Title();
    title->Header()->SetVisibleOFF(true);
    title->Header()->SetTextOptions({});
    title->Header()->SetMarginsStr(QStringLiteral("0.35x0.1"));
    TCommentImage *image = title->Footer()->Image();
    image->SetFileName(picture);
    image->SetSizeStr(QStringLiteral("1.5;0.75"));
    image->SetMarginsStr(QStringLiteral("0.3,0.2"));
    image->SetPosition(cpRight);
    image->SetEnabled(false);
    title->Numeration()->SetStart(5);
    title->Numeration()->SetLen(4);
    title->Numeration()->SetContinuePrevDoc(true);
    title->Numeration()->SetContinuePrevSession(true);
    title->Numeration()->SetFileIndex(9);

    TTitleJob back;
    const QByteArray text = RoundTripThroughSettings(job, back, dir.filePath(QStringLiteral("desktop.xml")));
    // Margins read back as they were written, without the digits of a
    // rounding error.
    EXPECT_TRUE(text.contains("\"0.35x0.1\""));
    EXPECT_TRUE(text.contains("\"0.2x0.2\""));
    EXPECT_FALSE(text.contains("0.2000"));
    // The file index is not saved, so back still has 0 at the end although job was given 9.
    EXPECT_FALSE(text.contains("FileIndex"));
    EXPECT_FALSE(text.contains("CmdPosition"));
    EXPECT_EQ(SavedDiff(SavedValues(back), SavedValues(job)), "");
    // The saved values must differ from the defaults, or the equality above would also hold if
    // nothing had been loaded.
    EXPECT_NE(SavedValues(back), SavedValues(TTitleJob()));
    EXPECT_FALSE(back.Title()->Header()->Visible());
    EXPECT_DOUBLE_EQ(back.Title()->Footer()->Image()->Size.cx, 1.5);
    // Start 5 was loaded, and before the first page the total is 5 - 1 = 4.
    EXPECT_EQ(back.Title()->Numeration()->TotalPages(), 4);
    EXPECT_EQ(back.Title()->Numeration()->FileIndex(), 0);

    TTitleJob copy;
    copy.Assign(job);
    EXPECT_EQ(SavedDiff(SavedValues(copy), SavedValues(job)), "");
}

#include "CommentProp_test.moc"
