#include "PDFSign.h"

#include "PdfTestWriter.h"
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

namespace {

// A self-signed certificate with its RSA key.
struct TTestIdentity
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> Key{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> Certificate{nullptr, X509_free};

    TTestIdentity()
    {
        Key.reset(EVP_RSA_gen(2048));
        Certificate.reset(X509_new());
        X509 *c = Certificate.get();
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), 7);
        X509_gmtime_adj(X509_getm_notBefore(c), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c), 3600L * 24 * 365);
        X509_set_pubkey(c, Key.get());
        X509_NAME *name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Test Signer"),
                                   -1, -1, 0);
        X509_set_issuer_name(c, name);
        X509_sign(c, Key.get(), EVP_sha256());
    }

    // The PKCS#12 file of the identity under Password.
    QString WritePfx(const QString &Path, const char *Password) const
    {
        std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
            PKCS12_create(Password, "signer", Key.get(), Certificate.get(), nullptr, 0, 0, 0, 0, 0), PKCS12_free);
        std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
        i2d_PKCS12_bio(out.get(), p12.get());
        char *bytes = nullptr;
        const long size = BIO_get_mem_data(out.get(), &bytes);
        return WriteTestFile(Path, QByteArray(bytes, size));
    }
};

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

