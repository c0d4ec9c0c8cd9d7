/*
 * Checks the static helpers that deal with mail attachments: which file types go to which output
 * format, conversion from one device to another, the command-line text made from the properties,
 * and the cleaning of entry names. The tests share no state. The conversion test reuses one error
 * string and one output buffer over several failing calls.
 */
#include "ConvAttachDoc.h"
#include "cmProp.h"

#include <QBuffer>
#include <gtest/gtest.h>

TEST(ConvAttachDocTest, CanConvertComparesWholeExtensions)
{
    struct TRow
    {
        const char *Name;
        TOutputFormat Format;
        bool Can;
    };
    // x.f and x.df are endings of pdf, so matching by tail would wrongly accept them. The answer
    // depends on the format too: sheet.xlsx goes to JPEG but not to EMF.
    const std::vector<TRow> rows = {
        {"report.PDF", eofTIFF, true},   {"report.pdf", eofXLS, false}, {"noext", eofPDF, false},
        {"x.f", eofPDF, false},          {"x.df", eofPDF, false},       {"x.", eofPDF, false},
        {"sheet.xlsx", eofEMF, false},   {"sheet.xlsx", eofJPEG, true}, {"data.json", eofPDF, true},
        {"data.json", eofHTML, false},   {"plan.mpp", eofEMF, true},    {"a.tar.gz", eofPDF, false},
    };
    for (const TRow &row : rows)
        EXPECT_EQ(TEmbeddedConverters::CanConvert(QString::fromLatin1(row.Name), row.Format), row.Can) << row.Name;
}

TEST(ConvAttachDocTest, EveryKindAnswersCannotConvert)
{
    QBuffer in, out;
    in.setData("%PDF-1.4");
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    QString error;
    EXPECT_FALSE(TEmbeddedConverters::Convert("a.pdf", in, error, eofPDF, nullptr, out));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(TEmbeddedConverters::Convert("a.xyz", in, error, eofPDF, nullptr, out));
    EXPECT_EQ(error, QStringLiteral("File format not supported"));
    // Same name but no bytes: the empty input is reported ahead of the unknown format.
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    EXPECT_FALSE(TEmbeddedConverters::Convert("a.xyz", empty, error, eofPDF, nullptr, out));
    EXPECT_EQ(error, QStringLiteral("The file a.xyz can't be processed, its original file size is 0kb."));
    EXPECT_EQ(out.size(), 0);
}

TEST(ConvAttachDocTest, Params)
{
    TCustomProperties props;
    EXPECT_EQ(TEmbeddedConverters::Params(&props, eofXLS), QString());
    EXPECT_EQ(TEmbeddedConverters::Params(&props, eofTIFF), QStringLiteral("-c TIFF"));
    props.SetLogFileName(QStringLiteral("/tmp/job.log"));
    props.SetLogVerbosity(TCustomProperties::lvDetail);
    // The log options start with a blank even when no format option stands before them.
    EXPECT_EQ(TEmbeddedConverters::Params(&props, eofXLS),
              QStringLiteral(" -logmode a -log \"/tmp/job.log\" -verbosity detail"));
}

TEST(ConvAttachDocTest, EntryNamesBecomeOneSafeComponent)
{
    // Both kinds of slash split the path and the last piece is kept, so dir/ gives an empty name.
    // C:x.txt has no slash, so its colon is replaced instead, giving C_x.txt.
    const std::vector<std::pair<const char *, const char *>> rows = {
        {"..\\..\\secret.txt", "secret.txt"}, {"../../etc/passwd", "passwd"}, {"/abs/file.txt", "file.txt"},
        {"C:\\dir\\x.txt", "x.txt"},          {"C:x.txt", "C_x.txt"},         {"..", "__"},
        {"dir/", ""},                         {"a\tb.txt", "a_b.txt"},
    };
    for (const auto &[in, expected] : rows)
        EXPECT_EQ(TAttachUnpackHelper::EntryFileName(QString::fromLatin1(in)), QString::fromLatin1(expected)) << in;
}
