/*
 * Builds an XPS package in a temporary output through libarchive's ZIP writer and commits it only
 * after reading it back. The fixed parts go in first, then for each page its markup, its
 * relationships and its PNG, and last the document part, whose text grows as the pages are made.
 * The name and size of each part handed to the archive are noted on the way and compared with what
 * the read-back finds. A failure at any step returns false before the commit, with the reason in
 * Error when the caller gave one.
 */
#include "XPSWriter.h"

#include "OutputPackage.h"
#include "PDFTempOutput.h"

#include <QBuffer>
#include <QByteArray>
#include <QMap>
#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace {

// Readers learn a part's type from its extension here, so a part with a new extension needs its
// own Default entry.
const char kContentTypes[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
    "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
    "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "</Types>";

const char kRootRels[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
    "Target=\"/FixedDocSeq.fdseq\"/>"
    "</Relationships>";

const char kSequence[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
    "<DocumentReference Source=\"/Documents/1/FixedDoc.fdoc\"/>"
    "</FixedDocumentSequence>";

// XPS measures in 1/96 inch.
QString Units(double Points)
{
    // 612 points (8.5 inches) give "816.00". QString::number ignores the locale, so the decimal
    // mark is always a point and cannot be mistaken for the commas between coordinates.
    return QString::number(Points * 96.0 / 72.0, 'f', 2);
}

// archive_write_free also closes an archive still open, which may write to its output. The output
// must therefore outlive the writer, on early returns too.
struct TArchiveWriteCloser
{
    void operator()(archive *a) const { archive_write_free(a); }
};

// The size has to be set before the header goes out, as libarchive takes no more data for an entry
// than its header declares. A mere warning on the header counts as failure, and so does a short
// write.
bool AddEntry(archive *Archive, const QString &Name, const QByteArray &Data)
{
    std::unique_ptr<archive_entry, void (*)(archive_entry *)> entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), Name.toUtf8().constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), Data.size());
    if (archive_write_header(Archive, entry.get()) != ARCHIVE_OK)
        return false;
    return archive_write_data(Archive, Data.constData(), size_t(Data.size())) == la_ssize_t(Data.size());
}

void SetError(QString *Error, const QString &Text)
{
    if (Error)
        *Error = Text;
}

} // namespace

bool WriteXPSFile(const QString &FileName, int PageCount, double Dpi, const TXPSPageSource &Source, QString *Error)
{
    // Dpi is a divisor further down, so zero must stop here.
    if (PageCount < 1 || Dpi <= 0) {
        SetError(Error, QStringLiteral("No page to write"));
        return false;
    }
    TPDFTempOutput out(FileName);
    if (!out.Valid()) {
        SetError(Error, QStringLiteral("Cannot write \"%1\": %2").arg(FileName, out.ErrorString()));
        return false;
    }
    // Part name to uncompressed size, as handed to the archive.
    QMap<QString, qint64> parts;
    {
        // The writer lives only in this block, so it is closed and freed before the package is
        // read back.
        std::unique_ptr<archive, TArchiveWriteCloser> writer(archive_write_new());
        archive_write_set_format_zip(writer.get());
        archive_write_set_options(writer.get(), "zip:compression=deflate");
        // A file, not a tape: the last block is not padded.
        archive_write_set_bytes_in_last_block(writer.get(), 1);
        if (OpenArchiveOnOutput(writer.get(), out) != ARCHIVE_OK) {
            // The error text belongs to the writer, so it is copied before the return frees it.
            SetError(Error, QStringLiteral("Cannot write \"%1\": %2")
                                .arg(FileName, QString::fromLocal8Bit(archive_error_string(writer.get()))));
            return false;
        }
        // A part is noted before it is written. That does no harm on failure, since the function
        // then returns before the comparison. Names must be unique, because a second insert would
        // replace the first size.
        auto add = [&](const QString &Name, const QByteArray &Data) {
            parts.insert(Name, Data.size());
            // After a failed write the rest is not made.
            return out.ErrorString().isEmpty() && AddEntry(writer.get(), Name, Data);
        };
        bool ok = add(QStringLiteral("[Content_Types].xml"), kContentTypes) &&
                  add(QStringLiteral("_rels/.rels"), kRootRels) && add(QStringLiteral("FixedDocSeq.fdseq"), kSequence);
        QByteArray document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                              "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
        // A failed write ends the loop through ok, so no further page is asked of Source; the
        // error is reported after the archive is closed.
        for (int page = 1; ok && page <= PageCount; ++page) {
            QImage picture;
            QSizeF size;
            if (!Source(page, picture, size) || picture.isNull() || size.isEmpty()) {
                SetError(Error, QStringLiteral("Page %1 cannot be rendered").arg(page));
                return false;
            }
            // The picture's resolution tells readers its size in 1/96 inch.
            const int dotsPerMeter = qRound(Dpi / 0.0254);
            // PNG stores whole dots per metre: 300 dpi is 11811.02, kept as 11811.
            picture.setDotsPerMeterX(dotsPerMeter);
            picture.setDotsPerMeterY(dotsPerMeter);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!picture.save(&buffer, "PNG")) {
                SetError(Error, QStringLiteral("Page %1 cannot be encoded").arg(page));
                return false;
            }
            const QString n = QString::number(page);
            const QString image = QStringLiteral("/Documents/1/Resources/Images/") + n + QStringLiteral(".png");
            const QString w = Units(size.width());
            const QString h = Units(size.height());
            // The whole picture in 1/96 inch: 2550 pixels at 300 dpi give 816.00, the width of a
            // 612 point page. The brush maps this box onto the page's rectangle, so a small
            // rounding difference between the two still fills the page.
            const QString viewbox = QStringLiteral("0,0,%1,%2")
                                        .arg(QString::number(picture.width() * 96.0 / Dpi, 'f', 2),
                                             QString::number(picture.height() * 96.0 / Dpi, 'f', 2));
            // The four values go in through one arg call, which replaces every repeat of %1 and %2
            // and never searches inserted text for markers.
            const QString fixedPage =
                QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" xml:lang=\"und\" "
                               "Width=\"%1\" Height=\"%2\">"
                               "<Path Data=\"M 0,0 L %1,0 L %1,%2 L 0,%2 Z\"><Path.Fill>"
                               "<ImageBrush ImageSource=\"%3\" Viewbox=\"%4\" ViewboxUnits=\"Absolute\" "
                               "Viewport=\"0,0,%1,%2\" ViewportUnits=\"Absolute\" TileMode=\"None\"/>"
                               "</Path.Fill></Path></FixedPage>")
                    .arg(w, h, image, viewbox);
            // A page must declare each resource it uses in a .rels part named after it, in the
            // _rels folder beside it.
            const QString pageRels =
                QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"R1\" "
                               "Type=\"http://schemas.microsoft.com/xps/2005/06/required-resource\" Target=\"%1\"/>"
                               "</Relationships>")
                    .arg(image);
            // ZIP entry names have no leading slash, while references in the markup do; mid(1)
            // drops it from the image's path.
            ok = add(QStringLiteral("Documents/1/Pages/") + n + QStringLiteral(".fpage"), fixedPage.toUtf8()) &&
                 add(QStringLiteral("Documents/1/Pages/_rels/") + n + QStringLiteral(".fpage.rels"),
                     pageRels.toUtf8()) &&
                 add(image.mid(1), png);
            document += QStringLiteral("<PageContent Source=\"/Documents/1/Pages/%1.fpage\" Width=\"%2\" Height=\"%3\"/>")
                            .arg(n, w, h)
                            .toUtf8();
        }
        document += "</FixedDocument>";
        // Written last because only now does it list every page; readers find parts by name, not
        // by position.
        ok = ok && add(QStringLiteral("Documents/1/FixedDoc.fdoc"), document);
        // Closing writes the ZIP's central directory, so it can fail even when every part went in.
        // It runs after a failed part too, before the error text is read.
        const bool closed = archive_write_close(writer.get()) == ARCHIVE_OK;
        if (!ok || !closed || !out.ErrorString().isEmpty()) {
            // The system's reason where a write failed, else the library's.
            SetError(Error, QStringLiteral("Cannot write \"%1\": %2")
                                .arg(FileName, !out.ErrorString().isEmpty()
                                                   ? out.ErrorString()
                                                   : QString::fromLocal8Bit(archive_error_string(writer.get()))));
            return false;
        }
    }
    // Read back before it counts as written: every part is there, whole.
    QString error;
    QMap<QString, qint64> written;
    // Both maps must match exactly: a missing part, an extra one or a different size fails the
    // file.
    if (!ZipPackageComplete(out, error, &written) || written != parts) {
        SetError(Error, QStringLiteral("Cannot write \"%1\": %2")
                            .arg(FileName, error.isEmpty() ? QStringLiteral("the package is incomplete") : error));
        return false;
    }
    if (!out.Commit()) {
        SetError(Error, QStringLiteral("Cannot write \"%1\": %2").arg(FileName, out.ErrorString()));
        return false;
    }
    return true;
}
