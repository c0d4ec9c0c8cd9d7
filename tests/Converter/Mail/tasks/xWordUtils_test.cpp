/*
 * Runs real conversions through the office program and checks the results by their content. It
 * goes from a single conversion to DOCX, DOC and PDF, through cancelling before and during the
 * run, to telling whole output files from ones cut short. Every test but the first needs soffice.
 * Each works in its own temporary folder, and the cancel test also compares the system's temporary
 * folder before and after.
 */
#include "tasks/xRichUtils.h"
#include "tasks/xWordUtils.h"
#include "OutputPackage.h"
#include "OutsideTools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

QByteArray ReadAllWordUtils(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAllWordUtils(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(WordUtils, XhtmlIsRefused)
{
    QString error;
    // The target's extension decides, whatever its case.
    EXPECT_FALSE(WordConvertFile(QStringLiteral("/nonexistent.rtf"), QStringLiteral("/tmp/x.XHTML"), &error));
}

TEST(WordUtils, ConvertsRtfToDocxAndDoc)
{
    REQUIRE_TOOL("soffice");
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("letter"));
    WriteAllWordUtils(name, "{\\rtf1\\ansi Hello from RTF\\par}");
    QString error;
    // Converts in place: the name has no extension and stays the same while the content changes
    // from RTF to DOCX.
    ASSERT_TRUE(ConvertRTFFileToDocx(name, false, true, &error)) << qPrintable(error);
    EXPECT_TRUE(ReadAllWordUtils(name).startsWith("PK")); // a DOCX is a ZIP package
    EXPECT_FALSE(QFile::exists(name + QStringLiteral(".rtf")));

    const QString rtf = dir.filePath(QStringLiteral("b.rtf"));
    WriteAllWordUtils(rtf, "{\\rtf1\\ansi Old format\\par}");
    ASSERT_TRUE(WordConvertFile(rtf, dir.filePath(QStringLiteral("b.doc")), &error)) << qPrintable(error);
    // Looks at the first bytes, since the extension alone would not show that the old format was
    // written.
    EXPECT_TRUE(ReadAllWordUtils(dir.filePath(QStringLiteral("b.doc"))).startsWith("\xD0\xCF\x11\xE0"));
}

TEST(WordUtils, ConvertsToPdfAndCanBeCancelled)
{
    REQUIRE_TOOL("soffice");
    QTemporaryDir dir;
    const QString rtf = dir.filePath(QStringLiteral("note.rtf"));
    WriteAllWordUtils(rtf, "{\\rtf1\\ansi A note\\par}");
    const QString pdf = dir.filePath(QStringLiteral("note.pdf"));
    QString error;
    ASSERT_TRUE(OfficeConvertTo(rtf, pdf, QStringLiteral("pdf"), QStringLiteral("pdf"), &error)) << qPrintable(error);
    EXPECT_TRUE(ReadAllWordUtils(pdf).startsWith("%PDF-"));

    // A cancel that is already set ends the conversion without an output.
    const std::atomic_bool cancel{true};
    const QString none = dir.filePath(QStringLiteral("none.pdf"));
    EXPECT_FALSE(OfficeConvertTo(rtf, none, QStringLiteral("pdf"), QStringLiteral("pdf"), &error, &cancel));
    EXPECT_TRUE(error.contains(QStringLiteral("cancelled")));
    EXPECT_FALSE(QFile::exists(none));
}

// A conversion cancelled while the office program runs leaves nothing of
// ours in the temporary folder: no profile, no input copy, no process
// writing there afterwards.
TEST(WordUtils, ACancelledConversionLeavesNothingBehind)
{
    REQUIRE_TOOL("soffice");
    QTemporaryDir dir;
    const QString rtf = dir.filePath(QStringLiteral("long.rtf"));
    WriteAllWordUtils(rtf, "{\\rtf1\\ansi A note\\par}");
    const QDir temp(QDir::tempPath());
    // Taken after dir was created, because dir itself lies in the temporary folder and has to be
    // in both lists. Hidden entries are included so that a hidden leftover would show as well.
    const QStringList before = temp.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    std::atomic_bool cancel{false};
    QString error;
    std::thread canceller([&] {
        // Gives the office program time to start, so that the cancel meets a running process and
        // not one still to be launched.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        cancel = true;
    });
    const bool ok = OfficeConvertTo(rtf, dir.filePath(QStringLiteral("long.pdf")), QStringLiteral("pdf"),
                                    QStringLiteral("pdf"), &error, &cancel);
    // Comes before any way out of the test: destroying a thread that is not joined ends the
    // program, and the lambda uses locals of this function.
    canceller.join();
    // A fast machine may finish within the 700 ms. Nothing was cancelled then, so the test has
    // nothing to say.
    if (ok)
        GTEST_SKIP() << "the conversion ended before the cancel";
    // Anything still running would write its profile again meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(temp.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

// What LibreOffice writes counts only when it is whole to its end: its own
// results of every kind this program asks for are complete, the same files
// cut short (as a disk that filled up leaves them) are not.
TEST(WordUtils, OnlyWholeResultsOfTheOfficeProgramCount)
{
    REQUIRE_TOOL("soffice");
    QTemporaryDir dir;
    QByteArray text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 ";
    // Each line carries another number (0, 7919, 15838 and so on), so the text is not one line
    // repeated.
    for (int i = 0; i < 400; ++i)
        text += "Line " + QByteArray::number(i * 7919) + " of the {\\b letter}\\par\n";
    text += "}";
    const QString rtf = dir.filePath(QStringLiteral("letter.rtf"));
    WriteAllWordUtils(rtf, text);
    const struct
    {
        const char *Ext;
        // The form soffice takes after --convert-to: an extension, optionally followed by a colon
        // and the name of the export filter.
        const char *Filter;
    } kinds[] = {{"docx", "docx:MS Word 2007 XML"}, {"doc", "doc:MS Word 97"}, {"pdf", "pdf"},
                 {"rtf", "rtf:Rich Text Format"}, {"fodt", "fodt"}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.Ext);
        const QString ext = QLatin1String(kind.Ext);
        const QString out = dir.filePath(QStringLiteral("out.") + ext);
        QString error;
        // A failed conversion ends the whole test, as there would be no file to cut.
        ASSERT_TRUE(OfficeConvertTo(rtf, out, QLatin1String(kind.Filter), ext, &error)) << qPrintable(error);
        QString why;
        EXPECT_TRUE(DocumentFileComplete(out, ext, why)) << qPrintable(why);
        const QByteArray whole = ReadAllWordUtils(out);
        // Two kinds of damage: half the file missing, and just the last 16 bytes. For a file of
        // 40000 bytes the cuts are at 20000 and 39984. The second has a good start and nearly all
        // the content, so it is caught only by a check of the end.
        for (const qsizetype cut : {whole.size() / 2, whole.size() - 16}) {
            const QString part = dir.filePath(QStringLiteral("cut.") + ext);
            WriteAllWordUtils(part, whole.left(cut));
            EXPECT_FALSE(DocumentFileComplete(part, ext, why)) << cut << " of " << whole.size();
            // A refusal must come with a reason for the user's error message.
            EXPECT_FALSE(why.isEmpty());
        }
    }
}
