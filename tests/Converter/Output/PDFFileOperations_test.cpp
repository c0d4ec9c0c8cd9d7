#include "PDFFileOperations.h"

#include "Formats/PDF/PDFFileOps.h"
#include "Formats/PDF/PDFFileProp.h"
#include "PDFInfoProp.h"
#include "PdfTestWriter.h"

#include <QPdfDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

namespace {

// The PDF options reach the PDF layer only through the installed file
// operations: these tests drive the option objects as a job does, over
// files of our own, and read the results back with qpdf.
class PDFFileOperations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        RegisterOutputModules();
        ASSERT_TRUE(::PDFFileOperations());
    }
    QString Make(const QString &Name, const QList<QString> &Texts)
    {
        QList<TTestPdfPage> pages;
        for (const QString &text : Texts)
            pages.append(TTestPdfPage{QSizeF(200, 200), Qt::white, text});
        const QString path = FDir.filePath(Name);
        EXPECT_TRUE(MakeTestPdf(path, pages));
        return path;
    }
    QTemporaryDir FDir;
};

QList<QString> PageTexts(const QString &File, const QString &Password = QString())
{
    QPdfDocument doc;
    if (!Password.isEmpty())
        doc.setPassword(Password);
    if (doc.load(File) != QPdfDocument::Error::None)
        return {QStringLiteral("<cannot open>")};
    QList<QString> texts;
    for (int i = 0; i < doc.pageCount(); ++i)
        texts.append(doc.getAllText(i).text().trimmed());
    return texts;
}

TEST_F(PDFFileOperations, ViewerPreferencesAreWrittenAndRemoved)
{
    const QString file = Make(QStringLiteral("view.pdf"), {QStringLiteral("one"), QStringLiteral("two")});
    TPDFViewProperties view;
    view.SetPageMode(TPDFViewProperties::ppmShowOutlines);
    view.SetPageLayout(TPDFViewProperties::plTwoPagesOddRight);
    view.SetPageZoom(TPDFViewProperties::pzm150);
    ASSERT_TRUE(view.UpdateDocument(file));
    {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(file).constData());
        QPDFObjectHandle root = pdf.getRoot();
        EXPECT_EQ(root.getKey("/PageMode").getName(), "/UseOutlines");
        EXPECT_EQ(root.getKey("/PageLayout").getName(), "/TwoPageRight");
        QPDFObjectHandle action = root.getKey("/OpenAction");
        ASSERT_TRUE(action.isArray());
        ASSERT_EQ(action.getArrayNItems(), 5);
        EXPECT_EQ(action.getArrayItem(1).getName(), "/XYZ");
        EXPECT_DOUBLE_EQ(action.getArrayItem(4).getNumericValue(), 1.5);
    }
    // Fit the width; back to no preference removes the entries.
    view.SetPageZoom(TPDFViewProperties::pzmFitWidth);
    ASSERT_TRUE(view.UpdateDocument(file));
    {
        QPDF pdf;
        pdf.processFile(QFile::encodeName(file).constData());
        EXPECT_EQ(pdf.getRoot().getKey("/OpenAction").getArrayItem(1).getName(), "/FitH");
    }
    view.SetPageMode(TPDFViewProperties::ppmNormalView);
    view.SetPageLayout(TPDFViewProperties::plNoPreference);
    view.SetPageZoom(TPDFViewProperties::pzmDefault);
    ASSERT_TRUE(view.UpdateDocument(file));
    QPDF pdf;
    pdf.processFile(QFile::encodeName(file).constData());
    EXPECT_FALSE(pdf.getRoot().hasKey("/PageMode"));
    EXPECT_FALSE(pdf.getRoot().hasKey("/PageLayout"));
    EXPECT_FALSE(pdf.getRoot().hasKey("/OpenAction"));
    EXPECT_EQ(PageTexts(file), (QList<QString>{QStringLiteral("one"), QStringLiteral("two")}));
}

TEST_F(PDFFileOperations, InformationThenEncryptionThroughTheOptions)
{
    struct Case
    {
        const char *Owner, *User, *Opens;
    };
    // Without an owner password the user password is the only one: the
    // file never opens with the owner's rights for an empty password.
    for (const Case c : {Case{"owner", "user", "user"}, Case{"", "user", "user"}, Case{"owner", "", ""}}) {
        SCOPED_TRACE(c.Owner);
        const QString file = Make(QStringLiteral("enc.pdf"), {QStringLiteral("secret page")});
        TPDFFileProperties props(nullptr);
        props.Info()->SetTitle(QStringLiteral("Title ä"));
        props.Encrypt()->SetIsEncrypt(true);
        props.Encrypt()->SetOwnerPassword(QString::fromLatin1(c.Owner));
        props.Encrypt()->SetUserPassword(QString::fromLatin1(c.User));
        props.FixProducer(file);

        QPDF pdf;
        pdf.processFile(QFile::encodeName(file).constData(), c.Opens);
        EXPECT_TRUE(pdf.isEncrypted());
        EXPECT_EQ(pdf.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Title ä");
        // Only the one password of the second case opens with every right.
        EXPECT_EQ(pdf.ownerPasswordMatched(), !*c.Owner);
        if (*c.User) {
            QPDF wrong;
            EXPECT_THROW(wrong.processFile(QFile::encodeName(file).constData(), ""), std::exception);
        }
        QFile::remove(file);
    }
}

TEST_F(PDFFileOperations, CoverPagesAreExtractedAndMerged)
{
    const QString cover = Make(QStringLiteral("cover.pdf"), {QStringLiteral("cover"), QStringLiteral("back")});
    const QString body = Make(QStringLiteral("body.pdf"), {QStringLiteral("body 1"), QStringLiteral("body 2")});
    const std::shared_ptr<IPDFFileOperations> ops = ::PDFFileOperations();
    EXPECT_EQ(ops->PageCount(cover), 2);
    EXPECT_EQ(ops->PageCount(FDir.filePath(QStringLiteral("none.pdf"))), -1);
    QString error;
    const QString first = FDir.filePath(QStringLiteral("first.pdf"));
    ASSERT_TRUE(ops->ExtractPages(cover, QStringLiteral("1"), first, error)) << error.toStdString();
    const QString joined = FDir.filePath(QStringLiteral("joined.pdf"));
    ASSERT_TRUE(ops->Merge({first, body}, joined, error)) << error.toStdString();
    EXPECT_EQ(PageTexts(joined),
              (QList<QString>{QStringLiteral("cover"), QStringLiteral("body 1"), QStringLiteral("body 2")}));

    // A source that does not open fails the merge with a text and leaves
    // the destination as it was.
    EXPECT_FALSE(ops->Merge({first, FDir.filePath(QStringLiteral("none.pdf"))}, joined, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(PageTexts(joined).size(), 3);
}

} // namespace
