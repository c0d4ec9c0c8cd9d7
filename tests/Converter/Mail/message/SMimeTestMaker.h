#pragma once
#include "OutsideTools.h"
// S/MIME data for the tests, made with the openssl command and a throw-away
// key in a temporary folder: no key or signed file is stored with the tests.
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class TSMimeMaker
{
public:
    TSMimeMaker()
    {
        Ok = Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Path("key.pem"), "-out", Path("cert.pem"),
                  "-subj", "/CN=Throw-away test key", "-days", "1"});
    }

    // "cms" with the arguments; the content comes from a file of the text.
    QByteArray Cms(const QByteArray &content, const QStringList &args)
    {
        Write("in.txt", content);
        QFile::remove(Path("out.bin"));
        QStringList all{"cms", "-in", Path("in.txt"), "-out", Path("out.bin")};
        all << args; // a recipient certificate comes last
        EXPECT_TRUE(Run(all));
        QFile f(Path("out.bin"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // Indefinite: BER as a streaming writer makes it, each constructed
    // level of open length closed by end-of-contents octets.
    QByteArray SignOpaque(const QByteArray &content, const char *form = "DER", bool indefinite = false)
    {
        QStringList args{"-sign", "-nodetach", "-binary", "-signer", Path("cert.pem"), "-inkey", Path("key.pem"),
                         "-outform", form};
        if (indefinite)
            args << "-stream";
        return Cms(content, args);
    }
    QByteArray Encrypt(const QByteArray &content, bool indefinite = false)
    {
        QStringList args{"-encrypt", "-aes256", "-outform", "DER"};
        if (indefinite)
            args << "-stream";
        return Cms(content, args << Path("cert.pem"));
    }
    // A message body as mail programs send it signed or encrypted: the
    // MIME text (its own MIME-Version line included) of a detached
    // signature (multipart/signed), an opaque signature or an encrypted
    // payload (application/pkcs7-mime, smime.p7m).
    QByteArray SignDetachedMime(const QByteArray &content)
    {
        return Cms(content, {"-sign", "-signer", Path("cert.pem"), "-inkey", Path("key.pem"), "-outform", "SMIME"});
    }
    QByteArray SignOpaqueMime(const QByteArray &content)
    {
        return Cms(content, {"-sign", "-nodetach", "-signer", Path("cert.pem"), "-inkey", Path("key.pem"), "-outform",
                             "SMIME"});
    }
    QByteArray EncryptMime(const QByteArray &content)
    {
        return Cms(content, {"-encrypt", "-aes256", "-outform", "SMIME", Path("cert.pem")});
    }

    QString Path(const QString &name) const { return FDir.filePath(name); }
    bool Ok = false;

private:
    bool Run(const QStringList &args)
    {
        if (const QString missing = MissingTool(QStringLiteral("openssl")); !missing.isEmpty()) {
            ADD_FAILURE() << missing.toStdString();
            return false;
        }
        QProcess p;
        p.start("openssl", args);
        if (!p.waitForFinished(60000))
            return false;
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    void Write(const QString &name, const QByteArray &bytes)
    {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir FDir;
};

inline TSMimeMaker &Maker()
{
    static TSMimeMaker maker;
    return maker;
}

