#include "PDFBookmarkTree.h"

#include "PdfTestInspect.h"
#include "PdfTestWriter.h"
#include "TestSupport.h"
#include "xFileUtil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

namespace {

using P = TPDFBookmarkProperties;

void TreeLines(const TPDFBookmarkNode &Node, const QString &Indent, QStringList &Into)
{
    for (const auto &child : Node.Children) {
        Into << Indent + child->Data.Caption + u':' + QString::number(child->Data.Page);
        TreeLines(*child, Indent + QStringLiteral("  "), Into);
    }
}

QStringList TreeLines(const TPDFBookmarkTree &Tree)
{
    QStringList lines;
    TreeLines(Tree.Root(), QString(), lines);
    return lines;
}

bool SetTitle(const QString &Path, const QString &Title)
{
    const QByteArray native = QFile::encodeName(Path);
    try {
        QPDF pdf;
        pdf.processFile(native.constData());
        QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(Title.toStdString()));
        pdf.getTrailer().replaceKey("/Info", info);
        const QByteArray temp = native + ".t";
        QPDFWriter writer(pdf, temp.constData());
        writer.write();
    } catch (const std::exception &) {
        return false;
    }
    return std::rename((native + ".t").constData(), native.constData()) == 0;
}

class PDFBookmarkTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(MakeNumberedPdf(FDir.filePath(QStringLiteral("a.pdf")), 3));
        ASSERT_TRUE(SetTitle(FDir.filePath(QStringLiteral("a.pdf")), QStringLiteral("  Quarterly report ")));
        ASSERT_TRUE(MakeNumberedPdf(FDir.filePath(QStringLiteral("b.pdf")), 2));
        ASSERT_TRUE(EditTestPdf(FDir.filePath(QStringLiteral("b.pdf")), {}, {{"B1", 1}, {"B2", 2}}));
        ASSERT_TRUE(MakeNumberedPdf(FDir.filePath(QStringLiteral("c.pdf")), 1));
    }
    // The three files added in order, as the user knows them: a below
    // /base/Mail/Inbox, b below /base/Mail, c in /base itself.
    QStringList Collect(TPDFBookmarkProperties &Props, const QString &Base = QStringLiteral("/base/"))
    {
        TPDFBookmarkTree tree(&Props, Base);
        const QStringList real{"/base/Mail/Inbox/a.eml", "/base/Mail/b.eml", "/base/c.eml"};
        const QStringList files{"a.pdf", "b.pdf", "c.pdf"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(tree.Add(FDir.filePath(files[i]), real[i]), 1);
        return TreeLines(tree);
    }
    QTemporaryDir FDir;
};

TEST_F(PDFBookmarkTree, CaptionsFoldersListsAndOddPages)
{
    const QString list = WriteTestFile(FDir.filePath(QStringLiteral("names.txt")), "First\r\n\r\nThird\r\n");
    struct TCase
    {
        const char *Name;
        P::TBookmarkType Type;
        P::TFileBookmarks Flags;
        int OddPageCount;
        QStringList Expected;
    } cases[] = {
        {"file", P::btFile, {}, 0, {"a:1", "b:4", "c:6"}},
        {"no file names", P::btFile, P::fbtNoFileName, 0, {}},
        {"folders, base cut", P::btFile, P::fbtFolders, 0, {"Mail:1", "  Inbox:1", "    a:1", "  b:4", "c:6"}},
        {"title", P::btTitle, {}, 0, {"Quarterly report:1", "b:4", "c:6"}},
        {"list", P::btList, {}, 0, {"First:1", "b:4", "Third:6"}},
        {"odd pages padded", P::btFile, {}, 1, {"a:1", "b:5", "c:7"}},
        {"own outlines", P::btFile, P::fbtPDFBookmarks, 0, {"a:1", "b:4", "  B1:4", "  B2:5", "c:6"}},
        {"own outlines only", P::btFile, P::fbtPDFBookmarks | P::fbtNoFileName, 0, {"B1:4", "B2:5"}},
        {"none", P::btNone, P::fbtPDFBookmarks, 0, {"a:1", "b:4", "c:6"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFBookmarkProperties props;
        props.SetBType(c.Type);
        props.SetFileBookmarks(c.Flags);
        props.OddPageCount = c.OddPageCount;
        if (c.Type == P::btList)
            props.SetBFile(list);
        EXPECT_EQ(Collect(props), c.Expected);
    }
}

TEST_F(PDFBookmarkTree, FoldersOfWindowsPathsAndUnreadableFiles)
{
    TPDFBookmarkProperties props;
    props.SetBType(P::btFile);
    props.SetFileBookmarks(P::fbtFolders);
    TPDFBookmarkTree tree(&props, QString());
    QStringList errors;
    tree.OnError = [&](TPDFBookmarkTree *, const QString &File, const QString &Error) {
        errors << ExtractNameAnySlash(File) + u'|' + Error;
    };
    EXPECT_EQ(tree.Add(FDir.filePath(QStringLiteral("c.pdf")), QStringLiteral("C:\\Mail\\Sub\\x.eml")), 1);
    const QString broken = WriteTestFile(FDir.filePath(QStringLiteral("broken.pdf")), "no pdf");
    EXPECT_EQ(tree.Add(broken), 0);
    EXPECT_EQ(tree.Add(FDir.filePath(QStringLiteral("c.pdf")), QStringLiteral("C:/Mail/y.eml")), 1);
    EXPECT_EQ(TreeLines(tree), (QStringList{"C:1", "  Mail:1", "    Sub:1", "      x:1", "    y:2"}));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(tree.LastPage(), 2);
}

TEST_F(PDFBookmarkTree, SaveReplacesTheOutlinesAndCountsCoverPages)
{
    TPDFBookmarkProperties props;
    props.SetBType(P::btFile);
    props.SetFileBookmarks(P::fbtPDFBookmarks);
    TPDFBookmarkTree tree(&props, QString());
    ASSERT_EQ(tree.Add(FDir.filePath(QStringLiteral("c.pdf"))), 1);
    ASSERT_EQ(tree.Add(FDir.filePath(QStringLiteral("b.pdf"))), 1);
    // The document written to: a cover page and the three pages, with an
    // outline of its own that goes.
    const QString target = FDir.filePath(QStringLiteral("target.pdf"));
    ASSERT_TRUE(MakeNumberedPdf(target, 4));
    ASSERT_TRUE(EditTestPdf(target, {}, {{"Old", 1}}));
    QPDF pdf;
    pdf.processFile(QFile::encodeName(target).constData());
    tree.CorrectPage(1);
    tree.Save(pdf);
    const QString saved = FDir.filePath(QStringLiteral("saved.pdf"));
    const QByteArray native = QFile::encodeName(saved);
    QPDFWriter writer(pdf, native.constData());
    writer.write();
    EXPECT_EQ(TestOutlines(saved), (QStringList{"c:2", "b:3", "  B1:3", "  B2:4"}));
}

} // namespace
