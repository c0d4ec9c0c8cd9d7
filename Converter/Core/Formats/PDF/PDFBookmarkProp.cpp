/*
 * Resolves a custom cover to a PDF of one page, joins it in front of a finished output, and turns
 * contents margins, line colour and bookmark settings from text into stored values and back.
 * GetCoverDocument does the costly examination once and keeps the outcome in FExamined, FFilePath
 * and FCoverFile; Check, CoverPages and AddCover rely on that outcome. A changed path discards it,
 * so the path must be set before the cover is asked for.
 */
#include "PDFBookmarkProp.h"
#include "FileNameBytes.h"
#include "Formats/Paper/PaperSizes.h"
#include "HTMLColors.h"
#include "PDFFileOps.h"
#include "xFileUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

// ---------------------------------------------------------------------------
// Cover page

TPDFCoverPage::~TPDFCoverPage()
{
    ForgetCoverFile();
}

// Deletes only the temporary copy; the user's own file in FFilePath is never touched.
void TPDFCoverPage::ForgetCoverFile()
{
    if (!FCoverFile.isEmpty())
        RemoveFilePath(FCoverFile);
    FCoverFile.clear();
    FExamined = false;
}

void TPDFCoverPage::SetFilePath(const QString &Value)
{
    if (Value == FFilePath)
        return;
    // Another file is examined afresh.
    ForgetCoverFile();
    FFilePath = Value;
}

void TPDFCoverPage::SetCmdFilePath(const QString &Value)
{
    SetFilePath(Value);
    // Set even when the path is unchanged or empty; Check later turns a custom style without a
    // usable file back to cpsNone.
    FStyle = cpsCustom;
}

QString TPDFCoverPage::GetCoverDocument()
{
    if (!FCoverFile.isEmpty())
        return FCoverFile;
    // Examined without a copy of ours: FFilePath is either a one-page PDF or was emptied when the
    // file was rejected.
    if (FExamined)
        return FFilePath;
    FExamined = true;
    if (!IsFilePath(FFilePath) || !HasFileExt(FFilePath, QStringLiteral(".pdf"))) {
        FFilePath.clear();
        return QString();
    }
    const std::shared_ptr<IPDFFileOperations> ops = PDFFileOperations();
    // Without PDF operations nothing was learned about the file, so the path stays and the next
    // call examines it again.
    if (!ops) {
        FExamined = false;
        return QString();
    }
    const int pages = ops->PageCount(FFilePath);
    // The path is emptied but FExamined stays true, so later calls answer empty without opening
    // the file again.
    if (pages < 1) {
        FFilePath.clear();
        return QString();
    }
    if (pages == 1)
        return FFilePath;
    const QString first = MakeTempFileNameInTempDir(QStringLiteral(".pdf"));
    QString error;
    // A failed extraction does not reject the source: the path is kept and the next call tries
    // again.
    if (first.isEmpty() || !ops->ExtractPages(FFilePath, QStringLiteral("1"), first, error)) {
        RemoveFilePath(first);
        FExamined = false;
        return QString();
    }
    FCoverFile = first;
    return FCoverFile;
}

void TPDFCoverPage::Check()
{
    if (FStyle == cpsCustom && GetCoverDocument().isEmpty())
        FStyle = cpsNone;
}

bool TPDFCoverPage::CoverPages()
{
    if (FStyle == cpsFirstPage)
        return true;
    return FStyle == cpsCustom && !GetCoverDocument().isEmpty();
}

bool TPDFCoverPage::AddCover(const QString &FileName)
{
    if (FStyle != cpsCustom)
        return false;
    const QString cover = GetCoverDocument();
    const std::shared_ptr<IPDFFileOperations> ops = PDFFileOperations();
    if (cover.isEmpty() || !ops)
        return false;
    QString base = RemoveFileExt(ExtractNameAnySlash(FileName), false);
    base.replace(u'?', u'_');
    const QString ext = FileName.mid(RemoveFileExt(FileName, true).size());
    const QString joined =
        MakeNameFromTemplate(IncludeTrailingSlash(ExtractPathAnySlash(FileName)) + u'~' + base + QStringLiteral("???") + ext);
    QString error;
    if (ops->Merge({cover, FileName}, joined, error) && ReplaceFileWith(FileName, joined))
        return true;
    RemoveFilePath(joined);
    return false;
}

void TPDFCoverPage::Assign(const TPDFCoverPage &Source)
{
    FStyle = Source.FStyle;
    // The temporary copy is not shared, as each object deletes its own; this one makes a new copy
    // when needed.
    SetFilePath(Source.FFilePath);
}

// ---------------------------------------------------------------------------
// Table of contents

TPDFContentProperties::TPDFContentProperties(TCustomProperties *AOwner)
    : TCustomFormatProperties(AOwner),
      FFont(std::make_unique<TFontObject>(QStringLiteral("Calibri"), 11, 0, TFontObject::fsUnderline)),
      FCover(std::make_unique<TPDFCoverPage>())
{
}

TPDFContentProperties::~TPDFContentProperties() = default;

QString TPDFContentProperties::MarginStr(TContentMargin Margin) const
{
    return Paper::FormatDecimal(FMargins[Margin]);
}

void TPDFContentProperties::SetMarginStr(TContentMargin Margin, const QString &Value)
{
    // A text that raises EConvertError leaves the old margin, since the assignment comes after the
    // reading.
    FMargins[Margin] = Paper::ReadMarginText(Value, true);
}

QString TPDFContentProperties::CmdLineColor() const
{
    return ColorToHTMLColor(FLineColor);
}

void TPDFContentProperties::SetCmdLineColor(const QString &Value)
{
    FLineColor = HTMLColorToColor(Value.trimmed());
}

QString TPDFContentProperties::CmdMargins() const
{
    QStringList items;
    // QString::number writes "." in any locale, which keeps the comma free as separator: the
    // defaults give "[0.80,0.80,0.80,0.80]".
    for (double m : FMargins)
        items << QString::number(m, 'f', 2);
    return u'[' + items.join(u',') + u']';
}

void TPDFContentProperties::SetCmdMargins(const QString &Value)
{
    const QString text = StripCommandBrackets(Value);
    if (text.isEmpty())
        return;
    const QStringList items = text.split(u',');
    // "[1,,0.5]" sets left to 1 and right to 0.5; the blank top and the absent bottom keep their
    // values.
    for (int i = 0; i < 4 && i < items.size(); ++i) {
        bool ok = false;
        const double inches = QLocale::c().toDouble(items[i].trimmed(), &ok);
        if (ok)
            FMargins[size_t(i)] = inches;
    }
}

// ---------------------------------------------------------------------------
// Bookmarks

void TPDFBookmarkProperties::SetBFile(const QString &Value)
{
    FBFile = Value;
    // Emptying the name leaves the type as it is. A type set after the file name wins over btList.
    if (!Value.isEmpty())
        FBType = btList;
}
