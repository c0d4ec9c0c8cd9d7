#pragma once
// The table of contents, the cover page and the bookmarks of combined PDF
// output.
#include "Formats/FontObject.h"
#include "cmFormatProp.h"

#include <QString>
#include <array>
#include <memory>

// The page in front of a combined document: none, the first page of the
// output, or the first page of a PDF file of the user's.
class TPDFCoverPage : public QObject
{
    Q_OBJECT
public:
    enum TPDFCoverPageStyle { cpsNone = 0, cpsFirstPage = 1, cpsCustom = 2 };
    Q_ENUM(TPDFCoverPageStyle)

private:
    Q_PROPERTY(TPDFCoverPageStyle Style READ Style WRITE SetStyle)
    Q_PROPERTY(QString FilePath READ FilePath WRITE SetFilePath)
    Q_PROPERTY(QString CmdFilePath READ FilePath WRITE SetCmdFilePath STORED false)

public:
    ~TPDFCoverPage() override;

    TPDFCoverPageStyle Style() const { return FStyle; }
    void SetStyle(TPDFCoverPageStyle Value) { FStyle = Value; }
    // The custom cover PDF.
    QString FilePath() const { return FFilePath; }
    void SetFilePath(const QString &Value);
    // Sets the file and makes the cover custom.
    void SetCmdFilePath(const QString &Value);

    // The file of the custom cover: on first use the file is examined; a
    // PDF of one page serves as it is, of more pages its first page is
    // copied into a temporary file of our own (removed with this object).
    // A file that is no PDF or does not open is dropped from FilePath.
    // Empty when there is no cover.
    QString GetCoverDocument();
    // A custom cover without a cover document becomes no cover.
    void Check();
    // The output gets a cover page.
    bool CoverPages();
    // Puts the custom cover in front of the pages of FileName. False, with
    // the file unchanged, when there is no custom cover or the pages could
    // not be joined.
    bool AddCover(const QString &FileName);

    void Assign(const TPDFCoverPage &Source);

private:
    void ForgetCoverFile();

    TPDFCoverPageStyle FStyle = cpsNone;
    QString FFilePath;
    QString FCoverFile; // our temporary one-page cover, owned
    bool FExamined = false;
};

// The table of contents of combined output: entry font, leader lines,
// margins in inches, the cover page.
class TPDFContentProperties : public TCustomFormatProperties
{
    Q_OBJECT
public:
    enum TLineStyle { lsNone = 0, lsDot = 1, lsSolid = 2 };
    Q_ENUM(TLineStyle)
    enum TContentMargin { cmLeft = 0, cmTop = 1, cmRight = 2, cmBottom = 3 };
    Q_ENUM(TContentMargin)

private:
    Q_PROPERTY(TLineStyle LineStyle READ LineStyle WRITE SetLineStyle)
    Q_PROPERTY(int LineColor READ LineColor WRITE SetLineColor)
    Q_PROPERTY(TFontObject *Font READ Font)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool AddOddPage READ AddOddPage WRITE SetAddOddPage)
    Q_PROPERTY(TPDFCoverPage *Cover READ Cover)
    Q_PROPERTY(QString TopMarginStr READ TopMarginStr WRITE SetTopMarginStr)
    Q_PROPERTY(QString BottomMarginStr READ BottomMarginStr WRITE SetBottomMarginStr)
    Q_PROPERTY(QString LeftMarginStr READ LeftMarginStr WRITE SetLeftMarginStr)
    Q_PROPERTY(QString RightMarginStr READ RightMarginStr WRITE SetRightMarginStr)
    Q_PROPERTY(QString CmdLineColor READ CmdLineColor WRITE SetCmdLineColor STORED false)
    Q_PROPERTY(QString CmdFont READ CmdFont WRITE SetCmdFont STORED false)
    Q_PROPERTY(QString CmdMargins READ CmdMargins WRITE SetCmdMargins STORED false)

public:
    // AOwner: the job options that hold the block (not owned; may be none).
    explicit TPDFContentProperties(TCustomProperties *AOwner = nullptr);
    ~TPDFContentProperties() override;

    TLineStyle LineStyle() const { return FLineStyle; }
    void SetLineStyle(TLineStyle Value) { FLineStyle = Value; }
    TColor LineColor() const { return FLineColor; }
    void SetLineColor(TColor Value) { FLineColor = Value; }
    TFontObject *Font() const { return FFont.get(); }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    // Pads the table of contents to an odd number of pages.
    bool AddOddPage() const { return FAddOddPage; }
    void SetAddOddPage(bool Value) { FAddOddPage = Value; }
    TPDFCoverPage *Cover() const { return FCover.get(); }
    // Margins in inches as decimal text in the user's locale. Writing takes
    // "." or "," as the decimal separator in any locale, ignores blanks,
    // reads an "m" as millimetres and raises EConvertError for a text that
    // is no number.
    QString TopMarginStr() const { return MarginStr(cmTop); }
    void SetTopMarginStr(const QString &Value) { SetMarginStr(cmTop, Value); }
    QString BottomMarginStr() const { return MarginStr(cmBottom); }
    void SetBottomMarginStr(const QString &Value) { SetMarginStr(cmBottom, Value); }
    QString LeftMarginStr() const { return MarginStr(cmLeft); }
    void SetLeftMarginStr(const QString &Value) { SetMarginStr(cmLeft, Value); }
    QString RightMarginStr() const { return MarginStr(cmRight); }
    void SetRightMarginStr(const QString &Value) { SetMarginStr(cmRight, Value); }
    // The line colour as HTML colour text.
    QString CmdLineColor() const;
    void SetCmdLineColor(const QString &Value);
    // "[" name "," size "," colour "]" (TFontObject::CommandText).
    QString CmdFont() const { return FFont->CommandText(); }
    void SetCmdFont(const QString &Value) { FFont->SetCommandText(Value); }
    // "[" left "," top "," right "," bottom "]", inches with two decimals
    // and "."; writing takes the items present in that order, each with "."
    // as decimal separator; an item that is no number keeps its margin.
    QString CmdMargins() const;
    void SetCmdMargins(const QString &Value);

    double GetMarginIdx(TContentMargin Margin) const { return FMargins[Margin]; }
    void SetMarginIdx(TContentMargin Margin, double Inches) { FMargins[Margin] = Inches; }

private:
    QString MarginStr(TContentMargin Margin) const;
    void SetMarginStr(TContentMargin Margin, const QString &Value);

    TLineStyle FLineStyle = lsDot;
    TColor FLineColor = 0xC0C0C0;
    std::unique_ptr<TFontObject> FFont;
    bool FVisible = false;
    bool FAddOddPage = false;
    std::unique_ptr<TPDFCoverPage> FCover;
    std::array<double, 4> FMargins{0.8, 0.8, 0.8, 0.8}; // left, top, right, bottom
};

// The bookmarks of combined output.
class TPDFBookmarkProperties : public QObject
{
    Q_OBJECT
public:
    enum TBookmarkType { btNone = 0, btTitle = 1, btFile = 2, btList = 3 };
    Q_ENUM(TBookmarkType)
    // As set members each is the bit of its ordinal.
    enum TFileBookmarkType { fbtFolders = 1 << 0, fbtPDFBookmarks = 1 << 1, fbtNoFileName = 1 << 2 };
    Q_DECLARE_FLAGS(TFileBookmarks, TFileBookmarkType)
    Q_FLAG(TFileBookmarks)

private:
    Q_PROPERTY(TBookmarkType BType READ BType WRITE SetBType)
    Q_PROPERTY(QString BFile READ BFile WRITE SetBFile)
    Q_PROPERTY(TFileBookmarks FileBookmarks READ FileBookmarks WRITE SetFileBookmarks)
    Q_PROPERTY(bool cmdFileBookmarkFolders READ CmdFileBookmarkFolders WRITE SetCmdFileBookmarkFolders STORED false)
    Q_PROPERTY(bool cmdFileBookmarkPDF READ CmdFileBookmarkPDF WRITE SetCmdFileBookmarkPDF STORED false)

public:
    TBookmarkType BType() const { return FBType; }
    void SetBType(TBookmarkType Value) { FBType = Value; }
    // A file listing the bookmarks; a name that is not empty makes the
    // bookmarks come from the list.
    QString BFile() const { return FBFile; }
    void SetBFile(const QString &Value);
    TFileBookmarks FileBookmarks() const { return FFileBookmarks; }
    void SetFileBookmarks(TFileBookmarks Value) { FFileBookmarks = Value; }
    bool CmdFileBookmarkFolders() const { return FFileBookmarks.testFlag(fbtFolders); }
    void SetCmdFileBookmarkFolders(bool Value) { FFileBookmarks.setFlag(fbtFolders, Value); }
    bool CmdFileBookmarkPDF() const { return FFileBookmarks.testFlag(fbtPDFBookmarks); }
    void SetCmdFileBookmarkPDF(bool Value) { FFileBookmarks.setFlag(fbtPDFBookmarks, Value); }

    int OddPageCount = 0;

private:
    TBookmarkType FBType = btTitle;
    QString FBFile;
    TFileBookmarks FFileBookmarks{fbtFolders | fbtPDFBookmarks};
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TPDFBookmarkProperties::TFileBookmarks)
