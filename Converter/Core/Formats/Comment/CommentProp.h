#pragma once
// Page headers and footers of paged output: a header and a footer, each with
// three text blocks (left, centre, right) and an optional picture, the page
// counter that also serves as Bates number, the macros that fill the blocks
// per page, and the drawing of a header or footer on a page canvas.
//
// Margins and sizes are inches and keep the value that was set; their texts
// use "." as the decimal separator.
#include "Formats/FontObject.h"
#include "TemplateEngine.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class QPainter;
class TCommentProperties;
class TCommentBlock;
class TPageTitle;

namespace PageComment {
Q_NAMESPACE
enum TCommentPosition { cpLeft = 0, cpCenter = 1, cpRight = 2 };
Q_ENUM_NS(TCommentPosition)
enum TCommentPagePosition {
    cppTopLeft = 0, cppTopCenter = 1, cppTopRight = 2, cppBottomLeft = 3, cppBottomCenter = 4, cppBottomRight = 5
};
Q_ENUM_NS(TCommentPagePosition)
enum TCommentBlockKind { cbkTextWatermark = 0, cbkPageCounter = 1, cbkBatesNumber = 2, cbkImage = 3 };
Q_ENUM_NS(TCommentBlockKind)
// As set members each is the bit of its ordinal.
enum TCommentTextOptionType { ctoWordWrap = 1 << 0 };
Q_DECLARE_FLAGS(TCommentTextOptions, TCommentTextOptionType)
Q_FLAG_NS(TCommentTextOptions)
} // namespace PageComment
Q_DECLARE_OPERATORS_FOR_FLAGS(PageComment::TCommentTextOptions)

struct TCommentShift
{
    double X = 0;
    double Y = 0;
};

struct TSizeF
{
    double cx = 0;
    double cy = 0;
};

// What the macros of a page see.
struct TCommentContext
{
    int CurrentPage = 0;
    int PageCount = 0;
    QString FileName;
};
TCommentContext InitCommentContext(int CurrentPage, int PageCount, const QString &FileName);

// Fills a macro that the header and footer do not know.
using TCommentMacroEvent = std::function<void(TPageTitle *Sender, TMacro &Macro, const QString &FileName,
                                              int CurrentPage, int PageCount)>;

// The font of a text block.
class TFontProperties : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(TFontObject::TFontStyles Style READ Style WRITE SetStyle)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(bool PDFEmbedding READ PDFEmbedding WRITE SetPDFEmbedding)
    // After the values whose setters mark the font as chosen, so that the
    // mark as saved wins when the font is loaded.
    Q_PROPERTY(bool IsSetup READ IsSetup WRITE SetIsSetup)
    Q_PROPERTY(QString FontCmd READ FontCmd WRITE SetFontCmd STORED false)
    Q_PROPERTY(bool PDFEmbeddingCmd READ PDFEmbedding WRITE SetPDFEmbeddingCmd STORED false)

public:
    // AOwner: the block whose font this is (not owned; may be none).
    explicit TFontProperties(TCommentBlock *AOwner = nullptr) : FOwner(AOwner) {}

    // A different name, size or colour marks the font as chosen by the user.
    QString Name() const { return FName; }
    void SetName(const QString &Value);
    TFontObject::TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontObject::TFontStyles Value) { FStyle = Value; }
    // Points, kept within 1 .. TFontObject::MaxSize.
    int Size() const { return FSize; }
    void SetSize(int Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    bool PDFEmbedding() const { return FPDFEmbedding; }
    void SetPDFEmbedding(bool Value) { FPDFEmbedding = Value; }
    bool IsSetup() const { return FIsSetup; }
    void SetIsSetup(bool Value) { FIsSetup = Value; }
    // "[" name "," size "," colour "]"; writing a text that is not empty
    // marks the font as chosen, an empty one as not chosen.
    QString FontCmd() const;
    void SetFontCmd(const QString &Value);
    // Writing True also marks the font as chosen.
    void SetPDFEmbeddingCmd(bool Value);

    void Assign(const TFontProperties &Source);
    void Assign(const TFontObject &Source);
    void AssignTo(TFontObject &Dest) const;
    // The font at PixelSize pixels.
    QFont ToQFont(int PixelSize) const;

    TCommentBlock *Owner() const { return FOwner; }
    void SetOwner(TCommentBlock *Value) { FOwner = Value; }
    Q_INVOKABLE bool IsCmdKeyVisible(const QString &PropName) const;

private:
    QString FName = QStringLiteral("Tahoma");
    TFontObject::TFontStyles FStyle;
    int FSize = 10;
    TColor FColor = 0;
    bool FPDFEmbedding = false;
    bool FIsSetup = false;
    TCommentBlock *FOwner;
};

// The picture of a header or footer.
class TCommentImage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString SizeStr READ SizeStr WRITE SetSizeStr)
    Q_PROPERTY(PageComment::TCommentPosition Position READ Position WRITE SetPosition)
    Q_PROPERTY(QString MarginsStr READ MarginsStr WRITE SetMarginsStr)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)

public:
    // AOwner: the header or footer (not owned; may be none).
    explicit TCommentImage(TCommentProperties *AOwner = nullptr) : FOwner(AOwner) {}

    QString FileName() const { return FFileName; }
    void SetFileName(const QString &Value) { FFileName = Value; }
    // cx "," cy in inches; 0 is the picture's own size. Writing takes the
    // first two numbers separated by ",", ";" or "x" (brackets and other
    // characters around them are dropped); a part that is no number keeps
    // its value.
    QString SizeStr() const;
    void SetSizeStr(const QString &Value);
    PageComment::TCommentPosition Position() const { return FPosition; }
    void SetPosition(PageComment::TCommentPosition Value) { FPosition = Value; }
    // X "," Y in inches, read and written as SizeStr.
    QString MarginsStr() const;
    void SetMarginsStr(const QString &Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }

    TSizeF Size;
    TCommentShift Margins;

    // Enabled, and the file is named and exists.
    bool IsImage() const;
    void Clear() { FFileName.clear(); }
    void SetMargins(double X, double Y) { Margins = {X, Y}; }
    void Assign(const TCommentImage &Source);

    TCommentProperties *Owner() const { return FOwner; }
    Q_INVOKABLE bool IsCmdKeyVisible(const QString &PropName) const;

private:
    QString FFileName;
    PageComment::TCommentPosition FPosition = PageComment::cpLeft;
    bool FEnabled = true;
    TCommentProperties *FOwner;
};

// One text block of a header or footer.
class TCommentBlock : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(PageComment::TCommentBlockKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(TFontProperties *Font READ Font)
    Q_PROPERTY(double Margin READ Margin WRITE SetMargin)
    Q_PROPERTY(QString MarginStr READ MarginStr WRITE SetMarginStr STORED false)

public:
    // AOwner: the header or footer that holds the block (not owned).
    explicit TCommentBlock(TCommentProperties *AOwner);
    ~TCommentBlock() override;

    QString Text() const { return FText; }
    void SetText(const QString &Value) { FText = Value; }
    PageComment::TCommentBlockKind Kind() const { return FKind; }
    void SetKind(PageComment::TCommentBlockKind Value) { FKind = Value; }
    TFontProperties *Font() const { return FFont.get(); }
    double Margin() const { return FMargin; }
    void SetMargin(double Value) { FMargin = Value; }
    // Writing takes "," or "." as decimal separator; a text that is no
    // number keeps the margin.
    QString MarginStr() const;
    void SetMarginStr(const QString &Value);

    TCommentProperties *Owner() const { return FOwner; }
    // The block's place in its owner; raises "Invalid block position" when
    // the owner does not hold it.
    PageComment::TCommentPosition Position() const;
    // Its place on the page: the position, plus 3 in a footer. Writing moves
    // the block there; a block standing there takes its old place.
    PageComment::TCommentPagePosition PagePosition() const;
    void SetPagePosition(PageComment::TCommentPagePosition Value);

    Q_INVOKABLE bool IsCmdKeyVisible(const QString &PropName) const;

private:
    friend class TCommentProperties;
    QString FText;
    PageComment::TCommentBlockKind FKind = PageComment::cbkTextWatermark;
    std::unique_ptr<TFontProperties> FFont;
    double FMargin = 0.2;
    TCommentProperties *FOwner;
};

// A header or a footer.
class TCommentProperties : public QObject
{
    Q_OBJECT
    Q_PROPERTY(PageComment::TCommentTextOptions TextOptions READ TextOptions WRITE SetTextOptions)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool VisibleOFF READ VisibleOFF WRITE SetVisibleOFF)
    Q_PROPERTY(TCommentImage *Image READ Image)
    Q_PROPERTY(QString MarginsStr READ MarginsStr WRITE SetMarginsStr)
    Q_PROPERTY(TFontProperties *CmdFont READ CmdFont STORED false)
    Q_PROPERTY(QString CmdText READ CmdText WRITE SetCmdText STORED false)
    Q_PROPERTY(PageComment::TCommentPosition CmdPosition READ CmdPosition WRITE SetCmdPosition STORED false)

public:
    // AOwner: the title that holds the header or footer (not owned; may be
    // none).
    explicit TCommentProperties(TPageTitle *AOwner = nullptr);
    ~TCommentProperties() override;

    PageComment::TCommentTextOptions TextOptions() const { return FTextOptions; }
    void SetTextOptions(PageComment::TCommentTextOptions Value) { FTextOptions = Value; }
    // The text blocks are drawn.
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    // The opposite of Visible.
    bool VisibleOFF() const { return !FVisible; }
    void SetVisibleOFF(bool Value);
    bool VisibleOFFWritten() const { return FVisibleOFFWritten; }
    TCommentImage *Image() const { return FImage.get(); }
    // X "x" Y in inches. Writing splits at the first "x": the part before
    // sets X, the part after Y (a text without "x" sets only Y); a part
    // that is no number keeps its value.
    QString MarginsStr() const;
    void SetMarginsStr(const QString &Value);
    // The font, text and place of the block that the command line edits;
    // the block is made when there is none.
    TFontProperties *CmdFont();
    QString CmdText();
    void SetCmdText(const QString &Value);
    PageComment::TCommentPosition CmdPosition();
    // Moves the command line's block to Value (a block standing there goes).
    void SetCmdPosition(PageComment::TCommentPosition Value);

    TCommentShift Margins{0.2, 0.2};
    TPageTitle *Owner() const { return FOwner; }
    class TPageNumeration *Numeration() const;
    // The text last produced by Caption.
    QString LastCaption() const { return FLastCaption; }
    // The block at Position; none while it has not been made.
    TCommentBlock *Text(PageComment::TCommentPosition Position) const;
    // The block at Position, made when there is none.
    TCommentBlock *EnsureBlock(PageComment::TCommentPosition Position);
    // The footer class says so.
    virtual bool IsFooter() const { return false; }

    // The block there exists and its text is not blank.
    bool IsComment(PageComment::TCommentPosition Position) const;
    // The picture is usable, or the blocks are drawn and one is not blank.
    bool IsComment() const;
    Q_INVOKABLE bool IsCmdKeyVisible(const QString &PropName) const;
    void SetMargins(double X, double Y) { Margins = {X, Y}; }

    // The block's text with its macros filled for the page; it becomes
    // LastCaption.
    QString Caption(TCommentBlock *Block, const TCommentContext &Context);
    // Draws the blocks on a page picture of Resolution pixels per inch: a
    // header from the top of Bounds, a footer up from its bottom, each
    // block its margins (inches) in from the page's edges.
    void PaintTo(QPainter &Canvas, int Resolution, bool Header, const TCommentContext &Context, const QRect &Bounds);

private:
    friend class TCommentBlock;
    friend class TPageTitle;
    std::unique_ptr<TCommentBlock> TakeBlock(PageComment::TCommentPosition Position);
    void PutBlock(PageComment::TCommentPosition Position, std::unique_ptr<TCommentBlock> Block);

    PageComment::TCommentTextOptions FTextOptions{PageComment::ctoWordWrap};
    bool FVisible = true;
    bool FVisibleOFFWritten = false;
    std::unique_ptr<TCommentImage> FImage;
    PageComment::TCommentPosition FCmdPosition = PageComment::cpCenter;
    std::array<std::unique_ptr<TCommentBlock>, 3> FText;
    QString FLastCaption;
    TPageTitle *FOwner;
};

class TCommentHeaderProperties : public TCommentProperties
{
    Q_OBJECT
public:
    using TCommentProperties::TCommentProperties;
};

class TCommentFooterProperties : public TCommentProperties
{
    Q_OBJECT
public:
    using TCommentProperties::TCommentProperties;
    bool IsFooter() const override { return true; }
};

// The page counter (also the Bates number) and the file counter.
class TPageNumeration : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Start READ Start WRITE SetStart)
    Q_PROPERTY(int Len READ Len WRITE SetLen)
    Q_PROPERTY(bool ContinuePrevDoc READ ContinuePrevDoc WRITE SetContinuePrevDoc)
    Q_PROPERTY(bool ContinuePrevSession READ ContinuePrevSession WRITE SetContinuePrevSession)
    Q_PROPERTY(int FileIndex READ FileIndex WRITE SetFileIndex STORED false)
    Q_PROPERTY(int StartFileIndex READ StartFileIndex WRITE SetStartFileIndex STORED false)

public:
    // The first page number; the running number starts just below it.
    int Start() const { return FStart; }
    void SetStart(int Value);
    // The least number of digits (zero-padded), kept within 1 .. 255.
    int Len() const { return FLen; }
    void SetLen(int Value);
    // Numbering runs on over the documents of a job.
    bool ContinuePrevDoc() const { return FContinuePrevDoc; }
    void SetContinuePrevDoc(bool Value) { FContinuePrevDoc = Value; }
    // ... and, with ContinuePrevDoc, into the next run.
    bool ContinuePrevSession() const { return FContinuePrevSession; }
    void SetContinuePrevSession(bool Value) { FContinuePrevSession = Value; }
    int FileIndex() const { return FFileIndex; }
    void SetFileIndex(int Value) { FFileIndex = Value; }
    int StartFileIndex() const { return FStartFileIndex; }
    void SetStartFileIndex(int Value) { FStartFileIndex = Value; }

    // The running page number: the Bates number of the current page.
    int TotalPages() const { return FTotalPages; }
    // Moves to a page of the current document (from 1).
    void NextPage(int CurrentPage);

private:
    int FStart = 1;
    int FLen = 1;
    bool FContinuePrevDoc = false;
    bool FContinuePrevSession = false;
    int FFileIndex = 0;
    int FStartFileIndex = 1;
    int FTotalPages = 0;
};

// The texts a user is offered for the blocks.
class TCommentHelper
{
public:
    virtual ~TCommentHelper() = default;
    // One text per line, lines separated by CR LF.
    virtual QString MacroList() const;
};

// The header and footer of paged output with their numbering.
class TPageTitle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TCommentProperties *Header READ Header)
    Q_PROPERTY(TCommentProperties *Footer READ Footer)
    Q_PROPERTY(TPageNumeration *Numeration READ Numeration)

public:
    // Helper: the source of the suggested texts; the plain list when none.
    explicit TPageTitle(std::unique_ptr<TCommentHelper> AHelper = nullptr);
    ~TPageTitle() override;

    TCommentProperties *Header() const { return FHeader.get(); }
    TCommentProperties *Footer() const { return FFooter.get(); }
    TPageNumeration *Numeration() const { return FNumeration.get(); }
    TCommentHelper *Helper() const { return FHelper.get(); }
    void SetHelper(std::unique_ptr<TCommentHelper> Value);
    // Fills the macros the header and footer do not know.
    TCommentMacroEvent OnGetMacro;

    // The header or the footer shows anything.
    bool IsComment() const;
    // The first block of that kind, header before footer, left to right;
    // else the first empty block, which takes the kind; else none. All six
    // blocks exist afterwards.
    TCommentBlock *FindByKind(PageComment::TCommentBlockKind Kind);
    // Calls Proc for the header's positions, then the footer's, until it
    // answers false.
    void EnumComments(const std::function<bool(TCommentProperties &Comment, PageComment::TCommentPosition Position)> &Proc);
    // The saved property "Title" of an options object; none when it has no
    // such title.
    static TPageTitle *From(const QObject *Options);
    // "\r\n\tHeader: " and the header's last caption, then the same for the
    // footer, each only when it shows anything and has a caption.
    QString Log() const;
    QString MacroList() const { return FHelper->MacroList(); }
    // Start := the running number + 1, so that the next run goes on from
    // here; true when numbering continues over runs (the caller then saves
    // the options).
    bool SaveAfterConvert();

private:
    std::unique_ptr<TCommentHelper> FHelper;
    std::unique_ptr<TPageNumeration> FNumeration;
    std::unique_ptr<TCommentProperties> FHeader;
    std::unique_ptr<TCommentProperties> FFooter;
};
