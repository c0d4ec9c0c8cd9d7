/*
 * Checks CombineRTFFiles, which joins part files into one DOCX or RTF in the given order, with a
 * name line before each part, and IsZipFile, which looks at a file's leading bytes. Inputs are
 * written as small RTF files or, through WriteDocx and WriteZip, as a minimal DOCX. For a DOCX
 * result, ZipEntry pulls out word/document.xml and DocxParagraphs turns it into plain lines that
 * can be compared; an RTF result is searched directly. The three trailing flags are all on in one
 * joining test and all off in the other, which then expects neither page breaks nor contents.
 */
#include "DocCombine.h"
#include "OutsideTools.h"

#include "FileList.h"
#include "TestSupport.h"
#include "tasks/xWordUtils.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace {

// One entry of a ZIP file, empty when missing.
QByteArray ZipEntry(const QString &zip, const char *name)
{
    QByteArray data;
    archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, QFile::encodeName(zip).constData(), 65536) == ARCHIVE_OK) {
        archive_entry *entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            if (qstrcmp(archive_entry_pathname(entry), name) != 0)
                continue;
            char buffer[65536];
            // archive_read_data returns 0 at the end and a negative value on failure; the loop
            // stops at either, so a damaged entry gives the bytes read up to there.
            la_ssize_t n;
            while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
                data.append(buffer, n);
            break;
        }
    }
    archive_read_free(a);
    return data;
}

// A ZIP file of the given entries.
void WriteZip(const QString &zip, const QList<std::pair<const char *, QByteArray>> &entries)
{
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, QFile::encodeName(zip).constData());
    for (const auto &[name, data] : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, name);
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // libarchive takes the data length from the header, so the size must be set before the
        // header is written.
        archive_entry_set_size(entry, data.size());
        archive_write_header(a, entry);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// The smallest word-processing document: one paragraph.
void WriteDocx(const QString &file, const QByteArray &text)
{
    // The three members a reader needs: content types, the root relationship that points to the
    // body, and the body. The text goes in as raw XML, so a caller must escape & and < itself.
    WriteZip(file, {{"[Content_Types].xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
                    {"_rels/.rels",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
                    {"word/document.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                     "<w:body><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:body></w:document>"}});
}

// The texts of the paragraphs of a DOCX body, each with " [page]" when it
// starts a new page.
QStringList DocxParagraphs(const QByteArray &xml)
{
    QStringList out;
    // The space or closing bracket after w:p keeps tags such as w:pPr from opening a match, and
    // the lazy .*? ends at the first closing tag.
    static const QRegularExpression para(QStringLiteral("<w:p[ >].*?</w:p>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    // Takes w:t with or without attributes, but not w:tbl or w:tab, which merely begin the same.
    static const QRegularExpression text(QStringLiteral("<w:t(?: [^>]*)?>([^<]*)</w:t>"));
    auto it = para.globalMatch(QString::fromUtf8(xml));
    while (it.hasNext()) {
        const QString p = it.next().captured(0);
        QString line;
        // One paragraph's text can be split over several runs, so the pieces are joined before
        // comparing.
        auto t = text.globalMatch(p);
        while (t.hasNext())
            line += t.next().captured(1);
        // A break is either a property of the paragraph or a break element in one of its runs. The
        // mark goes to the paragraph that holds it: a break stored after Alpha text marks that
        // line, not the name line that opens the next page.
        if (p.contains(QLatin1String("<w:pageBreakBefore")) || p.contains(QLatin1String("w:type=\"page\"")))
            line += QStringLiteral(" [page]");
        out << line;
    }
    return out;
}

} // namespace

TEST(DocCombineTest, IsZipFileComparesTheFourBytes)
{
    QTemporaryDir dir;
    // PK 05 06 opens an archive without entries and does not count, and three bytes are too few
    // for the comparison.
    struct TRow
    {
        QByteArray Bytes;
        bool Zip;
    } rows[] = {{QByteArray("PK\x03\x04rest", 8), true}, {QByteArray("PK\x05\x06", 4), false},
                {QByteArray("PK\x03", 3), false}, {"{\\rtf1}", false}};
    for (const TRow &row : rows)
        EXPECT_EQ(IsZipFile(WriteTestFile(dir.filePath(QStringLiteral("f")), row.Bytes)), row.Zip) << row.Bytes.toHex().constData();
    EXPECT_FALSE(IsZipFile(dir.filePath(QStringLiteral("missing"))));
}

TEST(DocCombineTest, PartsJoinUnderTheNamesOfTheirOwnSourcesWithATableOfContents)
{
    REQUIRE_TOOL("soffice");
    QTemporaryDir dir;
    const QString a = WriteTestFile(dir.filePath(QStringLiteral("a.rtf")), "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard Alpha text\\par}");
    const QString c = WriteTestFile(dir.filePath(QStringLiteral("c.rtf")),
                                    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard Gamma text\\par"
                                    "\\trowd\\cellx2000\\cellx4000\\pard\\intbl Cell A\\cell Cell B\\cell\\row"
                                    "\\pard after\\par}");
    const QString d = WriteTestFile(dir.filePath(QStringLiteral("d.rtf")), "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard Delta text\\par}");
    // The job's list: the second source was skipped and has no part.
    TFileList list;
    for (const char *name : {"one.htm", "two.htm", "three.htm", "four.htm"})
        list.Add(dir.filePath(QLatin1String(name)));
    // The parts do not line up with the list: its second entry is two.htm, but the second part
    // came from three.htm, and five.htm is not listed at all. So each part carries its own source
    // name.
    QList<std::pair<QString, TCombineSource>> files{{a, {dir.filePath(QStringLiteral("one.htm"))}},
                                                   {c, {dir.filePath(QStringLiteral("three.htm"))}},
                                                   {d, {dir.filePath(QStringLiteral("four.htm"))}},
                                                   {dir.filePath(QStringLiteral("gone.rtf")), {dir.filePath(QStringLiteral("five.htm"))}}};
    const QString dest = dir.filePath(QStringLiteral("joined.docx"));
    CombineRTFFiles(files, dest, &list, true, true, true);
    ASSERT_TRUE(IsZipFile(dest));
    const QByteArray xml = ZipEntry(dest, "word/document.xml");
    ASSERT_FALSE(xml.isEmpty());
    // A table of contents over three outline levels.
    EXPECT_TRUE(xml.contains(" TOC ") && xml.contains("\\o &quot;1-3&quot;")) << xml.left(3000).constData();
    EXPECT_TRUE(xml.contains("<w:tbl>"));
    EXPECT_TRUE(xml.contains("Cell A"));

    // The table of contents lists every name line; then each part follows
    // the line naming its own source (the last part's file is gone: its
    // line stays), with a new page before every line but the first.
    const qsizetype tocEnd = xml.indexOf("</w:sdt>");
    // The contents sit in a structured document tag; its end splits the paragraphs into contents
    // lines and body.
    ASSERT_GT(tocEnd, 0);
    // The name lines hold full paths in a temporary folder that differs on each run, so the folder
    // is cut off. Empty paragraphs are dropped.
    auto relative = [&](const QStringList &paragraphs) {
        QStringList out;
        for (const QString &p : paragraphs)
            if (!p.isEmpty())
                out << QString(p).replace(dir.path() + QLatin1Char('/'), QString());
        return out;
    };
    EXPECT_EQ(relative(DocxParagraphs(xml.left(tocEnd))).join(QLatin1Char('|')),
              QStringLiteral("one.htm|three.htm|four.htm|five.htm"));
    EXPECT_EQ(relative(DocxParagraphs(xml.mid(tocEnd))).join(QLatin1Char('|')),
              QStringLiteral("one.htm|Alpha text [page]|three.htm|Gamma text|Cell A|Cell B|after [page]|four.htm|Delta text [page]|five.htm"));
}

TEST(DocCombineTest, RtfOutputMergesWordPartsWithoutBreaksOrContents)
{
    REQUIRE_TOOL("soffice");
    QTemporaryDir dir;
    const QString docx = dir.filePath(QStringLiteral("part.docx"));
    WriteDocx(docx, "Word part text");
    const QString rtf = WriteTestFile(dir.filePath(QStringLiteral("part.rtf")), "{\\rtf1\\ansi\\pard Rich part text\\par}");
    const QString dest = dir.filePath(QStringLiteral("joined.rtf"));
    // This form of the call takes a finished caption with each part, and mixes a DOCX part with an
    // RTF one.
    CombineRTFFiles(QList<TCombinePart>{{docx, QStringLiteral("Caption one")}, {rtf, QStringLiteral("Caption two")}}, dest,
                    false, false, false);
    const QByteArray out = ReadTestFile(dest);
    ASSERT_TRUE(out.startsWith("{\\rtf1")) << out.left(200).constData();
    const qsizetype one = out.indexOf("Caption one"), word = out.indexOf("Word part text");
    const qsizetype two = out.indexOf("Caption two"), rich = out.indexOf("Rich part text");
    // indexOf gives -1 for a missing text. With one checked against 0 and the rest strictly
    // rising, all four are proven present.
    EXPECT_TRUE(one >= 0 && one < word && word < two && two < rich) << one << " " << word << " " << two << " " << rich;
    EXPECT_FALSE(out.contains("\\page"));
    EXPECT_FALSE(out.contains("TOC"));
}
