#include "dmFRX.h"
#include "ConvMan.h"
#include "ExcelOutput.h"
#include "HTMLColors.h"
#include "LineShaper.h"
#include "PDFGlyphLayer.h"
#include "MemData.h"
#include "ReportLayout.h"
#include "ReportPaper.h"
#include "TextAdvances.h"
#include "dmProject.h"
#include "xDateFormat.h"
#include "xFileUtil.h"
#include "xXML.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QScopeGuard>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <utility>
#include <cmath>

using ReportPaper::TPaperProperties;

namespace {

// Band heights of the template, report units.
constexpr double TitleHeight = 52.91;
constexpr double FooterHeight = 26.46;
constexpr double HeaderHeight = 34.02;
constexpr double GroupHeight = 22.68;
constexpr double DataHeight = 22.68;
// Room a column keeps around its text when sized to it, and the widest an
// autosized column grows.
constexpr double TextMargin = 16;
constexpr double MaxAutoWidth = 256;
// The heading over an icon column and the file name starts this far left.
constexpr double IconHeadingShift = 17;
constexpr double IndentPerLevel = 16;
// Deepest level indented; deeper rows are indented as this one.
constexpr int MaxIndentLevel = 32;
// A cell's text is taken up to this many characters: more never shows in
// ReportMaxCellLines lines of the widest column.
constexpr int MaxCellText = 4000;
// Texts the column sizing keeps for the row measure are no longer than
// this: a long text (a body) is made again rather than held for every row.
constexpr qsizetype MaxKeptCellText = 256;
constexpr double UnitsPerInch = 96;

const QColor Teal(0x00, 0x80, 0x80);

bool SameName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

QColor ReadColor(const QString &text, const QColor &fallback)
{
    TColor color = 0;
    if (text.trimmed().isEmpty() || !TryHTMLColorToColor(text.trimmed(), color))
        return fallback;
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// A colour value of the template (blue in the high byte).
QColor TemplateColor(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QString CellText(const TMemField *field)
{
    if (!field)
        return QString();
    if (field->DataType() == TFieldType::ftDateTime && !field->IsNull() && field->AsFloat() == 0)
        return QString();
    QString text = field->DisplayText();
    if (text.size() > MaxCellText) {
        text.truncate(MaxCellText);
        text += QChar(ReportEllipsis);
    }
    return ReportSafeText(text);
}

// The narrowest a character of the font is (a full stop, a blank, an "i"):
// a text of n characters is at least n times as wide.
double NarrowestAdvance(const QFontMetricsF &metrics)
{
    double narrowest = metrics.horizontalAdvance(u'.');
    for (const char16_t c : {u' ', u'i', u'l', u'\''})
        narrowest = std::min(narrowest, metrics.horizontalAdvance(QChar(c)));
    return std::max(0.5, narrowest);
}

// The lines a text shows in a cell of that width: wrapped at words (inside
// a word wider than the cell), at most ReportMaxCellLines; a text that goes
// on ends its last shown line in an ellipsis. Only the start that can show
// is laid out.
QStringList WrappedCellLines(const QString &text, const QFont &font, const QFontMetricsF &metrics, double width,
                             double narrowest, TLineShaper *shaper = nullptr)
{
    width = std::max(8.0, width);
    const qsizetype room = qsizetype(ReportMaxCellLines * (width / narrowest + 2));
    QString shown = text.left(room);
    bool more = shown.size() < text.size();
    // Line breaks of the text are line breaks of the layout; lines after
    // the last that can show are not laid out.
    int breaks = 0;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QChar &c = shown[i];
        if (c == u'\r' && i + 1 < shown.size() && shown.at(i + 1) == u'\n')
            c = QChar(0xFEFF); // zero-width: the pair is one break
        else if (c == u'\r' || c == u'\n') {
            if (++breaks >= ReportMaxCellLines) {
                more = more || i + 1 < shown.size();
                shown.truncate(i);
                break;
            }
            c = QChar::LineSeparator;
        }
    }
    shown.remove(QChar(0xFEFF));
    QStringList lines;
    qsizetype end = 0;
    // The shaper breaks the lines as the layout would where it takes every
    // character of the text.
    QVarLengthArray<TLineShaper::TLineSpan, 8> spans;
    if (shaper && shaper->Wrap(shown, width, ReportMaxCellLines, spans)) {
        for (const TLineShaper::TLineSpan &span : spans) {
            lines << shown.mid(span.Start, span.Length).remove(QChar::LineSeparator);
            end = span.Start + span.Length;
        }
    } else {
        QTextLayout layout(shown, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (lines.size() < ReportMaxCellLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            lines << shown.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
            end = line.textStart() + line.textLength();
        }
        layout.endLayout();
    }
    more = more || end < shown.size();
    if (more && !lines.isEmpty()) {
        // The last line says that the text goes on.
        QString last = lines.last() + u' ' + shown.mid(end).replace(QChar::LineSeparator, u' ');
        const auto elided = [&](qsizetype length) {
            const QString given = last.left(length) + QChar(ReportEllipsis) + QChar(ReportEllipsis);
            QString cut;
            if (!shaper || !shaper->ElideRight(given, width, cut))
                cut = metrics.elidedText(given, Qt::ElideRight, width);
            return cut;
        };
        // Eliding measures the whole text it is given: one line's worth of
        // it first, which is cut where the whole would be cut as long as the
        // cut falls inside it.
        const qsizetype lineRoom = std::min(room, qsizetype(width / narrowest + 2));
        QString cut = elided(lineRoom);
        if (lineRoom < room && last.size() > lineRoom && cut.size() + 2 >= lineRoom)
            cut = elided(room);
        last = cut;
        lines.last() = last.endsWith(QChar(ReportEllipsis)) ? last : lines.last() + QChar(ReportEllipsis);
    }
    return lines;
}

bool IsNumberField(const TMemField *field)
{
    const TFieldType type = field->DataType();
    return type == TFieldType::ftInteger || type == TFieldType::ftLargeint || type == TFieldType::ftFloat;
}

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

using TFrameLines = QVarLengthArray<QLineF, 32>;

// The frame lines of a style around rect (its right line only, with
// rightOnly), in the order they are drawn.
void AddLines(TFrameLines &lines, const QRectF &rect, const TReportTextStyle &style, bool rightOnly = false)
{
    if (!rightOnly && style.LeftLine)
        lines.append(QLineF(rect.topLeft(), rect.bottomLeft()));
    if (!rightOnly && style.TopLine)
        lines.append(QLineF(rect.topLeft(), rect.topRight()));
    if (rightOnly || style.RightLine)
        lines.append(QLineF(rect.topRight(), rect.bottomRight()));
    if (!rightOnly && style.BottomLine)
        lines.append(QLineF(rect.bottomLeft(), rect.bottomRight()));
}

// Lines of a pen, drawn in one call: the PDF writer sets its graphics state
// once for them instead of once a line. With a glyph layer, by the layer
// where it takes them (over all the painter draws on the page: only for
// lines that nothing drawn later on the page may cover).
void DrawLinesWith(QPainter &painter, const QLineF *lines, qsizetype count, const QPen &pen,
                   TPDFGlyphLayer *layer = nullptr)
{
    if (count <= 0 || (layer && layer->AddLines(painter, lines, count, pen)))
        return;
    painter.setPen(pen);
    painter.drawLines(lines, int(count));
}

void DrawFrameLines(QPainter &painter, const TFrameLines &lines, const TReportTextStyle &style,
                    TPDFGlyphLayer *layer = nullptr)
{
    DrawLinesWith(painter, lines.constData(), lines.size(), QPen(style.FrameColor, style.FrameWidth), layer);
}

void DrawLines(QPainter &painter, const QRectF &rect, const TReportTextStyle &style, bool rightOnly = false,
               TPDFGlyphLayer *layer = nullptr)
{
    TFrameLines lines;
    AddLines(lines, rect, style, rightOnly);
    DrawFrameLines(painter, lines, style, layer);
}

} // namespace

QFont TReportTextStyle::Font() const
{
    QFont font(FontName);
    font.setPixelSize(std::max(1, int(std::lround(FontSize))));
    font.setBold(Bold);
    return font;
}

// ---------------------------------------------------------------------------

TReportStyleList TReportStyleList::Template()
{
    TReportStyleList list;
    const auto add = [&list](const char *name) -> TReportTextStyle & {
        TReportTextStyle style;
        style.Name = QLatin1String(name);
        list.FStyles.append(style);
        return list.FStyles.last();
    };
    TReportTextStyle &top = add("title_bkgnd_top");
    top.Color = Qt::white;
    top.FrameColor = Teal;
    top.LeftLine = top.TopLine = top.RightLine = top.BottomLine = true;
    add("title_bkgnd_bottom").Color = Qt::white;
    TReportTextStyle &title = add("title_text");
    title.Bold = true;
    title.FontColor = Teal;
    TReportTextStyle &root = add("title_root");
    root.Bold = true;
    root.FontSize = 16;
    root.FontColor = Teal;
    TReportTextStyle &header = add("header_text");
    header.Bold = true;
    header.FontColor = QColor(0x80, 0, 0);
    header.FrameColor = Teal;
    header.RightLine = header.BottomLine = true;
    TReportTextStyle &data = add("data_text");
    data.FrameColor = Qt::gray;
    data.RightLine = true;
    TReportTextStyle &footer = add("footer_text");
    footer.FontColor = Teal;
    footer.FrameColor = Teal;
    footer.FrameWidth = 2;
    footer.TopLine = true;
    return list;
}

void TReportStyleList::LoadFromFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open file \"") + FileName + QStringLiteral("\". ")
                          + file.errorString());
    const std::unique_ptr<TxmlNode> root = LoadXMLStream(&file);
    const TxmlNode *styles = root ? (SameName(root->Name(), "styles") ? root.get()
                                                                     : root->FindNode(QStringLiteral("styles")))
                                  : nullptr;
    if (!styles)
        throw Exception(QStringLiteral("No styles in the style file ") + FileName);
    LoadFromNode(styles);
}

void TReportStyleList::LoadFromNode(const TxmlNode *Root)
{
    FStyles.clear();
    for (TxmlNode *node : Root->Children()) {
        if (!SameName(node->Name(), "style") || node->GetValues(QStringLiteral("name")).isEmpty())
            continue;
        TReportTextStyle style;
        style.Name = node->GetValues(QStringLiteral("name"));
        style.Color = ReadColor(node->GetValues(QStringLiteral("color")), QColor());
        const QString font = node->GetValues(QStringLiteral("font")).trimmed();
        if (!font.isEmpty())
            style.FontName = font;
        bool ok = false;
        const double size = node->GetValues(QStringLiteral("size")).toDouble(&ok);
        if (ok && size >= 4 && size <= 200)
            style.FontSize = size;
        style.Bold = node->GetValues(QStringLiteral("bold")).trimmed() == u"1";
        style.FontColor = ReadColor(node->GetValues(QStringLiteral("fontcolor")), Qt::black);
        style.FrameColor = ReadColor(node->GetValues(QStringLiteral("framecolor")), Qt::black);
        const double width = node->GetValues(QStringLiteral("framewidth")).toDouble(&ok);
        if (ok && width > 0 && width <= 10)
            style.FrameWidth = width;
        for (const QString &line : node->GetValues(QStringLiteral("lines")).split(u',', Qt::SkipEmptyParts)) {
            const QString l = line.trimmed().toLower();
            style.LeftLine |= l == u"left";
            style.TopLine |= l == u"top";
            style.RightLine |= l == u"right";
            style.BottomLine |= l == u"bottom";
        }
        FStyles.append(style);
    }
}

const TReportTextStyle *TReportStyleList::Find(const QString &Name) const
{
    for (const TReportTextStyle &style : FStyles)
        if (style.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return &style;
    return nullptr;
}

TReportTextStyle *TReportStyleList::Find(const QString &Name)
{
    return const_cast<TReportTextStyle *>(std::as_const(*this).Find(Name));
}

QString ReportStyleSource(const QString &FileName)
{
    QString name = QFileInfo(FileName).fileName();
    name.remove(u'.');
    const QString resource = FindBuiltinResource(name.toUpper());
    return resource.isEmpty() ? FileName : resource;
}

// ---------------------------------------------------------------------------

struct TFRXData::TPageItem
{
    enum TKind { Title, Heading, DataRow, GroupHeader, GroupFooter };
    TKind Kind;
    double Top;
    double Height;
    int Row = -1;
};

TFRXData::TFRXData() : FStyles(TReportStyleList::Template()) {}

TFRXData::~TFRXData() = default;

void TFRXData::CreateReport(TReportProperties &Report, TReportStyle *Style, TMemData &Qr)
{
    TReportLayout *layout = ReportLayoutOf(Report);
    if (!layout)
        throw Exception(QStringLiteral("The report has no layout"));
    FQr = &Qr;
    FLevel = Qr.FindField(QStringLiteral("level"));
    FIsFolder = Qr.FindField(QStringLiteral("is_folder"));
    FOwner = Qr.FindField(QStringLiteral("owner_id"));
    if (Style) {
        TReportStyleList loaded;
        loaded.LoadFromFile(ReportStyleSource(Style->FileName()));
        FStyles = loaded;
    }
    ApplyPaper(*layout);
    SizeColumns(*layout);
    FGroupBands = layout->ViewProperties().testFlag(TCustomReportLayout::rstSummary);
    BuildColumns(*layout);

    FReportName = Report.Name();
    FRootFolder = Report.Vars().RootFolder;
    FDate = FormatDateTime(QStringLiteral("ddddd"), Now());
    const TPaperProperties *paper = layout->Paper();
    FSlots.clear();
    for (int slot = TPaperProperties::pcTopLeft; slot <= TPaperProperties::pcBottomRight; ++slot)
        FSlots.push_back(paper->GetColontitul(TPaperProperties::TPaperColontitul(slot)));

    MeasureRows();
    Paginate();
}

void TFRXData::ApplyPaper(const TReportLayout &Layout)
{
    const TPaperProperties *paper = Layout.Paper();
    double width = paper->Width(Paper::puInches) * UnitsPerInch;
    double height = paper->Height(Paper::puInches) * UnitsPerInch;
    FLandscape = paper->Orientation() == Paper::poLandscape;
    if (FLandscape)
        std::swap(width, height);
    // A page of no size (a hostile custom size) still gets a page.
    FPageWidth = std::clamp(width, 96.0, 200 * UnitsPerInch);
    FPageHeight = std::clamp(height, 96.0, 200 * UnitsPerInch);
    const TPaperProperties::TPaperMargin sides[4] = {TPaperProperties::pmLeft, TPaperProperties::pmTop,
                                                     TPaperProperties::pmRight, TPaperProperties::pmBottom};
    for (int i = 0; i < 4; ++i)
        FMargins[i] = std::max(0.0, paper->GetMarginIdx(sides[i]) * UnitsPerInch);
    // Margins that leave no room give the page back its room.
    if (FMargins[0] + FMargins[2] > FPageWidth / 2)
        FMargins[0] = FMargins[2] = 0;
    if (FMargins[1] + FMargins[3] > FPageHeight / 2)
        FMargins[1] = FMargins[3] = 0;
}

void TFRXData::SizeColumns(TReportLayout &Layout)
{
    const TPaperProperties *paper = Layout.Paper();
    const bool autosize = paper->Options().testFlag(TPaperProperties::ppoAutosize);
    const TReportTextStyle *dataStyle = FStyles.Find(QStringLiteral("data_text"));
    const QFontMetricsF metrics(dataStyle ? dataStyle->Font() : TReportTextStyle().Font());
    std::vector<TReportColumn *> columns;
    for (const auto &column : Layout)
        columns.push_back(column.get());
    std::vector<const TMemField *> fields;
    for (TReportColumn *column : columns)
        fields.push_back(FQr->FieldByName(column->Name));

    double sum = 0;
    FCellAdvances.clear();
    FCellTexts.clear();
    const double narrowest = NarrowestAdvance(metrics);
    TTextAdvances advances(metrics);
    TLineShaper shaper(dataStyle ? dataStyle->Font() : TReportTextStyle().Font());
    if (autosize) {
        const size_t cells = size_t(std::max(0, FQr->RecordCount())) * columns.size();
        FCellAdvances.reserve(cells);
        FCellTexts.assign(cells, std::nullopt);
        std::vector<double> widths;
        for (TReportColumn *column : columns) {
            const QString caption = column->Caption.isEmpty() ? column->Name : column->Caption;
            widths.push_back(metrics.horizontalAdvance(caption) + TextMargin);
        }
        for (FQr->First(); !FQr->Eof(); FQr->Next()) {
            CheckReportCancel(FCancel);
            for (size_t c = 0; c < columns.size(); ++c) {
                const TMemField *field = fields[c];
                if (field->DataType() == TFieldType::ftVariant) { // pictures keep their width
                    FCellAdvances.push_back(-1);
                    continue;
                }
                // A column as wide as it grows is measured no more (the
                // rows measure what they need themselves).
                if (widths[c] >= MaxAutoWidth) {
                    FCellAdvances.push_back(-1);
                    continue;
                }
                const QString text = CellText(field);
                if (const size_t at = FCellAdvances.size(); at < cells && text.size() <= MaxKeptCellText)
                    FCellTexts[at] = text;
                // A line of more characters than fit at their narrowest is
                // wider than the widest column: not measured.
                const auto advance = [&](const QString &line) {
                    if (line.size() * narrowest >= MaxAutoWidth)
                        return MaxAutoWidth;
                    double width = 0;
                    return shaper.Advance(line, width) ? width : advances(line);
                };
                double widest = 0;
                if (text.contains(u'\n') || text.contains(u'\r')) {
                    // The lines that show.
                    int counted = 0;
                    for (const QString &line : SheetTextLines(text)) {
                        widest = std::max(widest, advance(line));
                        if (++counted >= ReportMaxCellLines)
                            break;
                    }
                    FCellAdvances.push_back(-1);
                } else {
                    widest = advance(text);
                    FCellAdvances.push_back(widest < MaxAutoWidth ? float(widest) : -1.f);
                }
                widths[c] = std::max(widths[c], std::min(widest + TextMargin, MaxAutoWidth));
            }
        }
        for (size_t c = 0; c < columns.size(); ++c) {
            // Picture columns keep the width the layout gives them.
            if (fields[c]->DataType() == TFieldType::ftVariant)
                widths[c] = TReportLayout::ColWidth(*columns[c]);
            columns[c]->Width = int(std::lround(widths[c]));
            sum += columns[c]->Width;
        }
    } else {
        for (TReportColumn *column : columns)
            sum += TReportLayout::ColWidth(*column);
    }

    if (!paper->Options().testFlag(TPaperProperties::ppoFitToPage) || sum <= 0)
        return;
    if (sum > BandWidth() - double(columns.size()) && autosize && FPageWidth < FPageHeight) {
        std::swap(FPageWidth, FPageHeight);
        FLandscape = true;
    }
    // The bands keep one unit between columns.
    const double available = BandWidth() - double(std::max<size_t>(columns.size(), 1) - 1);
    if (sum <= available)
        return;
    const double factor = available / sum;
    // The data font changes size: the advances measured above no longer hold.
    FCellAdvances.clear();
    for (const char *name : {"data_text", "header_text"})
        if (TReportTextStyle *style = FStyles.Find(QLatin1String(name)))
            style->FontSize = std::max(1.0, double(std::lround(style->FontSize * factor)));
    for (TReportColumn *column : columns)
        column->Width = std::max(1, int(std::lround(TReportLayout::ColWidth(*column) * factor)));
}

void TFRXData::BuildColumns(TReportLayout &Layout)
{
    FColumns.clear();
    FDataBandHeight = DataHeight;
    const bool fullFolder = Layout.ViewProperties().testFlag(TCustomReportLayout::rstFullFolderName);
    const TReportColumns *catalogue = CurrentProjectData ? CurrentProjectData->GetReportColumns() : nullptr;
    const double band = BandWidth();
    const int summary = Layout.SummaryWidth();
    double x = 0;
    bool icon = false;
    const int count = Layout.Count();
    for (int i = 0; i < count; ++i) {
        const TReportColumn &column = *Layout.GetColumn(i);
        const TReportColumnDefinition *def = catalogue ? catalogue->Find(column.Name) : nullptr;
        TColumnBox box;
        box.Name = column.Name;
        box.Field = FQr->FieldByName(column.Name);
        box.Caption = column.Caption.isEmpty() ? column.Name : column.Caption;
        double w = TReportLayout::ColWidth(column);
        if (SameName(column.Name, "filename"))
            w = std::max(w, double(std::lround(band - (summary - TReportLayout::ColWidth(column)) - 10)));
        box.Left = x;
        box.Width = w;
        box.Image = def && def->FieldType.compare(QLatin1String("image"), Qt::CaseInsensitive) == 0;
        box.FileIcon = SameName(column.Name, "fileicon");
        const bool last = i == count - 1;
        if (!box.Image) {
            box.RightAlign = IsNumberField(box.Field);
            box.RightLine = !last;
            box.FileNameIndent = SameName(column.Name, "filename") && !fullFolder;
            if (def && def->CanSummary) {
                box.BoldFolders = true;
                box.FileNameIndent = false;
            }
        } else {
            int h = 0;
            if (column.FSettings)
                h = column.FSettings->GetValue(QStringLiteral("height")).toInt();
            if (h <= 0)
                h = column.Width;
            if (h <= 0)
                h = int(w);
            box.ImageHeight = std::min(h, 1000);
            FDataBandHeight = std::max(FDataBandHeight, double(box.ImageHeight + 8));
            box.RightLine = !box.FileIcon && !last;
        }
        if (box.FileIcon) {
            x += w + 1;
            icon = true;
        } else {
            box.HasHeading = true;
            if (icon) {
                box.HeadingLeft = x - IconHeadingShift;
                box.HeadingWidth = w + IconHeadingShift;
                icon = false;
                x += box.HeadingWidth + 1 - IconHeadingShift;
            } else {
                box.HeadingLeft = x;
                box.HeadingWidth = w;
                x += w + 1;
            }
        }
        FColumns.push_back(box);
    }
    int headings = 0;
    for (const TColumnBox &box : FColumns)
        headings += box.HasHeading ? 1 : 0;
    FHeaderVisible = headings > 1;
}

void TFRXData::MeasureRows()
{
    const TReportTextStyle *dataStyle = FStyles.Find(QStringLiteral("data_text"));
    QFont font = dataStyle ? dataStyle->Font() : TReportTextStyle().Font();
    QFont bold = font;
    bold.setBold(true);
    const QFontMetricsF metrics(font);
    const QFontMetricsF boldMetrics(bold);
    TLineShaper shaper(font), boldShaper(bold);
    const double narrowest = NarrowestAdvance(metrics);
    const double pageRoom = FPageHeight - FMargins[1] - FMargins[3] - FooterHeight - HeaderHeight - TitleHeight
                            - 2 * GroupHeight;
    FRowHeights.clear();
    FOwners.clear();
    FCellDraw.clear();
    FCellLines.clear();
    // The fonts and the narrowest advance painting wraps with (as Print
    // sets them): the data font as it is, bold, not bold.
    QFont notBold = font;
    notBold.setBold(false);
    const double paintNarrowest = std::min(narrowest, NarrowestAdvance(QFontMetricsF(notBold)));
    // The advances the column sizing measured, one per row and column, when
    // it measured them with this font.
    const size_t cells = size_t(std::max(0, FQr->RecordCount())) * FColumns.size();
    const bool measured = FCellAdvances.size() == cells;
    if (FCellTexts.size() != cells)
        FCellTexts.assign(cells, std::nullopt);
    size_t cell = 0;
    for (FQr->First(); !FQr->Eof(); FQr->Next(), cell += FColumns.size()) {
        CheckReportCancel(FCancel);
        const bool folder = FIsFolder && FIsFolder->AsInteger() == 1;
        double height = FDataBandHeight;
        FCellDraw.resize(FCellDraw.size() + FColumns.size(), Wrapped);
        FCellLines.resize(FCellDraw.size());
        for (const TColumnBox &box : FColumns) {
            if (box.Image)
                continue;
            double width = box.Width - 4;
            if (box.FileNameIndent && FLevel)
                width -= std::clamp(FLevel->AsInteger(), 0, MaxIndentLevel) * IndentPerLevel;
            const size_t column = size_t(&box - FColumns.data());
            const size_t at = cell + column;
            const QString text = TakeCellText(at, box.Field);
            if (text.isEmpty()) {
                FCellTexts[at] = text; // nothing to paint
                continue;
            }
            const bool isBold = folder && (box.FileNameIndent || box.BoldFolders);
            const QFontMetricsF &m = isBold ? boldMetrics : metrics;
            // Most cells hold one short line: measured without wrapping and
            // later drawn without it.
            if (!text.contains(u'\n') && !text.contains(u'\r') && text.size() * narrowest <= width) {
                double advance = 0;
                if (measured && !isBold && FCellAdvances[cell + column] >= 0)
                    advance = double(FCellAdvances[cell + column]);
                else if (!(isBold ? boldShaper : shaper).Advance(text, advance))
                    advance = m.horizontalAdvance(text);
                if (advance <= width) {
                    FCellDraw[cell + column] = SingleLine;
                    FCellTexts[at] = text;
                    height = std::max(height, m.height() + 6);
                    continue;
                }
            }
            QStringList lines =
                WrappedCellLines(text, isBold ? bold : font, m, width, narrowest, isBold ? &boldShaper : &shaper);
            height = std::max(height, lines.size() * m.lineSpacing() + 6);
            // Kept when painting would lay the text out the same way.
            const QFont &paintFont = box.FileNameIndent || box.BoldFolders ? (folder ? bold : notBold) : font;
            if (paintFont == (isBold ? bold : font) && paintNarrowest == narrowest
                && PaintTextRect(box, 0, 1).width() == width)
                FCellLines[cell + column] = std::move(lines);
        }
        FRowHeights.push_back(std::min(height, std::max(DataHeight, pageRoom)));
        FOwners.push_back(FOwner ? FOwner->AsInteger() : 0);
    }
    FQr->First();
}

QString TFRXData::TakeCellText(size_t Cell, const TMemField *Field)
{
    if (Cell < FCellTexts.size() && FCellTexts[Cell])
        return *std::exchange(FCellTexts[Cell], std::nullopt);
    return CellText(Field);
}

void TFRXData::Paginate()
{
    FPages.clear();
    const double top = FMargins[1];
    const double bottom = FPageHeight - FMargins[3] - FooterHeight;
    double y = 0;
    bool body = false; // the page holds a band of the data
    const auto newPage = [&]() {
        FPages.emplace_back();
        y = top;
        body = false;
        if (FPages.size() == 1) {
            FPages.back().push_back({TPageItem::Title, y, TitleHeight});
            y += TitleHeight;
        }
        if (FHeaderVisible) {
            FPages.back().push_back({TPageItem::Heading, y, HeaderHeight});
            y += HeaderHeight;
        }
    };
    const auto place = [&](TPageItem::TKind kind, double height, int row) {
        // A group footer stays with its last row; a band taller than a page
        // still gets a page of its own.
        if (y + height > bottom && body && kind != TPageItem::GroupFooter)
            newPage();
        FPages.back().push_back({kind, y, height, row});
        y += height;
        body = true;
    };
    newPage();
    const int rows = int(FRowHeights.size());
    for (int row = 0; row < rows; ++row) {
        const bool groupStart = FGroupBands && (row == 0 || FOwners[size_t(row)] != FOwners[size_t(row - 1)]);
        if (groupStart)
            place(TPageItem::GroupHeader, GroupHeight, row);
        place(TPageItem::DataRow, FRowHeights[size_t(row)], row);
        const bool groupEnd = FGroupBands && (row == rows - 1 || FOwners[size_t(row)] != FOwners[size_t(row + 1)]);
        if (groupEnd)
            place(TPageItem::GroupFooter, GroupHeight, row);
    }
}

int TFRXData::Print(QPagedPaintDevice &Device, TPDFGlyphLayer *Layer)
{
    const QPageSize size(QSizeF(FPageWidth / UnitsPerInch * 72, FPageHeight / UnitsPerInch * 72), QPageSize::Point,
                         QString(), QPageSize::ExactMatch);
    Device.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&Device))
        throw Exception(QStringLiteral("Cannot print the report"));
    // The device's own pixels per report unit.
    const double scale = Device.logicalDpiX() / UnitsPerInch;
    const TReportTextStyle *data = FStyles.Find(QStringLiteral("data_text"));
    FRowFonts[0] = data ? data->Font() : TReportTextStyle().Font();
    FRowFonts[1] = FRowFonts[0];
    FRowFonts[1].setBold(true);
    FRowFonts[2] = FRowFonts[0];
    FRowFonts[2].setBold(false);
    FHeadingShaper.reset();
    FGlyphLayer = Layer;
    // The layer draws its lines over the whole page: only where nothing
    // painted after a row (the next row's fill, a group band) would cover
    // a part of them.
    FLineLayer = FGroupBands || (data && data->Color.isValid()) ? nullptr : Layer;
    for (int i = 0; i < 3; ++i) {
        FRowMetrics[i].emplace(FRowFonts[i]);
        FRowShapers[i] = std::make_unique<TLineShaper>(FRowFonts[i], &Device);
        FRowShapers[i]->SetGlyphLayer(Layer);
    }
    FNarrowest = std::min(NarrowestAdvance(*FRowMetrics[0]), NarrowestAdvance(*FRowMetrics[2]));
    // A cancel between pages ends the painting before the document goes.
    // The shapers draw on this device only: they go with the printing.
    const auto ending = qScopeGuard([this, &painter] {
        if (painter.isActive())
            painter.end();
        for (auto &shaper : FRowShapers)
            shaper.reset();
        FHeadingShaper.reset();
        FGlyphLayer = nullptr;
        FLineLayer = nullptr;
    });
    for (int page = 0; page < PageCount(); ++page) {
        CheckReportCancel(FCancel);
        if (page > 0)
            Device.newPage();
        if (Layer)
            Layer->BeginPage(page, Device);
        painter.save();
        painter.scale(scale, scale);
        PaintPage(painter, page);
        painter.restore();
    }
    painter.end();
    return PageCount();
}

QString TFRXData::SlotText(int Slot, int Page, bool Html) const
{
    ReportPaper::TPageTitleValues values;
    values.Folder = FRootFolder;
    values.ReportName = FReportName;
    values.Page = Page + 1;
    values.Pages = PageCount();
    values.Date = FDate;
    return ReportPaper::ExpandPageTitle(FSlots[size_t(Slot)], values, Html);
}

void TFRXData::PaintPage(QPainter &Painter, int Page)
{
    for (const TPageItem &item : FPages[size_t(Page)]) {
        switch (item.Kind) {
        case TPageItem::Title:
            PaintTitle(Painter, item.Top, Page);
            break;
        case TPageItem::Heading:
            PaintHeading(Painter, item.Top);
            break;
        case TPageItem::DataRow:
            PaintRow(Painter, item.Row, item.Top, item.Height);
            break;
        case TPageItem::GroupHeader:
            break; // the group's outline entry only; the band is empty
        case TPageItem::GroupFooter:
            PaintGroupFooter(Painter, item.Top);
            break;
        }
    }
    PaintFooter(Painter, Page);
}

namespace {

// One line of text in the painter's font: from the shaper's kept glyphs
// where they place it as the painter would, else by the painter.
void DrawTextLine(QPainter &painter, TLineShaper *shaper, const QRectF &rect, int flags, const QString &text)
{
    if (!shaper || !shaper->Draw(painter, rect, flags, text))
        painter.drawText(rect, flags, text);
}

void DrawPlain(QPainter &painter, const QRectF &rect, int flags, const QString &text, const QFont &font,
               const QColor &color)
{
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, flags | Qt::TextWordWrap, ReportSafeText(text));
}

// A slot whose text may hold markup (the product credit line): the slot's
// own markup, the values in it escaped.
void DrawMarkup(QPainter &painter, const QRectF &rect, Qt::Alignment align, const QString &html, const QFont &font,
                const QColor &color)
{
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setDefaultStyleSheet(QStringLiteral("body{color:%1}").arg(color.name()));
    doc.setHtml(QStringLiteral("<body><p align=\"%1\">").arg(align & Qt::AlignRight ? u"right" : align & Qt::AlignHCenter ? u"center" : u"left") + html
                + QStringLiteral("</p></body>"));
    doc.setTextWidth(rect.width());
    painter.save();
    painter.translate(rect.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, 0, rect.width(), rect.height());
    context.palette.setColor(QPalette::Text, color);
    painter.setClipRect(context.clip);
    doc.documentLayout()->draw(&painter, context);
    painter.restore();
}

} // namespace

void TFRXData::PaintTitle(QPainter &Painter, double Top, int Page)
{
    const double left = FMargins[0];
    const double width = BandWidth();
    const QRectF band(left, Top, width, TitleHeight);
    const TReportTextStyle *top = FStyles.Find(QStringLiteral("title_bkgnd_top"));
    const TReportTextStyle *bottom = FStyles.Find(QStringLiteral("title_bkgnd_bottom"));
    QColor begin = TemplateColor(14283263);
    QColor end = TemplateColor(12703487);
    if (top && top->Color.isValid())
        begin = top->Color;
    if (bottom && bottom->Color.isValid())
        end = bottom->Color;
    const QColor frame = top ? top->FrameColor : Teal;
    Painter.save();
    if (begin == Qt::white && end == Qt::white) {
        Painter.setPen(QPen(frame, top ? top->FrameWidth : 1));
        Painter.setBrush(Qt::white);
        Painter.drawRoundedRect(band.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    } else {
        QLinearGradient gradient(band.topLeft(), band.bottomLeft());
        gradient.setColorAt(0, begin);
        gradient.setColorAt(1, end);
        Painter.fillRect(band, gradient);
        if (top && (top->LeftLine || top->TopLine || top->RightLine || top->BottomLine))
            DrawLines(Painter, band, *top);
    }
    Painter.restore();

    const TReportTextStyle *title = FStyles.Find(QStringLiteral("title_text"));
    const TReportTextStyle *root = FStyles.Find(QStringLiteral("title_root"));
    const TReportTextStyle fallback;
    const TReportTextStyle &titleStyle = title ? *title : fallback;
    const TReportTextStyle &rootStyle = root ? *root : fallback;
    QFont black = QFont(QStringLiteral("Arial"));
    black.setPixelSize(13);
    const double side = std::min(298.58, (width - 113.39) / 2);
    DrawPlain(Painter, QRectF(left + 4, Top + 3.78, side - 4, 22.68), Qt::AlignLeft | Qt::AlignVCenter,
              SlotText(TPaperProperties::pcTopLeft, Page, false), titleStyle.Font(), titleStyle.FontColor);
    DrawPlain(Painter, QRectF(left + width / 2 - 56.7, Top + 3.78, 113.39, 18.9), Qt::AlignHCenter | Qt::AlignVCenter,
              SlotText(TPaperProperties::pcTopCenter, Page, false), black, Qt::black);
    DrawMarkup(Painter, QRectF(left + width - side, Top + 3.78, side - 4, 22.68), Qt::AlignRight,
               SlotText(TPaperProperties::pcTopRight, Page, true), titleStyle.Font(), titleStyle.FontColor);
    DrawPlain(Painter, QRectF(left + 9.45, Top + 30.24, width - 18.9, 18.9), Qt::AlignHCenter | Qt::AlignVCenter,
              SlotText(TPaperProperties::pcTopBottom, Page, false), rootStyle.Font(), rootStyle.FontColor);
}

void TFRXData::PaintFooter(QPainter &Painter, int Page)
{
    const double left = FMargins[0];
    const double width = BandWidth();
    const double top = FPageHeight - FMargins[3] - FooterHeight;
    const TReportTextStyle *style = FStyles.Find(QStringLiteral("footer_text"));
    const TReportTextStyle fallback;
    const TReportTextStyle &footer = style ? *style : fallback;
    const QRectF band(left, top, width, FooterHeight);
    Painter.save();
    // After the rows' lines, as the page draws them.
    DrawLines(Painter, band, footer, false, FLineLayer);
    QFont black(QStringLiteral("Arial"));
    black.setPixelSize(13);
    const double side = std::min(298.58, (width - 113.39) / 2);
    DrawPlain(Painter, QRectF(left, top + 3.78, side, 22.68), Qt::AlignLeft | Qt::AlignVCenter,
              SlotText(TPaperProperties::pcBottomLeft, Page, false), footer.Font(), footer.FontColor);
    DrawPlain(Painter, QRectF(left + width / 2 - 56.7, top + 5.78, 113.39, 18.9), Qt::AlignHCenter | Qt::AlignVCenter,
              SlotText(TPaperProperties::pcBottomCenter, Page, false), black, Qt::black);
    DrawPlain(Painter, QRectF(left + width - side, top + 3.78, side - 4, 18.9), Qt::AlignRight | Qt::AlignVCenter,
              SlotText(TPaperProperties::pcBottomRight, Page, false), footer.Font(), footer.FontColor);
    Painter.restore();
}

void TFRXData::PaintHeading(QPainter &Painter, double Top)
{
    const TReportTextStyle *style = FStyles.Find(QStringLiteral("header_text"));
    const TReportTextStyle fallback;
    const TReportTextStyle &header = style ? *style : fallback;
    // Without a fill nothing of one caption covers the lines of another:
    // the lines of all go in one call after the captions (by the layer
    // where it takes them).
    const bool gathered = !header.Color.isValid();
    TFrameLines lines;
    Painter.save();
    for (const TColumnBox &box : FColumns) {
        if (!box.HasHeading)
            continue;
        const QRectF rect(FMargins[0] + box.HeadingLeft, Top + 2, box.HeadingWidth, HeaderHeight - 2);
        if (header.Color.isValid())
            Painter.fillRect(rect, header.Color);
        // The same captions on every page: drawn from the kept glyphs where
        // they fit on their line, clipped to the heading's cell (by the glyph
        // layer where it takes them, else by the painter).
        if (!FHeadingShaper) {
            FHeadingShaper = std::make_unique<TLineShaper>(header.Font(), Painter.device());
            FHeadingShaper->SetGlyphLayer(FGlyphLayer);
        }
        const QRectF textRect = rect.adjusted(2, 0, -2, 0);
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
        const QString caption = ReportSafeText(box.Caption);
        Painter.setFont(header.Font());
        Painter.setPen(header.FontColor);
        if (!FHeadingShaper->Draw(Painter, textRect, flags, caption, &rect)) {
            Painter.save();
            Painter.setClipRect(rect);
            DrawTextLine(Painter, FHeadingShaper.get(), textRect, flags, caption);
            Painter.restore();
        }
        if (gathered)
            AddLines(lines, rect, header);
        else
            DrawLines(Painter, rect, header);
    }
    DrawFrameLines(Painter, lines, header, FLineLayer);
    Painter.restore();
}

QRectF TFRXData::PaintTextRect(const TColumnBox &Box, double Top, double Height) const
{
    const int level = FLevel ? std::clamp(FLevel->AsInteger(), 0, MaxIndentLevel) : 0;
    QRectF textRect = QRectF(FMargins[0] + Box.Left, Top, Box.Width, Height).adjusted(2, 0, -2, 0);
    if (Box.FileNameIndent)
        textRect.setLeft(textRect.left() + level * IndentPerLevel);
    return textRect;
}

void TFRXData::PaintRow(QPainter &Painter, int Row, double Top, double Height)
{
    FQr->SetRecNo(Row + 1);
    const TReportTextStyle *style = FStyles.Find(QStringLiteral("data_text"));
    const TReportTextStyle fallback;
    const TReportTextStyle &data = style ? *style : fallback;
    const bool folder = FIsFolder && FIsFolder->AsInteger() == 1;
    const int level = FLevel ? std::clamp(FLevel->AsInteger(), 0, MaxIndentLevel) : 0;
    const uint8_t *drawing = FCellDraw.data() + size_t(Row) * FColumns.size();
    Painter.save();
    // The texts and pictures first, then the lines: the pen changes twice a
    // row instead of twice a cell, and nothing of one overlaps the other.
    int shownFont = -1;
    // Every text of the row in the one colour (a clip's restore keeps it).
    Painter.setPen(data.FontColor);
    for (const TColumnBox &box : FColumns) {
        const QRectF rect(FMargins[0] + box.Left, Top, box.Width, Height);
        if (data.Color.isValid())
            Painter.fillRect(rect, data.Color);
        if (box.Image) {
            QRectF picture(FMargins[0] + box.Left, Top, box.Width, box.ImageHeight + 8);
            if (box.FileIcon && FLevel)
                picture.translate(level * IndentPerLevel, 0);
            const QImage image = FieldImage(box.Field);
            if (!image.isNull()) {
                const QSizeF fit = QSizeF(image.size()).scaled(picture.size() - QSizeF(2, 2), Qt::KeepAspectRatio);
                const QSizeF shown(std::min(fit.width(), double(image.width())), std::min(fit.height(), double(image.height())));
                const QRectF target(picture.center().x() - shown.width() / 2, picture.center().y() - shown.height() / 2,
                                    shown.width(), shown.height());
                Painter.drawImage(target, image);
            }
            continue;
        }
        const QRectF textRect = PaintTextRect(box, Top, Height);
        // The data font as it is, or set bold for folders and plain for files.
        const int font = box.FileNameIndent || box.BoldFolders ? (folder ? 1 : 2) : 0;
        const Qt::Alignment align = (box.RightAlign ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        // The lines the row measure kept need not the cell's text again.
        const size_t cell = size_t(Row) * FColumns.size() + size_t(&box - FColumns.data());
        const bool kept = drawing[&box - FColumns.data()] != SingleLine && cell < FCellLines.size()
                          && !FCellLines[cell].isEmpty();
        const QString text = kept ? QString() : TakeCellText(cell, box.Field);
        if (!kept && text.isEmpty())
            continue;
        if (font != shownFont) {
            Painter.setFont(FRowFonts[font]);
            shownFont = font;
        }
        TLineShaper *shaper = FRowShapers[font].get();
        if (drawing[&box - FColumns.data()] == SingleLine) {
            DrawTextLine(Painter, shaper, textRect, int(align), text);
            continue;
        }
        // The lines the row measured, centred as a block; one line at a
        // time, no layout of a text that does not show.
        const QFontMetricsF &metrics = *FRowMetrics[font];
        QStringList lines;
        if (kept)
            lines = std::exchange(FCellLines[cell], QStringList());
        else
            lines = WrappedCellLines(text, FRowFonts[font], metrics, textRect.width(), FNarrowest);
        const double step = metrics.lineSpacing();
        const double block = step * double(lines.size());
        const bool clip = block > Height;
        if (clip) {
            Painter.save();
            Painter.setClipRect(rect);
        }
        double y = clip ? Top : Top + (Height - block) / 2;
        const int lineAlign = int((align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
        for (const QString &line : lines) {
            DrawTextLine(Painter, shaper, QRectF(textRect.left(), y, textRect.width(), step), lineAlign, line);
            y += step;
        }
        if (clip) {
            Painter.restore();
            shownFont = -1;
        }
    }
    TFrameLines lines;
    for (const TColumnBox &box : FColumns) {
        const QRectF rect(FMargins[0] + box.Left, Top, box.Width, Height);
        if (box.RightLine)
            AddLines(lines, rect, data, true);
        else if (!box.Image && &box == &FColumns.back())
            AddLines(lines, rect, data);
    }
    DrawFrameLines(Painter, lines, data, FLineLayer);
    const double right = FColumns.empty() ? FMargins[0] : FMargins[0] + FColumns.back().Left + FColumns.back().Width;
    const QLineF bottom(QPointF(FMargins[0], Top + Height), QPointF(right, Top + Height));
    DrawLinesWith(Painter, &bottom, 1, QPen(QColor(0xE0, 0xE0, 0xE0), 0.5), FLineLayer);
    Painter.restore();
}

void TFRXData::PaintGroupFooter(QPainter &Painter, double Top)
{
    const QRectF band(FMargins[0], Top, BandWidth(), GroupHeight);
    QLinearGradient gradient(band.topLeft(), band.bottomLeft());
    gradient.setColorAt(0, TemplateColor(14283263));
    gradient.setColorAt(1, TemplateColor(14674687));
    Painter.fillRect(band, gradient);
}
