#include "PDFOutput.h"
#include "ConvMan.h"
#include "OutputFile.h"
#include "PDFInfoProp.h"
#include "dmFRX.h"
#include "xFileUtil.h"
#include "xPDF7.h"

#include <QBuffer>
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
        // Drawn in memory and written through the output routine: the
        // writer itself does not tell when its file could not be written.
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            writer.setResolution(300);
            writer.setCreator(company);
            writer.setTitle(title);
            data.Print(writer);
        }
        try {
            WriteOutputFile(temp.Name(), pdf);
        } catch (const EInOutError &e) {
            throw EInOutError(QStringLiteral("Can not write the report: ") + e.Message());
        }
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
        throw Exception(QStringLiteral("Can not write the report: ") + error.Text()
                        + (error.Detail.isEmpty() ? QString() : QStringLiteral(" (") + error.Detail + u')'));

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
