/*
 * Checks reading a TIFF page by page and copying its pages into another file, including that each
 * opens the source once however many pages it has. Numbered pages carry their index in colour and
 * resolution, so a page that is lost, repeated or out of order shows up. A counter on the source
 * file gives the number of opens where it is available.
 */
#include "FileOpenCounter.h"
#include "TIFFPages.h"
#include "TIFFWriter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Page I of a file written by WriteNumberedPages: its red value is I.
QColor PageColor(int I)
{
    return QColor(I, 255 - I, 40);
}

void WriteNumberedPages(const QString &Name, int Pages)
{
    TTIFFFileWriter writer(Name);
    for (int i = 0; i < Pages; ++i) {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(PageColor(i));
        image.setDotsPerMeterX(3780 + i); // the resolution travels with each page
        image.setDotsPerMeterY(3780 + i);
        AddTIFFPage(writer, image);
    }
    writer.Commit();
}

constexpr int ManyPages = 60;

class TIFFPages : public ::testing::Test
{
protected:
    QString Path(const QString &Name) const { return dir.path() + u'/' + Name; }
    QTemporaryDir dir;
};

} // namespace

TEST_F(TIFFPages, ReaderGivesEveryPageInOrderFromOneOpen)
{
    const QString file = Path(QStringLiteral("many.tif"));
    WriteNumberedPages(file, ManyPages);
    // Created after the file is written, so the opens made by writing are not counted.
    TFileOpenCounter opens(file);
    {
        TTIFFPageReader reader(file);
        ASSERT_EQ(reader.PageCount(), ManyPages);
        for (int i = 0; i < ManyPages; ++i) {
            const QImage page = reader.Next();
            ASSERT_FALSE(page.isNull()) << i;
            EXPECT_EQ(page.pixelColor(3, 3), PageColor(i)) << i;
            // Compared in whole dots per inch, which absorbs rounding between metres and inches:
            // page 0 has 3780 per metre, about 96, and page 59 has 3839, about 98.
            EXPECT_EQ(qRound(page.dotsPerMeterX() * 0.0254), qRound((3780 + i) * 0.0254)) << i;
        }
        EXPECT_TRUE(reader.Next().isNull()); // past the last page
    }
    // Without a working counter the page checks above still count; just the number of opens goes
    // unchecked.
    if (!opens.Available())
        return;
    EXPECT_EQ(opens.Opens(), 1);
    // Reading single pages opens the file each time, and the counter sees it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadTIFFPage(file, ManyPages - 1 - i).pixelColor(3, 3), PageColor(ManyPages - 1 - i));
    // The count adds up: one open by the reader and three by the single reads.
    EXPECT_EQ(opens.Opens(), 4);
}

TEST_F(TIFFPages, AddingAllPagesOpensTheSourceOnce)
{
    const QString source = Path(QStringLiteral("many.tif"));
    const QString copy = Path(QStringLiteral("copy.tif"));
    WriteNumberedPages(source, ManyPages);
    TFileOpenCounter opens(source);
    {
        // The block ends the writer before the copy is opened for reading.
        TTIFFFileWriter writer(copy);
        AddTIFFPages(writer, source);
        writer.Commit();
    }
    if (opens.Available()) {
        EXPECT_EQ(opens.Opens(), 1);
    }
    TTIFFPageReader reader(copy);
    ASSERT_EQ(reader.PageCount(), ManyPages);
    for (int i = 0; i < ManyPages; ++i)
        EXPECT_EQ(reader.Next().pixelColor(3, 3), PageColor(i)) << i;
}

TEST_F(TIFFPages, FilesThatAreNoTiffAreRefused)
{
    const QString text = Path(QStringLiteral("text.tif"));
    {
        // Leaving the block closes the file, so its bytes are on disk before the reader opens it.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("II*\0 not really a picture");
    }
    for (const QString &name : {text, Path(QStringLiteral("missing.tif"))}) {
        TTIFFPageReader reader(name);
        // -1 tells an unreadable file from one with zero pages, and the constructor does not throw
        // for it.
        EXPECT_EQ(reader.PageCount(), -1) << name.toStdString();
        EXPECT_TRUE(reader.Next().isNull());
        EXPECT_EQ(TIFFPageCount(name), -1);
        TTIFFFileWriter writer(Path(QStringLiteral("out.tif")));
        EXPECT_THROW(AddTIFFPages(writer, name), ETIFFWriteError);
    }
}
