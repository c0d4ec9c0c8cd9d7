#pragma once
// A throw-away signing identity for the tests that sign PDF files, and what
// poppler's pdfsig says about a signed file.
#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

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

// pdfsig's report on File (opened with Password when given); empty when
// pdfsig is not installed.
inline QString PdfSigReport(const QString &File, const QString &Password = QString())
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pdfsig"));
    if (program.isEmpty())
        return QString();
    QStringList args;
    if (!Password.isEmpty())
        args << QStringLiteral("-upw") << Password;
    args << File;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromLocal8Bit(p.readAll());
}
