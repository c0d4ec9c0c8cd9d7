#include "XlsxFile.h"

#include "DeflateLevel.h"
#include "Exceptions.h"
#include "OutputPackage.h"
#include "xFileUtil.h"

#include <QFile>
#include <cerrno>
#include <xlsxwriter.h>

TXlsxFile::TXlsxFile()
{
    const QString name = MakeTempFileNameInTempDir(QStringLiteral("xlsx"));
    if (name.isEmpty())
        throw EInOutError(QStringLiteral("Cannot create a temporary file for the spreadsheet"));
    FName = QFile::encodeName(name);
    FFolder = QFile::encodeName(GetRunTempDir());
    lxw_workbook_options options{};
    options.tmpdir = FFolder.data();
    FBook = workbook_new_opt(FName.constData(), &options);
    if (!FBook) {
        QFile::remove(name);
        throw Exception(QStringLiteral("Cannot create the spreadsheet"));
    }
}

TXlsxFile::~TXlsxFile()
{
    if (FBook)
        workbook_close(FBook);
    QFile::remove(QFile::decodeName(FName));
}

void TXlsxFile::CloseInto(QIODevice &Out)
{
    const QString name = QFile::decodeName(FName);
    errno = 0;
    // The library compresses the parts as it closes the workbook.
    lxw_error closed;
    {
        const TDeflateLevelScope level(WorkbookDeflateLevel);
        closed = workbook_close(FBook);
    }
    const int reason = errno;
    FBook = nullptr;
    if (closed != LXW_NO_ERROR)
        throw EInOutError(QStringLiteral("Cannot write the spreadsheet: ") + QString::fromUtf8(lxw_strerror(closed))
                          + (reason != 0 ? QStringLiteral(": ") + GetLastErrorText(reason) : QString()));
    QString why;
    if (!ZipPackageComplete(name, why))
        throw EInOutError(QStringLiteral("Cannot write the spreadsheet: ") + why);
    QFile in(name);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read the spreadsheet: ") + in.errorString());
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0)
            throw EInOutError(QStringLiteral("Cannot read the spreadsheet: ") + in.errorString());
        if (n == 0)
            break;
        if (Out.write(chunk.constData(), n) != n)
            throw EInOutError(QStringLiteral("Cannot write the spreadsheet: ") + Out.errorString());
    }
}
