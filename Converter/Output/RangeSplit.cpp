/*
 * Turns page-range text into one flag per page, and the flags back into text. Analize cuts the
 * text at commas; PageValue turns each value into a number that may lie outside the document, and
 * the marking step brings it inside before FA is indexed. The queries and Generate read nothing
 * but those flags.
 */
#include "RangeSplit.h"

#include "xToken.h"

#include <algorithm>

namespace {

const TCharSet kBlanks{u' '};
const TCharSet kComma{u','};
const TCharSet kHyphen{u'-'};

} // namespace

// FA takes its size from FMaxPages, so FMaxPages must stay declared before it.
TRangeSplit::TRangeSplit(int MaxPages) : FMaxPages(std::max(0, MaxPages)), FA(size_t(FMaxPages), false) {}

int TRangeSplit::PageValue(const QString &Text) const
{
    // Blanks around the value go first, so that "1-3, ^0" reads as written.
    const QString value = TrimCharSet(Text, kBlanks);
    bool ok = false;
    // With 10 pages, "^2" gives 8 and "^12" gives -2; the marking methods deal with values outside
    // the document.
    if (value.startsWith(u'^')) {
        const int back = TrimCharSet(value.mid(1), kBlanks).toInt(&ok);
        if (ok)
            return FMaxPages - back;
    } else {
        const int page = value.toInt(&ok);
        if (ok)
            return page;
    }
    throw ERangeError(QStringLiteral("\"%1\" is not a valid page number").arg(value));
}

void TRangeSplit::Mark(int Page)
{
    // std::clamp needs a lower bound no greater than the upper one, which a document without pages
    // would break.
    if (FMaxPages == 0)
        return;
    Page = std::clamp(Page, 1, FMaxPages);
    FA[size_t(Page - 1)] = true;
}

void TRangeSplit::MarkRange(int From, int To)
{
    if (To < From)
        std::swap(From, To);
    // Each end is limited on one side only: with 10 pages, 8-15 marks 8 to 10, while 12-15 becomes
    // 12 to 10 and the loop marks nothing.
    From = std::max(From, 1);
    To = std::min(To, FMaxPages);
    for (int page = From; page <= To; ++page)
        FA[size_t(page - 1)] = true;
}

void TRangeSplit::Analize(const QString &S)
{
    const QString text = TrimCharSet(S, kBlanks);
    const int items = WordCount(text, kComma);
    for (int i = 1; i <= items; ++i) {
        const QString item = ExtractWord(i, text, kComma);
        if (!item.contains(u'-')) {
            Mark(PageValue(item));
            continue;
        }
        // A run of hyphens counts as one; a third part is ignored, a missing
        // second part is no number.
        const int from = PageValue(ExtractWord(1, item, kHyphen));
        const int to = PageValue(ExtractWord(2, item, kHyphen));
        MarkRange(from, to);
    }
}

bool TRangeSplit::TryAnalize(const QString &S, QString *Error)
{
    try {
        Analize(S);
        return true;
    } catch (const ERangeError &e) {
        if (Error)
            *Error = e.Message();
        return false;
    }
}

void TRangeSplit::Inverse()
{
    for (size_t i = 0; i < FA.size(); ++i)
        FA[i] = !FA[i];
}

bool TRangeSplit::Chosen(int Page) const
{
    return Page >= 1 && Page <= FMaxPages && FA[size_t(Page - 1)];
}

QList<int> TRangeSplit::ChosenPages() const
{
    QList<int> pages;
    for (int page = 1; page <= FMaxPages; ++page)
        if (FA[size_t(page - 1)])
            pages.append(page);
    return pages;
}

int TRangeSplit::Generate(QStringList &List, int N, int MaxPages) const
{
    List.clear();
    if (N <= 0)
        N = 1;
    QList<int> pages;
    const int last = std::min(MaxPages, FMaxPages);
    for (int page = 1; page <= last; ++page)
        if (FA[size_t(page - 1)])
            pages.append(page);
    for (qsizetype start = 0; start < pages.size(); start += N) {
        const qsizetype end = std::min<qsizetype>(start + N, pages.size());
        QString text = QString::number(pages[start]);
        int runStart = pages[start];
        // A run is written out only when a gap or the end of the chunk closes it. Pages 1, 2, 3, 5
        // give "1-3,5" with N = 4, and "1-2" and "3,5" with N = 2, since a run never crosses
        // chunks.
        for (qsizetype j = start + 1; j < end; ++j) {
            const int prev = pages[j - 1];
            const int page = pages[j];
            if (page != prev + 1) {
                if (runStart == prev)
                    text += u',' + QString::number(page);
                else
                    text += u'-' + QString::number(prev) + u',' + QString::number(page);
                runStart = page;
            } else if (j == end - 1) {
                text += u'-' + QString::number(page);
            }
        }
        List.append(text);
    }
    return int(pages.size());
}
