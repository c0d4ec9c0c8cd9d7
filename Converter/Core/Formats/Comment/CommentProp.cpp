/*
 * Holds the header and footer of a page and paints their texts. Each of the two has up to three
 * text blocks (left, centre, right), a picture and margins, and both draw their numbers from the
 * title's one numeration. PaintTo asks Caption for each block's text, and Caption fills the macros
 * from the page context and the numeration, so the numeration has to be advanced with NextPage
 * before a page is painted. Blocks are made on demand and can change slots, so a block finds its
 * place by searching its owner. Most other methods turn settings into text and back, and text that
 * cannot be read mostly leaves the old value standing.
 */
#include "CommentProp.h"
#include "FileNameBytes.h"
#include "ConvMan.h"
#include "HTMLColors.h"
#include "xFileUtil.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

using namespace PageComment;

namespace {

// Inches as text: the shortest form that reads back as the same value, with
// "." as decimal separator.
QString InchText(double Value)
{
    return QString::number(Value, 'g', QLocale::FloatingPointShortest);
}

// Value is written only for a finite number, so callers can pass a field directly and keep its old
// content on bad input. The C locale makes "." the decimal separator whatever the user's locale
// is.
bool ReadInches(const QString &Text, double &Value)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(Text.trimmed(), &ok);
    if (ok && std::isfinite(v))
        Value = v;
    return ok;
}

// The first two numbers of a pair text such as "(1.5; 2)" or "1x2".
void ReadPairText(const QString &Text, double &First, double &Second)
{
    auto kept = [](QChar c) {
        return c.isDigit() || c == u',' || c == u';' || c == u'x' || c == u'.';
    };
    // Trims both ends down to number and separator characters: "(1.5; 2)" becomes "1.5; 2", which
    // splits into "1.5" and " 2". ReadInches drops the blank.
    qsizetype from = 0;
    qsizetype to = Text.size();
    while (from < to && !kept(Text[from]))
        ++from;
    while (to > from && !kept(Text[to - 1]))
        --to;
    // A comma separates the two numbers and is no decimal sign: "1,5" is 1 and 5. A part that is
    // missing or empty leaves its value alone, so "x2" sets only Second.
    static const QRegularExpression separators(QStringLiteral("[,;x]"));
    const QStringList words = Text.mid(from, to - from).split(separators);
    if (!words.isEmpty())
        ReadInches(words[0], First);
    if (words.size() > 1)
        ReadInches(words[1], Second);
}

// Decimal, padded with zeros to Len digits (after the sign).
QString ZeroPadded(int Value, int Len)
{
    // Widened to 64 bits first, because the smallest int has no positive counterpart in int. The
    // sign is not counted in Len: -7 with Len 3 gives "-007".
    QString digits = QString::number(std::abs(qint64(Value)));
    if (digits.size() < Len)
        digits.prepend(QString(Len - digits.size(), u'0'));
    return Value < 0 ? u'-' + digits : digits;
}

// Keeps every index into the three block slots in range; a value outside goes to the nearest end.
TCommentPosition ValidPosition(int Value)
{
    return TCommentPosition(std::clamp(Value, int(cpLeft), int(cpRight)));
}

} // namespace

TCommentContext InitCommentContext(int CurrentPage, int PageCount, const QString &FileName)
{
    return TCommentContext{CurrentPage, PageCount, FileName};
}

// ---------------------------------------------------------------------------
// Block font

void TFontProperties::SetName(const QString &Value)
{
    // Only a real change marks the font as set up; assigning the name it already has does not.
    if (Value != FName)
        FIsSetup = true;
    FName = Value;
}

void TFontProperties::SetSize(int Value)
{
    // Clamped before the comparison, so an out-of-range value that ends up at the current size is
    // no change.
    const int size = std::clamp(Value, 1, TFontObject::MaxSize);
    if (size != FSize)
        FIsSetup = true;
    FSize = size;
}

void TFontProperties::SetColor(TColor Value)
{
    if (Value != FColor)
        FIsSetup = true;
    FColor = Value;
}

QString TFontProperties::FontCmd() const
{
    return u'[' + FName + u',' + QString::number(FSize) + u',' + ColorToHTMLColor(FColor) + u']';
}

// Reads name, size and colour by position; an empty or unreadable part keeps the current value, so
// ",14" changes the size only. The fields are written directly, not through the setters, because
// here the text alone decides FIsSetup.
void TFontProperties::SetFontCmd(const QString &Value)
{
    const QStringList words = StripCommandBrackets(Value).split(u',');
    if (!words.isEmpty() && !words[0].trimmed().isEmpty())
        FName = words[0].trimmed();
    if (words.size() > 1) {
        bool ok = false;
        const int size = words[1].trimmed().toInt(&ok);
        if (ok)
            FSize = std::clamp(size, 1, TFontObject::MaxSize);
    }
    if (words.size() > 2 && !words[2].trimmed().isEmpty())
        FColor = HTMLColorToColor(words[2].trimmed());
    // Differs from the setters: any non-empty text counts as set up, even one that repeats the
    // current font, and an empty text clears the mark.
    FIsSetup = !Value.isEmpty();
}

void TFontProperties::SetPDFEmbeddingCmd(bool Value)
{
    FPDFEmbedding = Value;
    // Switching embedding off does not take back a mark that another setting made.
    if (Value)
        FIsSetup = true;
}

// Copies the look of the font only; FIsSetup, FPDFEmbedding and the owner stay those of this
// object.
void TFontProperties::Assign(const TFontProperties &Source)
{
    FName = Source.FName;
    FSize = Source.FSize;
    FStyle = Source.FStyle;
    FColor = Source.FColor;
}

void TFontProperties::Assign(const TFontObject &Source)
{
    FName = Source.Name();
    FSize = Source.Size();
    FStyle = Source.Style();
    FColor = Source.Color();
}

void TFontProperties::AssignTo(TFontObject &Dest) const
{
    Dest.SetName(FName);
    Dest.SetSize(FSize);
    Dest.SetStyle(FStyle);
    Dest.SetColor(FColor);
}

QFont TFontProperties::ToQFont(int PixelSize) const
{
    TFontObject font(FName, FSize, FColor, FStyle);
    return font.ToQFont(PixelSize);
}

bool TFontProperties::IsCmdKeyVisible(const QString &PropName) const
{
    return !FOwner || FOwner->IsCmdKeyVisible(PropName);
}

// ---------------------------------------------------------------------------
// Picture

QString TCommentImage::SizeStr() const
{
    // The comma is one of the separators ReadPairText accepts and InchText writes "." for
    // decimals, so SetSizeStr reads this text back unchanged.
    return InchText(Size.cx) + u',' + InchText(Size.cy);
}

void TCommentImage::SetSizeStr(const QString &Value)
{
    ReadPairText(Value, Size.cx, Size.cy);
}

QString TCommentImage::MarginsStr() const
{
    return InchText(Margins.X) + u',' + InchText(Margins.Y);
}

void TCommentImage::SetMarginsStr(const QString &Value)
{
    ReadPairText(Value, Margins.X, Margins.Y);
}

bool TCommentImage::IsImage() const
{
    return FEnabled && !FFileName.isEmpty() && IsFilePath(FFileName);
}

// FOwner is left out: the picture still belongs to its own header or footer after the copy.
void TCommentImage::Assign(const TCommentImage &Source)
{
    FFileName = Source.FFileName;
    FEnabled = Source.FEnabled;
    Margins = Source.Margins;
    Size = Source.Size;
    FPosition = Source.FPosition;
}

bool TCommentImage::IsCmdKeyVisible(const QString &PropName) const
{
    return (!FOwner || FOwner->IsCmdKeyVisible(PropName)) && IsImage();
}

// ---------------------------------------------------------------------------
// Text block

TCommentBlock::TCommentBlock(TCommentProperties *AOwner)
    : FFont(std::make_unique<TFontProperties>(this)), FOwner(AOwner)
{
}

TCommentBlock::~TCommentBlock() = default;

QString TCommentBlock::MarginStr() const
{
    return InchText(FMargin);
}

void TCommentBlock::SetMarginStr(const QString &Value)
{
    FMargin = StrToFloatAnySep(Value, FMargin);
}

// The slot is not stored in the block but searched for in the owner, so it cannot go stale when
// blocks are swapped. Throws for a block without an owner, and also between TakeBlock and
// PutBlock, when no slot holds it.
TCommentPosition TCommentBlock::Position() const
{
    if (FOwner)
        for (int i = cpLeft; i <= cpRight; ++i)
            if (FOwner->FText[size_t(i)].get() == this)
                return TCommentPosition(i);
    throw Exception(QStringLiteral("Invalid block position"));
}

TCommentPagePosition TCommentBlock::PagePosition() const
{
    const int position = Position();
    // Header slots are 0 to 2 and footer slots 3 to 5, so the footer's centre is 1 + 3 = 4.
    // Position has already thrown if there is no owner.
    return TCommentPagePosition(FOwner->IsFooter() ? position + 3 : position);
}

// Swaps this block with whatever is at the wanted place. From the header's left to 5, for example:
// 5 lies in the footer, 5 % 3 = 2 is its right slot, and the block from there goes to the header's
// left.
void TCommentBlock::SetPagePosition(TCommentPagePosition Value)
{
    if (Value < cppTopLeft || Value > cppBottomRight || Value == PagePosition())
        return;
    TCommentProperties *from = FOwner;
    const TCommentPosition oldPosition = Position();
    TCommentProperties *to = from;
    // Changing between header and footer needs the title that holds both; without one the block
    // stays where it is.
    if ((Value >= cppBottomLeft) != from->IsFooter()) {
        TPageTitle *title = from->Owner();
        if (!title)
            return;
        to = Value >= cppBottomLeft ? title->Footer() : title->Header();
    }
    const TCommentPosition newPosition = TCommentPosition(Value % 3);
    // Both blocks are taken out before either is put back, because PutBlock destroys what its slot
    // still holds. While it is out of the slots, self keeps this very object alive. The other
    // block may be null, which just empties the old slot.
    std::unique_ptr<TCommentBlock> self = from->TakeBlock(oldPosition);
    std::unique_ptr<TCommentBlock> other = to->TakeBlock(newPosition);
    to->PutBlock(newPosition, std::move(self));
    from->PutBlock(oldPosition, std::move(other));
}

bool TCommentBlock::IsCmdKeyVisible(const QString &PropName) const
{
    return (!FOwner || FOwner->IsCmdKeyVisible(PropName)) && !FText.isEmpty();
}

// ---------------------------------------------------------------------------
// Header and footer

TCommentProperties::TCommentProperties(TPageTitle *AOwner)
    : FImage(std::make_unique<TCommentImage>(this)), FOwner(AOwner)
{
}

TCommentProperties::~TCommentProperties() = default;

void TCommentProperties::SetVisibleOFF(bool Value)
{
    FVisible = !Value;
    // Remembers that the option was written at all, also when it was written as false.
    FVisibleOFFWritten = true;
}

QString TCommentProperties::MarginsStr() const
{
    return InchText(Margins.X) + u'x' + InchText(Margins.Y);
}

// Without an "x" the single number is the vertical margin: "0.5" changes Y only, while "1x0.5"
// sets X to 1 and Y to 0.5.
void TCommentProperties::SetMarginsStr(const QString &Value)
{
    const qsizetype x = Value.indexOf(u'x');
    if (x < 0) {
        ReadInches(Value, Margins.Y);
        return;
    }
    ReadInches(Value.left(x), Margins.X);
    ReadInches(Value.mid(x + 1), Margins.Y);
}

// Null when the slot has no block yet; EnsureBlock is the variant that makes one.
TCommentBlock *TCommentProperties::Text(TCommentPosition Position) const
{
    return FText[size_t(ValidPosition(Position))].get();
}

TCommentBlock *TCommentProperties::EnsureBlock(TCommentPosition Position)
{
    auto &slot = FText[size_t(ValidPosition(Position))];
    if (!slot)
        slot = std::make_unique<TCommentBlock>(this);
    return slot.get();
}

// Leaves the slot empty. The block's FOwner still points here until PutBlock hands it to a new
// owner.
std::unique_ptr<TCommentBlock> TCommentProperties::TakeBlock(TCommentPosition Position)
{
    return std::move(FText[size_t(ValidPosition(Position))]);
}

// A block already in the slot is destroyed, so take it out first if it is still needed. Null
// empties the slot.
void TCommentProperties::PutBlock(TCommentPosition Position, std::unique_ptr<TCommentBlock> Block)
{
    if (Block)
        Block->FOwner = this;
    FText[size_t(ValidPosition(Position))] = std::move(Block);
}

// The Cmd methods all work on the block at FCmdPosition and make it when it is missing, so even
// reading through them can create an empty block.
TFontProperties *TCommentProperties::CmdFont()
{
    return EnsureBlock(FCmdPosition)->Font();
}

QString TCommentProperties::CmdText()
{
    return EnsureBlock(FCmdPosition)->Text();
}

void TCommentProperties::SetCmdText(const QString &Value)
{
    EnsureBlock(FCmdPosition)->SetText(Value);
}

TCommentPosition TCommentProperties::CmdPosition()
{
    EnsureBlock(FCmdPosition);
    return FCmdPosition;
}

// The block moves along with the position, so text and font that were set before the position are
// not lost. A block already at the new position is replaced.
void TCommentProperties::SetCmdPosition(TCommentPosition Value)
{
    Value = ValidPosition(Value);
    if (Value == FCmdPosition)
        return;
    if (std::unique_ptr<TCommentBlock> block = TakeBlock(FCmdPosition))
        PutBlock(Value, std::move(block));
    FCmdPosition = Value;
}

TPageNumeration *TCommentProperties::Numeration() const
{
    return FOwner ? FOwner->Numeration() : nullptr;
}

bool TCommentProperties::IsComment(TCommentPosition Position) const
{
    const TCommentBlock *block = Text(Position);
    return block && !block->Text().trimmed().isEmpty();
}

bool TCommentProperties::IsComment() const
{
    // A picture counts by itself, whatever FVisible says; texts count only while FVisible is set.
    if (FImage->IsImage())
        return true;
    return FVisible && (IsComment(cpLeft) || IsComment(cpCenter) || IsComment(cpRight));
}

bool TCommentProperties::IsCmdKeyVisible(const QString &) const
{
    return IsComment();
}

// Expands the macros of one block's text. The result is also kept in FLastCaption, where Log finds
// it; a null block answers empty and leaves the kept text alone.
QString TCommentProperties::Caption(TCommentBlock *Block, const TCommentContext &Context)
{
    if (!Block)
        return QString();
    TTemplate tmpl(Block->Text(), {}, QStringLiteral("[]:"));
    const TPageNumeration *numeration = Numeration();
    // Without a numeration the context's page number is used as it is, the file number is 1 and
    // nothing is padded.
    const int running = numeration ? numeration->TotalPages() : Context.CurrentPage;
    const int fileNumber = numeration ? numeration->FileIndex() + numeration->StartFileIndex() : 1;
    const int len = numeration ? numeration->Len() : 1;
    const QString name = ExtractNameAnySlash(Context.FileName);
    auto is = [](const TMacro &m, std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (m.IsName(QString::fromLatin1(n)))
                return true;
        return false;
    };
    // The first matching branch decides a macro's value, and names no branch knows reach the last
    // one. A running number of 7 with a Len of 4 gives "0007".
    for (TMacro &macro : tmpl) {
        if (is(macro, {"page", "page counter", "bates"})) {
            macro.Value = ZeroPadded(running, len);
        } else if (is(macro, {"File Name"})) {
            macro.Value = macro.Get(name);
        } else if (is(macro, {"File Path"})) {
            macro.Value = Context.FileName;
        } else if (is(macro, {"File caption", "name"})) {
            macro.Value = macro.Get(RemoveFileExt(name, false));
        } else if (is(macro, {"nn", "File Index", "n"})) {
            macro.Value = macro.Get(fileNumber);
            // Only "nn" is padded to two digits: file 7 gives "07", file 12 stays "12".
            if (macro.IsName(QStringLiteral("nn")) && macro.Value.size() == 1)
                macro.Value.prepend(u'0');
        } else if (is(macro, {"pages", "total pages"})) {
            macro.Value = QString::number(Context.PageCount);
        } else if (is(macro, {"count", "page count"})) {
            macro.Value = macro.Get(Context.PageCount);
        } else if (is(macro, {"contents", "content"})) {
            macro.Value = ConvTranslate(macro.Name.toUtf8().constData());
        } else if (is(macro, {"date", "current date"})) {
            macro.Value = macro.Get(Now());
        } else {
            // Cleared first, so that a macro nobody answers disappears from the text; then the
            // title's handler is asked, if there is one.
            macro.Value.clear();
            if (FOwner && FOwner->OnGetMacro)
                FOwner->OnGetMacro(FOwner, macro, Context.FileName, Context.CurrentPage, Context.PageCount);
        }
    }
    FLastCaption = tmpl.Value();
    return FLastCaption;
}

void TCommentProperties::PaintTo(QPainter &Canvas, int Resolution, bool Header, const TCommentContext &Context,
                                 const QRect &Bounds)
{
    if (!IsComment())
        return;
    // Margins are inches: at the page's resolution they are pixels.
    const int mx = int(std::lround(Margins.X * Resolution));
    const int my = int(std::lround(Margins.Y * Resolution));
    const int left = Bounds.left();
    // QRect::right() is one less than left plus width, so the edge is computed here.
    const int right = Bounds.left() + Bounds.width();
    for (int i = cpLeft; i <= cpRight; ++i) {
        TCommentBlock *block = Text(TCommentPosition(i));
        if (!block)
            continue;
        // A size of 12 at a resolution of 300 gives 12 * 300 / 72 = 50 pixels. The lower bound of
        // 1 matters because integer division can reach 0, which is no valid pixel size for a font.
        const TFontProperties *font = block->Font();
        // Points at the page's resolution.
        const QFont qfont = font->ToQFont(std::max(1, font->Size() * Resolution / 72));
        const QString text = Caption(block, Context);
        // Measured for the device painted on, since text widths can differ between devices and the
        // centre and right blocks are placed by them.
        const QFontMetrics metrics(qfont, Canvas.device());
        const int cx = metrics.horizontalAdvance(text);
        const int cy = metrics.height();
        // The header is measured down from the top edge, the footer up from the bottom edge by
        // margin and line height: with top 0, height 1000, margin 50 and line height 20 the
        // footer's y is 930.
        const int y = Header ? Bounds.top() + my : Bounds.top() + Bounds.height() - my - cy;
        // The horizontal margin applies to the left and right blocks; the centre block is centred
        // between the full edges.
        int x = left + mx;
        if (i == cpCenter)
            x = (left + right - cx) / 2;
        else if (i == cpRight)
            x = right - mx - cx;
        Canvas.save();
        Canvas.setFont(qfont);
        Canvas.setPen(ColorToDrawColor(font->Color()));
        // drawText takes the baseline, while y is the top of the line, hence the ascent.
        Canvas.drawText(QPoint(x, y + metrics.ascent()), text);
        Canvas.restore();
    }
}

// ---------------------------------------------------------------------------
// Numbering

void TPageNumeration::SetStart(int Value)
{
    // The counter is set one below the start because NextPage adds one before the page is
    // numbered: SetStart(5) leaves 4, and the first page then gets 5.
    FStart = Value;
    FTotalPages = Value - 1;
}

void TPageNumeration::SetLen(int Value)
{
    FLen = std::clamp(Value, 1, MaxMacroWidth);
}

void TPageNumeration::NextPage(int CurrentPage)
{
    // When continuing, the count runs on across documents and CurrentPage is ignored. Otherwise
    // each document begins at FStart again: page 1 with a start of 5 gives 1 + 5 - 1 = 5.
    if (FContinuePrevDoc)
        ++FTotalPages;
    else
        FTotalPages = CurrentPage + FStart - 1;
}

// ---------------------------------------------------------------------------
// Suggested texts

QString TCommentHelper::MacroList() const
{
    static const char *const texts[] = {
        "[Page Counter]", "[Page Counter] of [Total Pages]", "[Current Date]", "[File Name] ", "[File Path]",
        "[File Caption]", "Back to [Contents]", "confidential", "highly confidential", "for attorneys eyes only",
        "commercially sensitive", "other________________"};
    QStringList lines;
    for (const char *t : texts)
        lines << QString::fromLatin1(t);
    return lines.join(QStringLiteral("\r\n"));
}

// ---------------------------------------------------------------------------
// Title

TPageTitle::TPageTitle(std::unique_ptr<TCommentHelper> AHelper)
    : FHelper(AHelper ? std::move(AHelper) : std::make_unique<TCommentHelper>()),
      FNumeration(std::make_unique<TPageNumeration>()), FHeader(std::make_unique<TCommentHeaderProperties>(this)),
      FFooter(std::make_unique<TCommentFooterProperties>(this))
{
}

TPageTitle::~TPageTitle() = default;

void TPageTitle::SetHelper(std::unique_ptr<TCommentHelper> Value)
{
    // Null brings back the default helper, the same rule the constructor follows, so FHelper is
    // not left null.
    FHelper = Value ? std::move(Value) : std::make_unique<TCommentHelper>();
}

bool TPageTitle::IsComment() const
{
    return FHeader->IsComment() || FFooter->IsComment();
}

// Finds the block of a kind or assigns the kind to a free one, header before footer and left to
// right. All six blocks are made first, so the later loops need no null checks.
TCommentBlock *TPageTitle::FindByKind(TCommentBlockKind Kind)
{
    TCommentProperties *parts[] = {FHeader.get(), FFooter.get()};
    for (TCommentProperties *part : parts)
        for (int i = cpLeft; i <= cpRight; ++i)
            part->EnsureBlock(TCommentPosition(i));
    for (TCommentProperties *part : parts)
        for (int i = cpLeft; i <= cpRight; ++i)
            if (part->Text(TCommentPosition(i))->Kind() == Kind)
                return part->Text(TCommentPosition(i));
    // No block has the kind yet: the first one without text takes it. Text of blanks only counts
    // as taken here, unlike in IsComment. When all six have text the answer is null.
    for (TCommentProperties *part : parts)
        for (int i = cpLeft; i <= cpRight; ++i) {
            TCommentBlock *block = part->Text(TCommentPosition(i));
            if (block->Text().isEmpty()) {
                block->SetKind(Kind);
                return block;
            }
        }
    return nullptr;
}

// Proc gets the slot and not the block, since the slot may be empty. Its false ends the whole
// walk, the footer included.
void TPageTitle::EnumComments(const std::function<bool(TCommentProperties &, TCommentPosition)> &Proc)
{
    for (TCommentProperties *part : {FHeader.get(), FFooter.get()})
        for (int i = cpLeft; i <= cpRight; ++i)
            if (!Proc(*part, TCommentPosition(i)))
                return;
}

TPageTitle *TPageTitle::From(const QObject *Options)
{
    if (!Options)
        return nullptr;
    // Goes through Qt's property system, so any options object with a "Title" property will do. A
    // missing property or an object of another type gives null.
    return qobject_cast<TPageTitle *>(Options->property("Title").value<QObject *>());
}

// Uses the captions kept by the last Caption calls, so a header or footer that was never expanded
// adds nothing.
QString TPageTitle::Log() const
{
    QString text;
    if (FHeader->IsComment() && !FHeader->LastCaption().isEmpty())
        text += QStringLiteral("\r\n\tHeader: ") + FHeader->LastCaption();
    if (FFooter->IsComment() && !FFooter->LastCaption().isEmpty())
        text += QStringLiteral("\r\n\tFooter: ") + FFooter->LastCaption();
    return text;
}

bool TPageTitle::SaveAfterConvert()
{
    // Moves the start behind the last page counted: after page 41 it is 42, and SetStart puts the
    // counter back to 41. A second call therefore changes nothing.
    FNumeration->SetStart(FNumeration->TotalPages() + 1);
    return FNumeration->ContinuePrevDoc() && FNumeration->ContinuePrevSession();
}
