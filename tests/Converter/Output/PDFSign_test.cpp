#include "PDFSign.h"
#include "OutsideTools.h"

#include "PdfTestWriter.h"
#include "SignTestIdentity.h"
#include "TestSupport.h"

#include <QDir>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <qpdf/QPDF.hh>

namespace {

// Checks the last signature of a signed file with OpenSSL: it covers the
// whole file but its own contents and verifies against Certificate.
bool VerifySignature(const QString &File, X509 *Certificate, QString &Why)
{
    const QByteArray bytes = ReadTestFile(File);
    const QRegularExpression rangeExpr(QStringLiteral("/ByteRange\\s*\\[\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s*\\]"));
    QRegularExpressionMatch match;
    for (const QRegularExpressionMatch &m : rangeExpr.globalMatch(QString::fromLatin1(bytes)))
        match = m;
    if (!match.hasMatch()) {
        Why = QStringLiteral("no byte range");
        return false;
    }
    const qint64 a = match.captured(1).toLongLong(), b = match.captured(2).toLongLong();
    const qint64 c = match.captured(3).toLongLong(), d = match.captured(4).toLongLong();
    if (a != 0 || c + d != bytes.size() || b >= c) {
        Why = QStringLiteral("the byte range leaves out more than the signature");
        return false;
    }
    QByteArray hex = bytes.mid(b, c - b).trimmed();
    if (!hex.startsWith('<') || !hex.endsWith('>')) {
        Why = QStringLiteral("the signature is not where the range says");
        return false;
    }
    const QByteArray der = QByteArray::fromHex(hex.mid(1, hex.size() - 2));
    const QByteArray data = bytes.left(b) + bytes.mid(c, d);
    std::unique_ptr<BIO, decltype(&BIO_free)> derBio(BIO_new_mem_buf(der.constData(), int(der.size())), BIO_free);
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(d2i_CMS_bio(derBio.get(), nullptr),
                                                                          CMS_ContentInfo_free);
    if (!cms) {
        Why = QStringLiteral("the signature is no CMS structure");
        return false;
    }
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    X509_STORE_add_cert(store.get(), Certificate);
    std::unique_ptr<BIO, decltype(&BIO_free)> dataBio(BIO_new_mem_buf(data.constData(), int(data.size())), BIO_free);
    if (CMS_verify(cms.get(), nullptr, store.get(), dataBio.get(), nullptr, CMS_BINARY) != 1) {
        Why = QStringLiteral("the signature does not verify");
        return false;
    }
    return true;
}

QStringList FolderFiles(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

int PageCountOf(const QString &File)
{
    QPdfDocument doc;
    return doc.load(File) == QPdfDocument::Error::None ? doc.pageCount() : -1;
}

class PDFSign : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FPdf = FDir.filePath(QStringLiteral("letter.pdf"));
        ASSERT_TRUE(MakeNumberedPdf(FPdf, 2));
        FPfx = FIdentity.WritePfx(FDir.filePath(QStringLiteral("me.pfx")), "pfx secret");
    }
    QTemporaryDir FDir;
    TTestIdentity FIdentity;
    QString FPdf;
    QString FPfx;
};

} // namespace

TEST_F(PDFSign, SignsIntoANewFileThatVerifies)
{
    const QString signedFile = FDir.filePath(QStringLiteral("signed.pdf"));
    TPDFErrorInfo error;
    ASSERT_TRUE(SignPDFFile(FPdf, QString(), QStringLiteral("Approval"), signedFile, FPfx,
                            QStringLiteral("pfx secret"), QStringLiteral("Prüfung"), QStringLiteral("Bern"),
                            QStringLiteral("a@b.example"), &error))
        << qPrintable(error.Text() + u' ' + error.Detail);
    QString why;
    EXPECT_TRUE(VerifySignature(signedFile, FIdentity.Certificate.get(), why)) << qPrintable(why);
    EXPECT_EQ(PageCountOf(signedFile), 2);
    // The signed file is the original with an incremental update.
    EXPECT_TRUE(ReadTestFile(signedFile).startsWith(ReadTestFile(FPdf)));
    // The field and what the signature says of itself, read with qpdf.
    QPDF pdf;
    pdf.processFile(QFile::encodeName(signedFile).constData());
    QPDFObjectHandle fields = pdf.getRoot().getKey("/AcroForm").getKey("/Fields");
    ASSERT_TRUE(fields.isArray());
    ASSERT_EQ(fields.getArrayNItems(), 1);
    QPDFObjectHandle field = fields.getArrayItem(0);
    EXPECT_EQ(field.getKey("/T").getUTF8Value(), "Approval");
    QPDFObjectHandle signature = field.getKey("/V");
    EXPECT_EQ(signature.getKey("/Reason").getUTF8Value(), "Prüfung");
    EXPECT_EQ(signature.getKey("/Location").getUTF8Value(), "Bern");
    EXPECT_EQ(signature.getKey("/ContactInfo").getUTF8Value(), "a@b.example");
    EXPECT_EQ(signature.getKey("/SubFilter").getName(), "/adbe.pkcs7.detached");
    EXPECT_EQ(FolderFiles(FDir.path()),
              (QStringList{QStringLiteral("letter.pdf"), QStringLiteral("me.pfx"), QStringLiteral("signed.pdf")}));
}

TEST_F(PDFSign, SigningInPlaceReplacesTheFileOnlyOnSuccess)
{
    const QByteArray original = ReadTestFile(FPdf);
    ASSERT_TRUE(SignPDFFile(FPdf, QString(), QString(), FPdf, FPfx, QStringLiteral("pfx secret"), QString(), QString(),
                            QString()));
    QString why;
    EXPECT_TRUE(VerifySignature(FPdf, FIdentity.Certificate.get(), why)) << qPrintable(why);
    EXPECT_TRUE(ReadTestFile(FPdf).startsWith(original));

    // Failures: a wrong certificate password, a missing certificate, a
    // damaged document. The file stays as it was, and nothing is left
    // beside it; the password is in no message.
    const QByteArray before = ReadTestFile(FPdf);
    const QString damaged = WriteTestFile(FDir.filePath(QStringLiteral("damaged.pdf")), "%PDF-1.4\ngarbage");
    struct TCase
    {
        QString Input;
        QString Pfx;
        QString Password;
        int Code;
    } cases[] = {
        {FPdf, FPfx, QStringLiteral("wrong secret"), pePassword},
        {FPdf, FDir.filePath(QStringLiteral("none.pfx")), QStringLiteral("pfx secret"), peFileNotFound},
        {damaged, FPfx, QStringLiteral("pfx secret"), peDamaged},
    };
    for (const TCase &c : cases) {
        const QByteArray input = ReadTestFile(c.Input);
        TPDFErrorInfo error;
        EXPECT_FALSE(SignPDFFile(c.Input, QString(), QString(), c.Input, c.Pfx, c.Password, QString(), QString(),
                                 QString(), &error));
        EXPECT_EQ(error.Code, c.Code) << qPrintable(error.Detail);
        EXPECT_FALSE(error.Detail.contains(c.Password));
        EXPECT_FALSE(error.Text().contains(c.Password));
        EXPECT_EQ(ReadTestFile(c.Input), input);
    }
    EXPECT_EQ(ReadTestFile(FPdf), before);
    EXPECT_EQ(FolderFiles(FDir.path()),
              (QStringList{QStringLiteral("damaged.pdf"), QStringLiteral("letter.pdf"), QStringLiteral("me.pfx")}));
}


TEST_F(PDFSign, AFileEncryptedInTheSigningPassIsSignedOverItsEncryptedBytes)
{
    // Each strength qpdf writes: the signature's place survives encryption.
    for (const int strength : {int(pesRC128), int(pesAES128), int(pesAES256)}) {
        const QString out = FDir.filePath(QStringLiteral("locked%1.pdf").arg(strength));
        TPDFErrorInfo error;
        ASSERT_TRUE(SignPDFFile(FPdf, QString(), QStringLiteral("Approval"), out, FPfx, QStringLiteral("pfx secret"),
                                QString(), QString(), QString(), &error,
                                [&](const QString &File, QString &Why) {
                                    TPDFErrorInfo e;
                                    const bool ok = EncryptPDFFile(File, File, QStringLiteral("owner"),
                                                                   QStringLiteral("user"), 255, strength, &e);
                                    Why = e.Text();
                                    return ok;
                                }))
            << qPrintable(error.Text());
        QString why;
        EXPECT_TRUE(VerifySignature(out, FIdentity.Certificate.get(), why)) << qPrintable(why);
        QPDF pdf;
        EXPECT_ANY_THROW(pdf.processFile(QFile::encodeName(out).constData()));
        QPDF opened;
        opened.processFile(QFile::encodeName(out).constData(), "user");
        EXPECT_TRUE(opened.isEncrypted());
        const QString report = PdfSigReport(out, QStringLiteral("user"));
        if (report.isEmpty()) {
            ADD_FAILURE() << MissingTool(QStringLiteral("pdfsig")).toStdString();
            continue;
        }
        EXPECT_TRUE(report.contains(QStringLiteral("Signature is Valid"))) << report.toStdString();
        EXPECT_TRUE(report.contains(QStringLiteral("Test Signer"))) << report.toStdString();
    }
    // A rewrite that fails leaves nothing behind, with its reason.
    TPDFErrorInfo error;
    const QString out = FDir.filePath(QStringLiteral("never.pdf"));
    EXPECT_FALSE(SignPDFFile(FPdf, QString(), QString(), out, FPfx, QStringLiteral("pfx secret"), QString(), QString(),
                             QString(), &error, [](const QString &, QString &Why) {
                                 Why = QStringLiteral("no room");
                                 return false;
                             }));
    EXPECT_EQ(error.Detail, QStringLiteral("no room"));
    EXPECT_FALSE(QFile::exists(out));
}
