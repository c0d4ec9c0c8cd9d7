#include "PDFOutput.h"
#include "ConvMan.h"
#include "DeflateLevel.h"
#include "dmFRX.h"
#include "PDFGlyphLayer.h"
#include "xFileUtil.h"
#include "PDFInfoProp.h"

#include <QBuffer>
#include <QDateTime>
#include <QIODevice>
#include <QPdfWriter>
#include <QRegularExpression>

namespace {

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
        if (!value.isEmpty())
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
    data.SetCancelFlag(CancelFlag());
    data.CreateReport(Report, Style, Qr);

    const QString company = QString::fromLatin1(kPDFCompanyName);
    const QString title = ConvTranslate("Report");
    // Drawn in memory and handed on in one piece: the writer does not tell
    // when its device refused a write, and the information is added after
    // its trailer. (Handed on as it comes through a device of our own it
    // took longer: the writer's buffers of every page then come and go at
    // the top of the heap, which the allocator gives back and takes again.)
    QByteArray pdf;
    // Most lines of text are written by the layer, as an update of the
    // writer's pages.
    TPDFGlyphLayer lines;
    {
        // The writer compresses each page as it ends it, in one call that
        // libdeflate answers at a fraction of zlib's time.
        const TDeflateLevelScope level(PdfReportDeflateLevel, PdfReportDeflateLevel);
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setCreator(company);
        writer.setTitle(title);
        data.Print(writer, &lines);
    }
    const QByteArray withLines = lines.Update(pdf);
    const QByteArray &last = withLines.isEmpty() ? pdf : withLines;
    const auto failed = [&Stream]() {
        return EInOutError(QStringLiteral("Cannot write the report: ")
                           + (Stream.errorString().isEmpty() ? QStringLiteral("the stream refused the data")
                                                             : Stream.errorString()));
    };
    // The writer has no author, subject or producer of its own.
    const QByteArray update = InformationUpdate(last.right(4096), pdf.size() + withLines.size(),
                                                {{"/Title", title},
                                                 {"/Subject", title},
                                                 {"/Author", company},
                                                 {"/Creator", company},
                                                 {"/Producer", company}});
    if (update.isEmpty())
        throw Exception(QStringLiteral("Cannot write the report: the PDF writer's trailer was not found"));
    if (Stream.write(pdf) != pdf.size() || Stream.write(withLines) != withLines.size()
        || Stream.write(update) != update.size())
        throw failed();
}
