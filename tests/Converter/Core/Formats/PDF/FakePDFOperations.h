/*
 * Each operation except PageCount adds a line to Calls before Fail is looked at, so a refused call
 * is recorded too. The writing operations build their bytes from ReadTestFile and hand them to
 * Write, which asks Succeed first, so with Fail set the target stays as it was. A test creates
 * TFakePDFOperationsScope, fills Pages or sets Fail through Ops, runs the code under test and then
 * reads the records.
 */
#pragma once
// PDF operations for the option block tests: they record what they are
// asked and write marked copies of the files instead of PDF.
#include "Formats/PDF/PDFFileOps.h"
#include "PDFInfoProp.h"
#include "TestSupport.h"
#include "xFileUtil.h"

#include <QMap>
#include <QStringList>

class TFakePDFOperations : public IPDFFileOperations
{
public:
    struct TEncryptCall
    {
        QString Source, Dest, Owner, User;
        TPDFPermissionFlags Permissions;
        int Strength = -1;
    };

    bool Encrypt(const QString &Source, const QString &Dest, const QString &OwnerPassword, const QString &UserPassword,
                 const TPDFPermissionFlags &Permissions, int Strength, QString &Error) override
    {
        Calls << QStringLiteral("Encrypt");
        Encrypted << TEncryptCall{Source, Dest, OwnerPassword, UserPassword, Permissions, Strength};
        // The source is read completely before Write opens Dest, so both may name the same file.
        return Write(Dest, "ENCRYPTED\n" + ReadTestFile(Source), Error);
    }
    bool SetInformation(const QString &FileName, const TPDFInfoProperties &Info, QString &Error) override
    {
        Calls << QStringLiteral("SetInformation ") + Info.Title();
        return Write(FileName, ReadTestFile(FileName) + "INFO " + Info.Title().toUtf8() + '\n', Error);
    }
    bool Linearize(const QString &Source, const QString &Password, const QString &Dest, QString &Error) override
    {
        Calls << QStringLiteral("Linearize");
        LinearizePasswords << Password;
        return Write(Dest, "LINEARIZED\n" + ReadTestFile(Source), Error);
    }
    bool SetViewerPreferences(const QString &, const QString &, int PageMode, int PageLayout, int OpenZoom,
                              QString &Error) override
    {
        Calls << QStringLiteral("View %1 %2 %3").arg(PageMode).arg(PageLayout).arg(OpenZoom);
        return Succeed(Error);
    }
    // Looks up the bare file name, so files of the same name in different folders share one entry.
    int PageCount(const QString &FileName) override { return Pages.value(ExtractNameAnySlash(FileName), -1); }
    bool ExtractPages(const QString &Source, const QString &PageList, const QString &Dest, QString &Error) override
    {
        Calls << QStringLiteral("Extract ") + PageList;
        // The result counts as a one page document, whatever PageList asked for.
        Pages.insert(ExtractNameAnySlash(Dest), 1);
        return Write(Dest, "PAGES " + PageList.toUtf8() + " OF " + ReadTestFile(Source), Error);
    }
    bool Merge(const QStringList &Files, const QString &Dest, QString &Error) override
    {
        Calls << QStringLiteral("Merge");
        QByteArray joined;
        for (const QString &f : Files)
            joined += ReadTestFile(f);
        return Write(Dest, joined, Error);
    }

    QStringList Calls;
    QList<TEncryptCall> Encrypted;
    QStringList LinearizePasswords;
    QMap<QString, int> Pages; // by file name; a file not listed does not open
    bool Fail = false;

private:
    // Error is set only on a refusal and keeps its old text otherwise.
    bool Succeed(QString &Error)
    {
        if (Fail)
            Error = QStringLiteral("refused");
        return !Fail;
    }
    // The refusal is tested first, and && then skips the writing. An empty result of WriteTestFile
    // counts as a failure.
    bool Write(const QString &File, const QByteArray &Bytes, QString &Error)
    {
        return Succeed(Error) && !WriteTestFile(File, Bytes).isEmpty();
    }
};

// Installs fake operations for a scope.
class TFakePDFOperationsScope
{
public:
    TFakePDFOperationsScope() : Ops(std::make_shared<TFakePDFOperations>()) { SetPDFFileOperations(Ops); }
    // Leaves no operations installed, also when others were there before, so scopes must not be
    // nested.
    ~TFakePDFOperationsScope() { SetPDFFileOperations(nullptr); }
    TFakePDFOperationsScope(const TFakePDFOperationsScope &) = delete;
    TFakePDFOperationsScope &operator=(const TFakePDFOperationsScope &) = delete;
    std::shared_ptr<TFakePDFOperations> Ops;
};
