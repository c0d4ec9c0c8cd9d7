/*
 * Writes pages of positioned text and pictures into an xlsx workbook by dividing each page into a
 * grid and joining the texts that fall on one cell. Start opens the book, PlayMetafile then runs
 * once for each page, and DoEndDoc closes and commits it, while Abandon drops it uncommitted. The
 * book is the state these steps share, together with the row offset that lets continuous pages
 * follow each other on one sheet. The derived engine measures the line spacing while it sorts the
 * items, so the grid is settled before any cell is computed.
 */
#include "ExcelEngine.h"

#include "ConvMan.h"
#include "PDFTempOutput.h"
#include "SpreadsheetText.h"
#include "XlsxFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <cmath>
#include <list>
#include <xlsxwriter.h>

namespace {

// Text items of one page at most; a hostile page ends there.
constexpr int kMaxPageItems = 100000;

} // namespace

// The workbook being written, under a temporary name beside its destination.
class TgtExcelEngine::TBook
{
public:
    // The first sheet is made here, so page 1 finds one ready. When this constructor throws, the
    // engine is left without a book.
    explicit TBook(const QString &FileName) : FileName(FileName), Temp(FileName)
    {
        if (!Temp.Valid())
            Fail(Temp.ErrorString());
        Book = File.Book();
        NewSheet();
    }

    // Every failure of the book ends here as an EDocEngineError naming the destination; an empty
    // Detail leaves just the general sentence.
    [[noreturn]] void Fail(const QString &Detail)
    {
        throw EDocEngineError(ConvTranslate("The spreadsheet cannot be written:") + u' ' + FileName
                              + (Detail.isEmpty() ? QString() : u' ' + Detail));
    }
    void Check(lxw_error Error)
    {
        if (Error != LXW_NO_ERROR)
            Fail(QString::fromUtf8(lxw_strerror(Error)));
    }
    void NewSheet()
    {
        Sheet = workbook_add_worksheet(Book, nullptr);
        if (!Sheet)
            Fail(QString());
        Sheets.append(Sheet);
    }
    lxw_format *Format(const TEngineTextItem &Item)
    {
        // Whole sizes from 1 to 409, the largest a spreadsheet accepts: 10.6 becomes 11, 0.2
        // becomes 1.
        const int size = std::clamp(int(std::lround(Item.FontSize)), 1, 409);
        // One format serves all cells with the same rounded size and font name, so 10.6 and 11.2
        // points of one font share an entry.
        const QString key = QString::number(size) + u'/' + Item.FontName;
        if (lxw_format *f = Formats.value(key))
            return f;
        lxw_format *f = workbook_add_format(Book);
        if (!f)
            Fail(QString());
        format_set_font_size(f, size);
        if (!Item.FontName.isEmpty())
            format_set_font_name(f, Item.FontName.toUtf8().constData());
        Formats.insert(key, f);
        return f;
    }
    void Close(double DefaultRowPoints)
    {
        // The height is set only now, on all sheets at once, because it may still change while
        // pages are played.
        for (lxw_worksheet *sheet : std::as_const(Sheets))
            worksheet_set_default_row(sheet, DefaultRowPoints, LXW_FALSE);
        Book = nullptr;
        try {
            File.CloseInto(Temp.Device());
        } catch (const Exception &e) {
            // An error of the output device says more than the exception it led to, so it is
            // preferred.
            Fail(!Temp.ErrorString().isEmpty() ? Temp.ErrorString() : e.Message());
        }
        if (!Temp.Commit())
            Fail(Temp.ErrorString());
    }

    QString FileName;
    TPDFTempOutput Temp;
    // Declared before File, so it is destroyed after it: the bytes outlive the workbook even when
    // the book is dropped unclosed.
    std::list<QByteArray> Pictures; // kept until the book is closed
    TXlsxFile File;
    lxw_workbook *Book = nullptr; // File's
    lxw_worksheet *Sheet = nullptr;
    QList<lxw_worksheet *> Sheets;
    QHash<QString, lxw_format *> Formats;
};

TgtExcelEngine::TgtExcelEngine()
{
    SetFileExtension(QStringLiteral("xlsx"));
    SetProcessAfterEachPage(true);
}

TgtExcelEngine::~TgtExcelEngine() = default;

void TgtExcelEngine::SetVerticalFactor(double Value)
{
    // The factor is a divisor in the row computation, so zero and negative values are ignored and
    // the old one stays.
    if (Value > 0)
        FVerticalFactor = Value;
}

void TgtExcelEngine::SetHorizontalFactor(double Value)
{
    if (Value > 0)
        FHorizontalFactor = Value;
}

void TgtExcelEngine::SetDefaultCellHeight(double Value)
{
    if (Value > 0)
        FDefaultCellHeight = Value;
}

void TgtExcelEngine::Start()
{
    // An unfinished earlier book goes first; if opening the new one throws, PlayMetafile finds no
    // book and refuses to run.
    FBook.reset();
    FRowOffset = 0;
    QString file = FileName();
    // The extension is appended, not exchanged: "report.v2" becomes "report.v2.xlsx", while
    // "REPORT.XLSX" stays as it is.
    if (!FileExtension().isEmpty() && QFileInfo(file).suffix().compare(FileExtension(), Qt::CaseInsensitive) != 0)
        file += u'.' + FileExtension();
    FBook = std::make_unique<TBook>(file);
}

void TgtExcelEngine::AdjustTextItemList(QList<TEngineTextItem> &Items)
{
    // Rows are compared by grid line, not by exact height: with a factor of 20, items at y 21 and
    // 38 share row 1 and are ordered by x. The stable sort keeps the page's order for items at
    // equal places.
    std::stable_sort(Items.begin(), Items.end(), [this](const TEngineTextItem &A, const TEngineTextItem &B) {
        const int rowA = int(std::floor(A.Pos.y() / FVerticalFactor));
        const int rowB = int(std::floor(B.Pos.y() / FVerticalFactor));
        return rowA != rowB ? rowA < rowB : A.Pos.x() < B.Pos.x();
    });
}

void TgtExcelEngine::PlayMetafile(const TEnginePage &Page)
{
    if (!FBook)
        throw EDocEngineError(QStringLiteral("The document has not been begun."));
    if (!FContinuous && CurrentPageNumber() > 1) {
        FBook->NewSheet();
        FRowOffset = 0;
    }
    QList<TEngineTextItem> items = Page.TextItems();
    if (items.size() > kMaxPageItems)
        items.resize(kMaxPageItems);
    AdjustTextItemList(items);

    // Items on one cell share it, in their order.
    QMap<QPair<qint64, qint64>, QPair<QString, const TEngineTextItem *>> cells;
    // One before the page's first row, so a page without text leaves the offset unchanged.
    qint64 lastRow = FRowOffset - 1;
    for (const TEngineTextItem &item : std::as_const(items)) {
        if (item.Text.isEmpty())
            continue;
        // With an offset of 10 and a factor of 20, y 45 gives row 12. Positions above or left of
        // the page count as 0.
        const qint64 row = FRowOffset + qint64(std::floor(std::max(0.0, item.Pos.y()) / FVerticalFactor));
        const qint64 col = qint64(std::floor(std::max(0.0, item.Pos.x()) / FHorizontalFactor));
        if (row > LXW_ROW_MAX - 1)
            FBook->Fail(ConvTranslate("The document has more rows than a spreadsheet holds."));
        // Too many rows fail the document, but columns past the limit are gathered in the last
        // one.
        auto &cell = cells[{row, std::min<qint64>(col, LXW_COL_MAX - 1)}];
        cell.first += cell.first.isEmpty() ? item.Text : u' ' + item.Text;
        // The first item on a cell decides its font.
        if (!cell.second)
            cell.second = &item;
        lastRow = std::max(lastRow, row);
    }
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        lxw_format *format = FAutoFormatCells ? FBook->Format(*it.value().second) : nullptr;
        FBook->Check(worksheet_write_string(FBook->Sheet, lxw_row_t(it.key().first), lxw_col_t(it.key().second),
                                            SpreadsheetText(it.value().first).constData(), format));
    }
    // Pictures are placed relative to FRowOffset, so they must be written before it moves on to
    // the next page.
    for (const TEngineBitmap &picture : Page.Pictures)
        EncodeImage(picture.Bitmap, picture.Pos);
    for (const TEngineBitmap &shape : Page.Shapes)
        EncodeShapeBitmap(shape.Bitmap, shape.Pos);
    // The next page starts below the last text of this one.
    if (FContinuous)
        FRowOffset = int(std::min<qint64>(lastRow + 1, LXW_ROW_MAX));
}

void TgtExcelEngine::EncodeImage(const QImage &Bitmap, const QPoint &Pos)
{
    InsertPicture(Bitmap, Pos);
}

void TgtExcelEngine::EncodeShapeBitmap(const QImage &Bitmap, const QPoint &Pos)
{
    if (Bitmap.width() > 0)
        InsertPicture(Bitmap, Pos);
}

void TgtExcelEngine::InsertPicture(const QImage &Bitmap, const QPoint &Pos)
{
    if (!FBook || Bitmap.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!Bitmap.save(&buffer, "PNG"))
        return;
    // A list never moves its elements, so the pointers to earlier pictures stay valid as more are
    // added.
    FBook->Pictures.push_back(png);
    const QByteArray &kept = FBook->Pictures.back();
    const int x = std::max(0, Pos.x());
    const int y = std::max(0, Pos.y());
    const qint64 row = FRowOffset + qint64(y / FVerticalFactor);
    const qint64 col = qint64(x / FHorizontalFactor);
    // A picture outside the sheet is left out without failing the document.
    if (row > LXW_ROW_MAX - 1 || col > LXW_COL_MAX - 1)
        return;
    // The rest within the cell becomes the offset: x 150 with a factor of 64 is column 2, 22
    // pixels in.
    lxw_image_options options{};
    options.x_offset = int32_t(x - col * FHorizontalFactor);
    options.y_offset = int32_t(y - (row - FRowOffset) * FVerticalFactor);
    FBook->Check(worksheet_insert_image_buffer_opt(FBook->Sheet, lxw_row_t(row), lxw_col_t(col),
                                                   reinterpret_cast<const unsigned char *>(kept.constData()),
                                                   size_t(kept.size()), &options));
}

void TgtExcelEngine::DoEndDoc()
{
    BaseEndDoc();
    if (!FBook)
        return;
    // Rows as high as the page's lines, in points.
    FBook->Close(FDefaultCellHeight * 0.75);
    // Reached only when Close has not thrown, so a failed file is never listed as written.
    AddWrittenFile(FBook->FileName);
    FBook.reset();
}

void TgtExcelEngine::Abandon()
{
    FBook.reset();
    FRowOffset = 0;
}

// ---------------------------------------------------------------------------

void TgtExcelEngineEx::AdjustTextItemList(QList<TEngineTextItem> &Items)
{
    for (TEngineTextItem &item : Items)
        if (item.FontSize < 8)
            item.FontSize = 8;
    // How many items stand on each line position (whole pixels).
    QMap<qint64, int> lines;
    for (const TEngineTextItem &item : std::as_const(Items))
        ++lines[qint64(std::lround(item.Pos.y()))];
    // Each gap between neighbouring positions, weighted by the smaller count
    // of its two lines; equal gaps add up. The heaviest gap wins, the first
    // found on a tie.
    QHash<qint64, qint64> weights; // by gap
    QList<qint64> order;           // the gaps in the order found
    // Lines at 100, 118, 136 and 160 with 3, 3, 2 and 1 items give gap 18 the weight 3 + 2 = 5 and
    // gap 24 the weight 1, so 18 wins.
    for (auto it = lines.cbegin(); it != lines.cend() && std::next(it) != lines.cend(); ++it) {
        const auto next = std::next(it);
        const qint64 gap = next.key() - it.key();
        if (!weights.contains(gap))
            order.append(gap);
        weights[gap] += std::min(it.value(), next.value());
    }
    qint64 best = 0;
    qint64 bestWeight = 0;
    // A QHash has no fixed order; walking the list instead makes ties come out the same on each
    // run.
    for (qint64 gap : std::as_const(order))
        if (weights.value(gap) > bestWeight) {
            best = gap;
            bestWeight = weights.value(gap);
        }
    // A smaller spacing, or a page with a single line, keeps the factor in force, which may come
    // from an earlier page.
    if (best > 12) {
        SetVerticalFactor(double(best));
        SetDefaultCellHeight(double(best));
    }
    // The base sort groups by the vertical factor, so it must follow the change above.
    TgtExcelEngine::AdjustTextItemList(Items);
}

void TgtExcelEngineEx::EncodeShapeBitmap(const QImage &Bitmap, const QPoint &Pos)
{
    TgtExcelEngine::EncodeShapeBitmap(Bitmap, Pos);
    ++ImageCount;
}
