#include "ExcelOutput.h"
#include "ConvMan.h"
#include "MemData.h"
#include "ReportLayout.h"
#include "SpreadsheetText.h"
#include "XlsxFile.h"
#include "dmProject.h"
#include "FileNameBytes.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <xlsxwriter.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

const QString FileIconColumn = QStringLiteral("fileicon");
const QString ThumbnailColumn = QStringLiteral("thumbnail");
constexpr int UnitsPerPixel = 36;
constexpr int TwipsPerPixel = 15;
constexpr int TwipsPerLine = 300;
// The lines that make a row its largest height; more lines make it no
// higher.
constexpr int MostLinesShown = TReportSheet::MaxRowHeight / TwipsPerLine + 1;
// Deepest folder level indented; deeper rows are indented as this one.
constexpr int MaxIndentLevel = 64;
bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString FieldText(const TMemField *field)
{
    return field ? field->DisplayText() : QString();
}

// The picture of a field's value: a QImage, or image file bytes.
QImage FieldImage(const TMemField *field)
{
    if (!field || field->IsNull())
        return QImage();
    const QVariant v = field->Value();
    if (v.metaType().id() == QMetaType::QImage)
        return v.value<QImage>();
    if (v.metaType().id() == QMetaType::QByteArray)
        return QImage::fromData(v.toByteArray());
    return QImage();
}

// The cell formats of the sheet, by use.
struct TFormats
{
    int Header, Folder, Number, PictureRow, PictureRowNumber, Text;
    int Date[2][2]; // [duration][picture row]

    explicit TFormats(TReportSheet &sheet)
    {
        TSheetFormat header;
        header.FontName = QStringLiteral("Arial");
        header.FontSize = 12;
        header.Bold = true;
        header.FontColor = 0xFFFFFF;
        header.FillColor = 0x00008B;
        header.MediumBorders = true;
        Header = sheet.AddFormat(header);
        TSheetFormat folder;
        folder.Bold = true;
        Folder = sheet.AddFormat(folder);
        TSheetFormat number;
        number.NumFormat = QStringLiteral("## ### ### ##0");
        number.VertAlign = TSheetFormat::vaTop;
        Number = sheet.AddFormat(number);
        TSheetFormat pictureRow;
        pictureRow.VertAlign = TSheetFormat::vaTop;
        PictureRow = sheet.AddFormat(pictureRow);
        pictureRow.NumFormat = number.NumFormat;
        PictureRowNumber = sheet.AddFormat(pictureRow);
        TSheetFormat text;
        text.VertAlign = TSheetFormat::vaTop;
        text.Wrap = true;
        Text = sheet.AddFormat(text);
        for (int duration = 0; duration < 2; ++duration)
            for (int picture = 0; picture < 2; ++picture) {
                TSheetFormat date;
                date.NumFormat = duration ? QStringLiteral("h:mm") : QStringLiteral("m/d/yy h:mm");
                date.VertAlign = picture ? TSheetFormat::vaCenter : TSheetFormat::vaTop;
                Date[duration][picture] = sheet.AddFormat(date);
            }
    }
};

// One layout column that gets a sheet column of its own.
struct TDataColumn
{
    const TReportColumn *Column;
    const TMemField *Field;
    bool Boolean;   // the catalogue types it "boolean"
    bool Thumbnail;
    bool Duration;
};

void AddPicture(TReportSheet &sheet, int row, int col, const TMemField *field, QSize cellSize)
{
    const QImage image = FieldImage(field);
    if (image.width() <= 0 || image.height() <= 0)
        return;
    TSheetPicture picture;
    picture.Row = row;
    picture.Col = col;
    picture.Name = field->FieldName() + u'_' + QString::number(row);
    QBuffer buffer(&picture.Png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return;
    picture.Size = image.size();
    picture.CellSize = cellSize;
    sheet.AddPicture(std::move(picture));
}

} // namespace

QString ReportFileUrl(const QString &Path)
{
    QString path = Path;
    path.replace(u'\\', u'/');
    // A name's bytes outside UTF-8 are escaped as bytes: as text they
    // would link a U+FFFD look-alike.
    return QString::fromLatin1(UrlOfLocalFile(path).toEncoded());
}

namespace {

// The first code unit of [begin, end) that ReportSafeText replaces, or end.
// Every cell of a report passes here (a mail's Body is thousands of
// characters): eight code units are looked at at once.
const char16_t *FirstReportUnsafe(const char16_t *begin, const char16_t *end)
{
    const char16_t *p = begin;
#ifdef __SSE2__
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (_mm_movemask_epi8(ReportUnsafeLanes(v)) != 0)
            break; // found in these eight
    }
#endif
    return std::find_if(p, end, IsReportUnsafeChar);
}

} // namespace

QString ReportSafeText(const QString &Text)
{
    // Most texts hold nothing to replace: they are shared, not copied.
    const char16_t *begin = QStringView(Text).utf16();
    const char16_t *end = begin + Text.size();
    const char16_t *first = FirstReportUnsafe(begin, end);
    if (first == end)
        return Text;
    QString safe = Text;
    for (QChar *c = safe.data() + (first - begin), *last = safe.data() + safe.size(); c != last; ++c)
        if (IsReportUnsafeChar(c->unicode()))
            *c = QChar(0xFFFD);
    return safe;
}

TExcelOutput::TExcelOutput() = default;
TExcelOutput::~TExcelOutput() = default;

void TExcelOutput::Process(QIODevice &Stream, TReportProperties &Report, TMemData &Qr, TReportStyle *)
{
    FLayout = ReportLayoutOf(Report);
    if (!FLayout)
        throw Exception(QStringLiteral("The report has no layout"));
    FReport = &Report;
    FXLS = std::make_unique<TReportSheet>();
    BuildSheet(Qr);
    SaveWorkbook(Stream);
}

void TExcelOutput::BuildSheet(TMemData &Qr)
{
    TReportSheet &sheet = *FXLS;
    const TFormats formats(sheet);
    const TReportColumns *catalogue = CurrentProjectData ? CurrentProjectData->GetReportColumns() : nullptr;

    const TReportColumn *iconColumn = FLayout->Find(FileIconColumn);
    const TReportColumn *thumbColumn = FLayout->Find(ThumbnailColumn);
    if (thumbColumn)
        FDefCellSize.setWidth(thumbColumn->Width + 2);
    else if (iconColumn)
        FDefCellSize.setWidth(18);

    QString nameColumn;
    for (const char *name : {"FileName", "FilePath"})
        if (Qr.FindField(QLatin1String(name)) && FLayout->Find(QLatin1String(name))) {
            nameColumn = QLatin1String(name);
            break;
        }
    const TMemField *nameColumnField = nameColumn.isEmpty() ? nullptr : Qr.FindField(nameColumn);
    const TMemField *nameField = Qr.FindField(QStringLiteral("name"));
    const TMemField *pathField = Qr.FindField(QStringLiteral("path"));
    const TMemField *folderField = Qr.FindField(QStringLiteral("is_folder"));
    const TMemField *levelField = Qr.FindField(QStringLiteral("level"));
    const bool linkFiles = nameColumnField && pathField && nameField;
    const TMemField *iconField = iconColumn ? Qr.FieldByName(QStringLiteral("FileIcon")) : nullptr;
    const TMemField *thumbField = thumbColumn ? Qr.FieldByName(QStringLiteral("Thumbnail")) : nullptr;

    // Heading row and the columns that follow the name column.
    const int firstCol = iconColumn ? 2 : 1;
    if (nameColumnField)
        sheet.SetString(1, firstCol, QStringLiteral("File name"));
    std::vector<TDataColumn> columns;
    for (const auto &column : *FLayout) {
        if (SameName(column->Name, FileIconColumn) || (!nameColumn.isEmpty() && SameName(column->Name, nameColumn)))
            continue;
        const TReportColumnDefinition *def = catalogue ? catalogue->Find(column->Name) : nullptr;
        columns.push_back({column.get(), Qr.FieldByName(column->Name),
                           def && SameName(def->FieldType, QStringLiteral("boolean")),
                           SameName(column->Name, ThumbnailColumn),
                           SameName(column->Name, QStringLiteral("duration"))});
        sheet.SetString(1, firstCol + int(columns.size()), column->Caption);
    }
    const int lastCol = firstCol + int(columns.size());

    const QString trueText = ConvTranslate("True");
    const QString falseText = ConvTranslate("False");
    const TCustomReportLayout::TReportViewProperties view = FLayout->ViewProperties();
    int thumbCol = 0;
    int row = 2;
    for (Qr.First(); !Qr.Eof(); Qr.Next(), ++row) {
        CheckCancel();
        const bool folder = folderField && !folderField->IsNull() && folderField->AsInteger() == 1;
        QString name;
        if (nameColumnField && ((folder && view.testFlag(TCustomReportLayout::rstFullFolderName))
                                || (!folder && view.testFlag(TCustomReportLayout::rstFullFileName))))
            name = nameColumnField->DisplayText();
        else
            name = FieldText(nameField);
        // The text as it is: a cell holds no padding (a reader searching,
        // sorting or copying the column would meet it).
        if (!view.testFlag(TCustomReportLayout::rstFullFileName) && levelField && !levelField->IsNull())
            name = QStringLiteral("    ").repeated(std::clamp(levelField->AsInteger(), 0, MaxIndentLevel)) + name;
        sheet.SetString(row, firstCol, name, folder ? formats.Folder : -1);
        if (linkFiles) {
            // Only a row that names where its file is gets a link.
            const QString path = FieldText(pathField);
            if (!path.isEmpty())
                sheet.SetLink(row, firstCol, ReportFileUrl(path + FieldText(nameField)));
        }

        const bool pictureRow = thumbField && !thumbField->IsNull();
        if (iconField && !pictureRow)
            AddPicture(sheet, row, 1, iconField, FDefCellSize);
        // The row's cells, from the name to the last column (no further: the
        // icon column is not one of them).
        if (pictureRow)
            for (int col = firstCol; col <= lastCol; ++col)
                sheet.SetCellFormat(row, col, formats.PictureRow);

        int col = firstCol;
        for (const TDataColumn &column : columns) {
            ++col;
            const TMemField *field = column.Field;
            if (column.Thumbnail && pictureRow) {
                const int size = column.Column->Width + 2;
                AddPicture(sheet, row, col, field, QSize(size, size));
                sheet.SetRowHeight(row, size * TwipsPerPixel);
                thumbCol = col;
                continue;
            }
            // A field whose text is made when asked (a message's body)
            // stores no value and still has its text.
            if (field->IsNull() && !field->OnGetText)
                continue;
            switch (field->DataType()) {
            case TFieldType::ftDateTime: {
                // Day 0 is no date.
                const double days = field->AsFloat();
                if (days != 0)
                    sheet.SetDate(row, col, days, formats.Date[column.Duration][pictureRow]);
                continue;
            }
            default:
                break;
            }
            if (column.Boolean) {
                const bool value = field->DataType() == TFieldType::ftBoolean ? field->AsBoolean() : field->AsFloat() != 0;
                sheet.SetString(row, col, value ? trueText : falseText);
                continue;
            }
            switch (field->DataType()) {
            case TFieldType::ftString:
            case TFieldType::ftWideString:
            case TFieldType::ftMemo: {
                const QString text = field->DisplayText();
                sheet.SetString(row, col, text, formats.Text);
                // A row is no higher than its largest height: lines past
                // what that holds are not counted.
                const int lines = SheetLineCount(text, MostLinesShown);
                if (lines > 1)
                    sheet.SetRowHeight(row, std::max(sheet.RowHeight(row), lines * TwipsPerLine));
                break;
            }
            case TFieldType::ftInteger:
            case TFieldType::ftLargeint:
                sheet.SetNumber(row, col, double(field->AsLargeInt()),
                                pictureRow ? formats.PictureRowNumber : formats.Number);
                break;
            case TFieldType::ftFloat:
                sheet.SetNumber(row, col, field->AsFloat(), pictureRow ? formats.PictureRow : -1);
                break;
            case TFieldType::ftBoolean:
                sheet.SetString(row, col, field->DisplayText(), pictureRow ? formats.PictureRow : -1);
                break;
            default: {
                // Pictures and other binary values have no text.
                const QVariant v = field->Value();
                if (v.canConvert<QString>() && v.metaType().id() != QMetaType::QByteArray)
                    sheet.SetString(row, col, v.toString(), pictureRow ? formats.PictureRow : -1);
            }
            }
        }
    }

    if (iconColumn || thumbColumn)
        sheet.SetColWidth(1, FDefCellSize.width() * UnitsPerPixel);
    for (int col = 1; col <= lastCol; ++col)
        sheet.SetCellFormat(1, col, formats.Header);
    if (ShowsColumnWidths())
        sheet.AutofitColumns(firstCol, lastCol, 1.1, 2560, 51200, CancelFlag());
    // The thumbnail column is as wide as its pictures, whichever rows have
    // them.
    if (thumbCol)
        sheet.SetColWidth(thumbCol, thumbColumn->Width * UnitsPerPixel);
}

// ---------------------------------------------------------------------------
// The xlsx workbook

namespace {

lxw_color_t LxwColor(unsigned rgb)
{
    // Black is a colour of its own: 0 means "none" to the library.
    return rgb == 0 ? lxw_color_t(LXW_COLOR_BLACK) : lxw_color_t(rgb);
}

class TWorkbookWriter
{
public:
    explicit TWorkbookWriter(const std::atomic<bool> *cancel) : FCancel(cancel)
    {
        FBook = FFile.Book();
        FSheet = workbook_add_worksheet(FBook, nullptr);
        if (!FSheet)
            Fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }

    void Write(const TReportSheet &sheet)
    {
        if (sheet.RowCount() > LXW_ROW_MAX)
            throw Exception(QStringLiteral("The report has more rows than a spreadsheet holds"));
        if (sheet.ColCount() > LXW_COL_MAX)
            throw Exception(QStringLiteral("The report has more columns than a spreadsheet holds"));
        for (int i = 0; i < sheet.FormatCount(); ++i)
            FFormats.push_back(MakeFormat(*sheet.Format(i)));
        // Widths go over as pixels, so that the spreadsheet shows each column
        // as wide as the sheet made it.
        for (int col = 1; col <= sheet.ColCount(); ++col)
            if (const int units = sheet.ColWidth(col))
                Check(worksheet_set_column_pixels(FSheet, lxw_col_t(col - 1), lxw_col_t(col - 1),
                                                  uint32_t((units + UnitsPerPixel / 2) / UnitsPerPixel), nullptr));
        for (int row = 1; row <= sheet.RowCount(); ++row) {
            CheckReportCancel(FCancel);
            if (const int twips = sheet.RowHeight(row))
                Check(worksheet_set_row(FSheet, lxw_row_t(row - 1), twips / 20.0, nullptr));
            for (int col = 1; col <= sheet.ColCount(); ++col)
                if (const TSheetCell *cell = sheet.Cell(row, col))
                    WriteCell(sheet, row, col, *cell);
        }
        for (const TSheetPicture &picture : sheet.Pictures()) {
            CheckReportCancel(FCancel);
            InsertPicture(picture);
        }
        CheckReportCancel(FCancel);
    }

    // Closes the workbook into Stream; raises with the reason.
    void CloseInto(QIODevice &Stream)
    {
        FBook = nullptr;
        FFile.CloseInto(Stream);
    }

private:
    [[noreturn]] void Fail(lxw_error error)
    {
        // The library's file errors leave the system's reason in errno.
        const int system = errno;
        QString text = QStringLiteral("Cannot write the spreadsheet: ") + QString::fromUtf8(lxw_strerror(error));
        const bool file = error == LXW_ERROR_CREATING_XLSX_FILE || error == LXW_ERROR_CREATING_TMPFILE
                          || error == LXW_ERROR_ZIP_FILE_OPERATION || error == LXW_ERROR_ZIP_FILE_ADD
                          || error == LXW_ERROR_ZIP_CLOSE;
        if (file && system != 0 && !GetLastErrorText(system).isEmpty())
            text += QStringLiteral(" (") + GetLastErrorText(system) + u')';
        // A file the library could not write is a failed write of the
        // report, told as the other writers' are.
        if (file)
            throw EInOutError(text);
        throw Exception(text);
    }
    void Check(lxw_error error)
    {
        if (error != LXW_NO_ERROR)
            Fail(error);
    }

    lxw_format *MakeFormat(const TSheetFormat &f)
    {
        lxw_format *format = workbook_add_format(FBook);
        if (!format)
            Fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
        if (!f.FontName.isEmpty())
            format_set_font_name(format, f.FontName.toUtf8().constData());
        if (f.FontSize > 0)
            format_set_font_size(format, f.FontSize);
        if (f.Bold)
            format_set_bold(format);
        if (f.FontColor)
            format_set_font_color(format, LxwColor(*f.FontColor));
        if (f.FillColor) {
            format_set_pattern(format, LXW_PATTERN_SOLID);
            format_set_bg_color(format, LxwColor(*f.FillColor));
        }
        if (f.MediumBorders) {
            format_set_border(format, LXW_BORDER_MEDIUM);
            format_set_border_color(format, LXW_COLOR_BLACK);
        }
        if (!f.NumFormat.isEmpty())
            format_set_num_format(format, f.NumFormat.toUtf8().constData());
        if (f.VertAlign == TSheetFormat::vaTop)
            format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
        else if (f.VertAlign == TSheetFormat::vaCenter)
            format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
        if (f.Wrap)
            format_set_text_wrap(format);
        return format;
    }

    lxw_format *FormatOf(int index) const
    {
        return index >= 0 && index < int(FFormats.size()) ? FFormats[size_t(index)] : nullptr;
    }

    // The cell at row and col of the sheet (counted from 1).
    void WriteCell(const TReportSheet &sheet, int row, int col, const TSheetCell &cell)
    {
        lxw_format *format = FormatOf(cell.Format);
        const auto r = lxw_row_t(row - 1);
        const auto c = lxw_col_t(col - 1);
        if (!cell.Link.isEmpty()) {
            // The link's text is the cell's; a link the spreadsheet cannot
            // take leaves the cell as plain text.
            // The library reads "internal:" and "external:" anywhere in a
            // URL as its own link kinds.
            QByteArray url = cell.Link.toUtf8();
            url.replace("internal:", "internal%3A").replace("external:", "external%3A");
            // The text shown is made only here: the other cells store
            // their values.
            const char *text = SpreadsheetText(sheet.CellText(row, col), FText);
            if (worksheet_write_url_opt(FSheet, r, c, url.constData(), format, text, nullptr)
                == LXW_NO_ERROR)
                return;
        }
        switch (cell.Kind) {
        case TSheetCell::ckString:
            // Always a string: a text that looks like a formula stays text.
            Check(worksheet_write_string(FSheet, r, c, SpreadsheetText(cell.Text, FText), format));
            break;
        case TSheetCell::ckNumber:
        case TSheetCell::ckDate:
            Check(worksheet_write_number(FSheet, r, c, cell.Number, format));
            break;
        case TSheetCell::ckEmpty:
            if (format)
                Check(worksheet_write_blank(FSheet, r, c, format));
            break;
        }
    }

    void InsertPicture(const TSheetPicture &picture)
    {
        lxw_image_options options{};
        options.x_offset = std::max(0, (picture.CellSize.width() - picture.Size.width()) / 2);
        options.y_offset = std::max(0, (picture.CellSize.height() - picture.Size.height()) / 2);
        options.object_position = LXW_OBJECT_MOVE_DONT_SIZE;
        const QByteArray name = picture.Name.toUtf8();
        options.description = const_cast<char *>(name.constData());
        Check(worksheet_insert_image_buffer_opt(FSheet, lxw_row_t(picture.Row - 1), lxw_col_t(picture.Col - 1),
                                                reinterpret_cast<const unsigned char *>(picture.Png.constData()),
                                                size_t(picture.Png.size()), &options));
    }

    TXlsxFile FFile;
    lxw_workbook *FBook = nullptr; // FFile's
    lxw_worksheet *FSheet = nullptr;
    std::vector<lxw_format *> FFormats; // owned by the workbook
    QByteArray FText; // a cell's text as the workbook stores it
    const std::atomic<bool> *FCancel;
};

} // namespace

void TExcelOutput::SaveWorkbook(QIODevice &Stream)
{
    TWorkbookWriter writer(CancelFlag());
    writer.Write(XLS());
    CheckCancel();
    writer.CloseInto(Stream);
}
