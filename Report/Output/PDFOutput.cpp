#include "PDFOutput.h"
#include "ConvMan.h"
#include "PDFInfoProp.h"
#include "dmFRX.h"
#include "xFileUtil.h"
#include "xPDF7.h"

#include <QFile>
#include <QIODevice>
#include <QPdfWriter>

namespace {

// Removes a temporary file however the writer ends.
class TTempFile
{
public:
    explicit TTempFile(const QString &Ext) : FName(MakeTempFileNameInTempDir(Ext)) {}
    ~TTempFile()
    {
        if (!FName.isEmpty())
            QFile::remove(FName);
    }
    TTempFile(const TTempFile &) = delete;
    TTempFile &operator=(const TTempFile &) = delete;
    const QString &Name() const { return FName; }

private:
    QString FName;
};

} // namespace

void TPDFOutput::Process(QIODevice &Stream, TReportProperties &Report, TMemData &Qr, TReportStyle *Style)
{
    TFRXData data;
    data.CreateReport(Report, Style, Qr);

    const TTempFile temp(QStringLiteral("pdf"));
    if (temp.Name().isEmpty())
        throw EInOutError(QStringLiteral("Can not create a temporary file"));
    const QString company = QString::fromLatin1(kPDFCompanyName);
    const QString title = ConvTranslate("Report");
    {
        QPdfWriter writer(temp.Name());
        writer.setResolution(300);
        writer.setCreator(company);
        writer.setTitle(title);
        data.Print(writer);
    }
    // The writer has no author, subject or producer of its own.
    TPDFInfoProperties info;
    info.SetTitle(title);
    info.SetSubject(title);
    info.SetAuthor(company);
    info.SetCreator(company);
    info.SetProducer(company);
    TPDFErrorInfo error;
    if (!SetPDFFileInformation(temp.Name(), &info, false, &error))
        throw Exception(QStringLiteral("Can not write the report: ") + error.Text());

    QFile file(temp.Name());
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Can not write the report: ") + file.errorString());
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            throw EInOutError(QStringLiteral("Can not write the report: ") + file.errorString());
        if (Stream.write(chunk) != chunk.size())
            throw EInOutError(QStringLiteral("Can not write the report: ") + Stream.errorString());
    }
}
