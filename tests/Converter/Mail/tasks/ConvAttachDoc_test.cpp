/*
 * Checks the static helpers of TEmbeddedConverters and TAttachUnpackHelper: which files may be
 * converted by extension and output format, how Convert refuses, which parameters the job's
 * properties turn into, and how entry names become file names. The PDF-to-TIFF routine is
 * process-wide state, so the test that sets it also puts it back to null. The tests need no
 * fixture files: Convert is given in-memory buffers.
 */
#include "tasks/ConvAttachDoc.h"
#include "cmProp.h"

#include <QBuffer>
#include <gtest/gtest.h>

TEST(ConvAttachDocTest, CanConvertComparesWholeExtensions)
{
    // Documents LibreOffice reads, into PDF (TIFF only once a PDF-to-TIFF
    // routine is set); nothing else.
    TEmbeddedConverters::SetPdfToTiff(nullptr);
    struct TRow
    {
        const char *Name;
        TOutputFormat Format;
        bool Can;
    };
    // The part after the last dot decides, in either case: "report.DOCX" passes, "x.docx.exe" is
    // judged as "exe", and "docx" without a dot has no extension.
    const std::vector<TRow> rows = {
        {"report.DOCX", eofPDF, true},   {"notes.odt", eofPDF, true},    {"sheet.xlsx", eofPDF, true},
        {"slides.pptx", eofPDF, true},   {"letter.rtf", eofPDF, true},   {"sheet.xlsx", eofTIFF, false},
        {"sheet.xlsx", eofJPEG, false},  {"report.pdf", eofPDF, false},  {"noext", eofPDF, false},
        {"x.docx.exe", eofPDF, false},   {"x.", eofPDF, false},          {"page.htm", eofPDF, false},
        {"a.tar.gz", eofPDF, false},     {"docx", eofPDF, false},        {"list.CSV", eofPDF, true},
        {"table.tsv", eofPDF, true},
    };
    for (const TRow &row : rows)
        EXPECT_EQ(TEmbeddedConverters::CanConvert(QString::fromLatin1(row.Name), row.Format), row.Can) << row.Name;
    // The stub would fail if it ran; CanConvert turns true for TIFF merely because a routine is
    // set.
    TEmbeddedConverters::SetPdfToTiff([](const QString &, const QString &, int, QString &) { return false; });
    EXPECT_TRUE(TEmbeddedConverters::CanConvert(QStringLiteral("sheet.xlsx"), eofTIFF));
    // Left set, the routine would let later tests in the process see TIFF as possible.
    TEmbeddedConverters::SetPdfToTiff(nullptr);
}

TEST(ConvAttachDocTest, KindsWithoutAConverterAndEmptyFilesWriteNothing)
{
    QBuffer in, out;
    in.setData("%PDF-1.4");
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    QString error;
    EXPECT_FALSE(TEmbeddedConverters::Convert("a.pdf", in, error, eofPDF, nullptr, out));
    EXPECT_EQ(error, QStringLiteral("File format not supported"));
    EXPECT_FALSE(TEmbeddedConverters::Convert("a.xyz", in, error, eofPDF, nullptr, out));
    EXPECT_EQ(error, QStringLiteral("File format not supported"));
    // The extension is a supported one here, so the refusal comes from the size alone.
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    EXPECT_FALSE(TEmbeddedConverters::Convert("a.docx", empty, error, eofPDF, nullptr, out));
    EXPECT_EQ(error, QStringLiteral("The file a.docx can't be processed, its original file size is 0kb."));
    // The three calls share one output buffer, so a single size check covers them.
    EXPECT_EQ(out.size(), 0);
}

TEST(ConvAttachDocTest, Params)
{
    TCustomProperties props;
    EXPECT_EQ(TEmbeddedConverters::Params(&props, eofXLS), QString());
    EXPECT_EQ(TEmbeddedConverters::Params(&props, eofTIFF), QStringLiteral("-c TIFF"));
    props.SetLogFileName(QStringLiteral("/tmp/job.log"));
    props.SetLogVerbosity(TCustomProperties::lvDetail);
    // The log part brings its own leading blank, which stays even when no "-c" comes before it.
    EXPECT_EQ(TEmbeddedConverters::Params(&props, eofXLS),
              QStringLiteral(" -logmode a -log \"/tmp/job.log\" -verbosity detail"));
}

TEST(ConvAttachDocTest, EntryNamesBecomeOneSafeComponent)
{
    // Both kinds of slash cut the path; what is left has a colon or control character replaced by
    // "_". ".." turns into "__", and "dir/" gives an empty name.
    const std::vector<std::pair<const char *, const char *>> rows = {
        {"..\\..\\secret.txt", "secret.txt"}, {"../../etc/passwd", "passwd"}, {"/abs/file.txt", "file.txt"},
        {"C:\\dir\\x.txt", "x.txt"},          {"C:x.txt", "C_x.txt"},         {"..", "__"},
        {"dir/", ""},                         {"a\tb.txt", "a_b.txt"},
    };
    for (const auto &[in, expected] : rows)
        EXPECT_EQ(TAttachUnpackHelper::EntryFileName(QString::fromLatin1(in)), QString::fromLatin1(expected)) << in;
}
