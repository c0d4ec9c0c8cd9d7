#include "HTMLOutput.h"
#include "FileNameBytes.h"
#include "Exceptions.h"
#include "ConvMan.h"
#include "OutputFile.h"
#include "ReportProp.h"
#include "xFileUtil.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <memory>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

QString Escaped(const QString &text)
{
    return ReportSafeText(text).toHtmlEscaped();
}

// The first code unit of [p, end) that AppendEscaped replaces, or end:
// eight are looked at at once (a Body is thousands of characters).
const char16_t *NextToEscape(const char16_t *p, const char16_t *end)
{
#ifdef __SSE2__
    const __m128i lt = _mm_set1_epi16('<'), gt = _mm_set1_epi16('>'), amp = _mm_set1_epi16('&');
    const __m128i quote = _mm_set1_epi16('"');
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i markup = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, lt), _mm_cmpeq_epi16(v, gt)),
                                            _mm_or_si128(_mm_cmpeq_epi16(v, amp), _mm_cmpeq_epi16(v, quote)));
        if (_mm_movemask_epi8(_mm_or_si128(ReportUnsafeLanes(v), markup)) != 0)
            break; // found in these eight
    }
#endif
    for (; p != end; ++p)
        if (*p == u'<' || *p == u'>' || *p == u'&' || *p == u'"' || IsReportUnsafeChar(*p))
            break;
    return p;
}

// Appends Text made safe and HTML-escaped (as Escaped makes it) to Html, in
// one pass over the text.
void AppendEscaped(QString &Html, const QString &Text)
{
    const char16_t *from = QStringView(Text).utf16();
    const char16_t *end = from + Text.size();
    for (const char16_t *c = NextToEscape(from, end); c != end; c = NextToEscape(c + 1, end)) {
        const char16_t u = *c;
        const bool control = IsReportUnsafeChar(u);
        Html += QStringView(from, c);
        from = c + 1;
        if (control)
            Html += QChar(0xFFFD);
        else if (u == u'<')
            Html += QLatin1String("&lt;");
        else if (u == u'>')
            Html += QLatin1String("&gt;");
        else if (u == u'&')
            Html += QLatin1String("&amp;");
        else
            Html += QLatin1String("&quot;");
    }
    Html += QStringView(from, end);
}

QString Color(unsigned rgb)
{
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

QString FormatStyle(const TSheetFormat &f)
{
    QString style;
    if (!f.FontName.isEmpty())
        style += QStringLiteral("font-family:'%1';").arg(QString(f.FontName).remove(u'\'').toHtmlEscaped());
    if (f.FontSize > 0)
        style += QStringLiteral("font-size:%1pt;").arg(f.FontSize);
    if (f.Bold)
        style += QStringLiteral("font-weight:bold;");
    if (f.FontColor)
        style += QStringLiteral("color:%1;").arg(Color(*f.FontColor));
    if (f.FillColor)
        style += QStringLiteral("background-color:%1;").arg(Color(*f.FillColor));
    if (f.MediumBorders)
        style += QStringLiteral("border:2px solid #000000;");
    if (f.VertAlign == TSheetFormat::vaTop)
        style += QStringLiteral("vertical-align:top;");
    else if (f.VertAlign == TSheetFormat::vaCenter)
        style += QStringLiteral("vertical-align:middle;");
    return style;
}

void WriteFileWhole(const QString &fileName, const QByteArray &bytes)
{
    WriteOutputFile(fileName, bytes, TOutputReplace::NewOnly);
}

// A new folder of a unique name beside the pictures' folder, made and
// removed (with what is in it) by the names' bytes: a report whose folder
// name is no UTF-8 never writes into its look-alike.
class TWrittenPictures
{
public:
    explicit TWrittenPictures(const QString &Folder)
    {
        QByteArray name = EncodeFileName(Folder + QStringLiteral("-XXXXXX"));
        if (::mkdtemp(name.data()))
            FPath = DecodeFileName(name);
        else
            FError = GetLastErrorText();
    }
    ~TWrittenPictures()
    {
        if (!FPath.isEmpty() && !FKept)
            DeleteFolderTree(FPath, true, true);
    }
    TWrittenPictures(const TWrittenPictures &) = delete;
    TWrittenPictures &operator=(const TWrittenPictures &) = delete;
    bool IsValid() const { return !FPath.isEmpty(); }
    QString Error() const { return FError; }
    QString Path() const { return FPath; }
    QString FilePath(const QString &Name) const { return FPath + u'/' + Name; }
    void Keep() { FKept = true; }

private:
    QString FPath;
    QString FError;
    bool FKept = false;
};

// Moves the written pictures into Target: a new folder takes the written
// one's place; into an existing folder each picture goes under its name, and
// files of other names stay.
void PlacePictures(TWrittenPictures &Written, const QString &Target)
{
    if (!PathExists(Target)) {
        if (::rename(EncodeFileName(Written.Path()).constData(), EncodeFileName(Target).constData()) != 0)
            throw EInOutError(QStringLiteral("Cannot create the folder"), DisplayFileName(Target), GetLastErrorText());
        Written.Keep();
        return;
    }
    QStringList names;
    {
        TFolderReader reader(Written.Path());
        QString name;
        while (reader.Next(name))
            names << name;
    }
    for (const QString &name : std::as_const(names)) {
        // rename() replaces a file of that name in one step.
        const QString to = Target + u'/' + name;
        if (::rename(EncodeFileName(Written.FilePath(name)).constData(), EncodeFileName(to).constData()) != 0)
            throw EInOutError(QStringLiteral("Cannot write the picture"), DisplayFileName(to), GetLastErrorText());
    }
}

} // namespace

QString HTMLImagesFolder(const QString &ReportFileName)
{
    const QFileInfo info(ReportFileName);
    return info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("_Images");
}

void THTMLOutput::SaveWorkbook(QIODevice &Stream)
{
    // The pictures go beside the report: its name must be known.
    const auto *file = qobject_cast<QFileDevice *>(&Stream);
    if (Destination().isEmpty() && (!file || file->fileName().isEmpty()))
        throw Exception(QStringLiteral("Only file stream supported"));
    const TReportSheet &sheet = XLS();

    // Pictures by cell. They are written into a new folder beside the
    // report and moved into the pictures' folder only when every picture is
    // written: a failure leaves no partial set.
    const QString folder = HTMLImagesFolder(Destination().isEmpty() ? file->fileName() : Destination());
    // The link spells the folder name's bytes.
    const QString folderUrl =
        QString::fromLatin1(EncodeFileName(folder.mid(folder.lastIndexOf(u'/') + 1)).toPercentEncoding());
    std::unique_ptr<TWrittenPictures> written;
    if (!sheet.Pictures().isEmpty()) {
        if (PathExists(folder) && !IsFolderPath(folder))
            throw EFCreateError(QStringLiteral("Cannot create the folder"), DisplayFileName(folder), GetLastErrorText(EEXIST));
        written = std::make_unique<TWrittenPictures>(folder);
        if (!written->IsValid())
            throw EFCreateError(QStringLiteral("Cannot create the folder"), DisplayFileName(folder), written->Error());
    }
    QHash<QPair<int, int>, QString> images;
    for (const TSheetPicture &picture : sheet.Pictures()) {
        CheckCancel();
        const QString name = MakeValidFileName(picture.Name, mvfLimitLength | mvfStrict, 4) + QStringLiteral(".png");
        WriteFileWhole(written->FilePath(name), picture.Png);
        // Built by joining: percent escapes must not meet QString::arg.
        images.insert({picture.Row, picture.Col},
                      QStringLiteral("<img src=\"") + folderUrl + u'/'
                          + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral("\" width=\"")
                          + QString::number(picture.Size.width()) + QStringLiteral("\" height=\"")
                          + QString::number(picture.Size.height()) + QStringLiteral("\" alt=\"\">"));
    }

    const QString title = Report() && !Report()->Name().isEmpty() ? Report()->Name() : ConvTranslate("Report");
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") + Escaped(title)
            + QStringLiteral("</title>\n<style>\n"
                             "table{border-collapse:collapse;font-family:'Calibri',sans-serif;font-size:11pt}\n"
                             "td{border:1px solid #d0d0d0;padding:1px 4px;vertical-align:bottom;"
                             "white-space:pre-wrap}\n"
                             "td.n{text-align:right}\ntd.p{text-align:center}\n");
    for (int i = 0; i < sheet.FormatCount(); ++i)
        html += QStringLiteral("td.f%1{%2}\n").arg(i).arg(FormatStyle(*sheet.Format(i)));
    html += QStringLiteral("</style>\n</head>\n<body>\n<table>\n");
    // The page goes out in pieces as its rows are made: the text of a large
    // report is never held whole (the output routine keeps the file aside
    // until it is complete, so a cancel or a failure still leaves none).
    const auto writeOut = [&Stream, &html] {
        WriteReportBytes(Stream, html.toUtf8());
        html.truncate(0); // its memory kept for the next piece
    };
    constexpr qsizetype PieceChars = 1 << 20;
    for (int row = 1; row <= sheet.RowCount(); ++row) {
        CheckCancel();
        if (html.size() >= PieceChars)
            writeOut();
        html += QLatin1String("<tr>");
        for (int col = 1; col <= sheet.ColCount(); ++col) {
            const TSheetCell *cell = sheet.Cell(row, col);
            const bool format = cell && cell->Format >= 0;
            const bool number = cell && (cell->Kind == TSheetCell::ckNumber || cell->Kind == TSheetCell::ckDate);
            const auto image = images.isEmpty() ? images.constEnd() : images.constFind({row, col});
            const bool picture = image != images.constEnd();
            if (!format && !number && !picture) {
                html += QLatin1String("<td>");
            } else {
                // The classes separated by blanks: "f<format> n p".
                html += QLatin1String("<td class=\"");
                const qsizetype classes = html.size();
                if (format) {
                    html += u'f';
                    html += QString::number(cell->Format);
                }
                if (number)
                    html += html.size() > classes ? QLatin1String(" n") : QLatin1String("n");
                if (picture)
                    html += html.size() > classes ? QLatin1String(" p") : QLatin1String("p");
                html += QLatin1String("\">");
            }
            if (picture)
                html += *image;
            const bool link =
                cell && !cell->Link.isEmpty() && cell->Link.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
            if (link) {
                html += QLatin1String("<a href=\"");
                html += cell->Link.toHtmlEscaped();
                html += QLatin1String("\">");
            }
            // A text cell's text is the cell's own: not copied on the way.
            if (cell && cell->Kind == TSheetCell::ckString)
                AppendEscaped(html, cell->Text);
            else
                AppendEscaped(html, sheet.CellText(row, col));
            if (link)
                html += QLatin1String("</a>");
            html += QLatin1String("</td>");
        }
        html += QLatin1String("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body>\n</html>\n");
    // The pictures take their place only when the page is made: a cancel or
    // a failure before leaves no folder of them.
    CheckCancel();
    if (written)
        PlacePictures(*written, folder);
    writeOut();
}
