#include "PDFOutput.h"
#include "ConvMan.h"
#include "dmFRX.h"
#include "xFileUtil.h"
#include "PDFInfoProp.h"

#include <QDateTime>
#include <QIODevice>
#include <QPdfWriter>
#include <QRegularExpression>

namespace {

// Passes the PDF writer's bytes on to the report's stream in large pieces
// (the writer hands many small ones), counting them and keeping the last
// ones: the trailer the information is added after. The writer does not
// tell when its device refused a write: this device remembers it.
class TPdfStreamDevice final : public QIODevice
{
public:
    explicit TPdfStreamDevice(QIODevice &Out) : FOut(Out)
    {
        FPending.reserve(PieceSize);
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

    // Hands on what is still held; false when any write failed.
    bool Flush()
    {
        if (!FPending.isEmpty())
            Pass(FPending.constData(), FPending.size());
        FPending.resize(0);
        return !FFailed;
    }
    qint64 Written() const { return FWritten; }
    // The last bytes written (all of them once flushed).
    QByteArray Tail() const { return (FTail + FPending).right(TailSize); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *Data, qint64 Size) override
    {
        if (FFailed)
            return -1;
        FWritten += Size;
        if (FPending.size() + Size > PieceSize && !Flush())
            return -1;
        if (Size >= PieceSize)
            Pass(Data, Size);
        else
            FPending.append(Data, Size);
        return FFailed ? -1 : Size;
    }

private:
    void Pass(const char *Data, qint64 Size)
    {
        if (FFailed)
            return;
        if (FOut.write(Data, Size) != Size) {
            FFailed = true;
            return;
        }
        FTail = Size >= TailSize ? QByteArray(Data + Size - TailSize, TailSize)
                                 : (FTail + QByteArray(Data, Size)).right(TailSize);
    }

    static constexpr qsizetype TailSize = 4096;
    static constexpr qsizetype PieceSize = 1 << 16;
    QIODevice &FOut;
    QByteArray FPending;
    QByteArray FTail;
    qint64 FWritten = 0;
    bool FFailed = false;
};

// A text string of the document information: UTF-16 with its byte order
// mark, in hexadecimal, so no character of the value can end it.
QByteArray InfoString(const QString &Value)
{
    QByteArray bytes("\xFE\xFF", 2);
    for (const QChar c : Value) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return '<' + bytes.toHex().toUpper() + '>';
}

// The information dictionary of the writer's document replaced by one with
// every entry, as an update appended to the document: a new version of the
// information object and a cross-reference section and trailer for it that
// point back to the writer's own. Empty when the trailer is not found.
QByteArray InformationUpdate(const QByteArray &Tail, qint64 Size, const QList<QPair<const char *, QString>> &Entries)
{
    const QString trailer = QString::fromLatin1(Tail.mid(Tail.lastIndexOf("trailer")));
    const auto number = [&trailer](const char *pattern) {
        const QRegularExpressionMatch match = QRegularExpression(QLatin1String(pattern)).match(trailer);
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    };
    const qint64 objects = number("/Size\\s+(\\d+)");
    const qint64 root = number("/Root\\s+(\\d+)\\s+0\\s+R");
    const qint64 info = number("/Info\\s+(\\d+)\\s+0\\s+R");
    const qint64 previous = number("startxref\\s+(\\d+)");
    if (objects <= 0 || root <= 0 || info <= 0 || info >= objects || previous <= 0 || previous >= Size)
        return QByteArray();
    QByteArray update;
    const qint64 infoAt = Size + 1;
    update += "\n" + QByteArray::number(info) + " 0 obj\n<<\n";
    for (const auto &[key, value] : Entries)
        update += key + QByteArray(" ") + InfoString(value) + '\n';
    update += "/CreationDate (" + QDateTime::currentDateTimeUtc().toString(QStringLiteral("'D:'yyyyMMddHHmmss'Z'")).toLatin1()
              + ")\n>>\nendobj\n";
    const qint64 xrefAt = Size + update.size();
    update += "xref\n0 1\n0000000000 65535 f \n" + QByteArray::number(info) + " 1\n"
              + QByteArray::number(infoAt).rightJustified(10, '0') + " 00000 n \n";
    update += "trailer\n<<\n/Size " + QByteArray::number(objects) + "\n/Root " + QByteArray::number(root)
              + " 0 R\n/Info " + QByteArray::number(info) + " 0 R\n/Prev " + QByteArray::number(previous) + "\n>>\n";
    update += "startxref\n" + QByteArray::number(xrefAt) + "\n%%EOF\n";
    return update;
}

} // namespace

void TPDFOutput::Process(QIODevice &Stream, TReportProperties &Report, TMemData &Qr, TReportStyle *Style)
{
    TFRXData data;
    data.CreateReport(Report, Style, Qr);

    const QString company = QString::fromLatin1(kPDFCompanyName);
    const QString title = ConvTranslate("Report");
    // The document goes to the stream as it is written; nothing of it is
    // held or copied whole.
    TPdfStreamDevice device(Stream);
    {
        QPdfWriter writer(&device);
        writer.setResolution(300);
        writer.setCreator(company);
        writer.setTitle(title);
        data.Print(writer);
    }
    const auto failed = [&Stream]() {
        return EInOutError(QStringLiteral("Can not write the report: ")
                           + (Stream.errorString().isEmpty() ? QStringLiteral("the stream refused the data")
                                                             : Stream.errorString()));
    };
    if (!device.Flush())
        throw failed();
    // The writer has no author, subject or producer of its own.
    const QByteArray update = InformationUpdate(device.Tail(), device.Written(),
                                                {{"/Title", title},
                                                 {"/Subject", title},
                                                 {"/Author", company},
                                                 {"/Creator", company},
                                                 {"/Producer", company}});
    if (update.isEmpty())
        throw Exception(QStringLiteral("Can not write the report: the PDF writer's trailer was not found"));
    if (Stream.write(update) != update.size())
        throw failed();
}
