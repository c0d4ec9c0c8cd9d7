#pragma once
// Page-range texts such as "1-3,5" or "^2-^0": the pages they name in a
// document of a known number of pages, and the chosen pages written back as
// range texts in chunks of a given number of pages.
#include "Exceptions.h"

#include <QString>
#include <QStringList>
#include <vector>

// A page value of a range text that is not a number.
class ERangeError : public Exception
{
public:
    using Exception::Exception;
};

class TRangeSplit
{
public:
    // Pages are numbered from 1 to MaxPages; none is chosen at first.
    explicit TRangeSplit(int MaxPages);

    // Chooses the pages that S names (pages already chosen stay chosen).
    // Items are separated by commas; an item is a page or two pages joined
    // by "-" (in either order). "^N" counts back from the last page (^0 is
    // the last). Pages before the first count as the first, pages after the
    // last as the last; a range that starts after the last page chooses
    // nothing. Raises ERangeError, with the offending text, for a page value
    // that is not a number; the pages of the items before it stay chosen.
    void Analize(const QString &S);
    // The same without raising: false with the reason in Error (when given).
    bool TryAnalize(const QString &S, QString *Error = nullptr);
    // Flips every page's choice.
    void Inverse();
    // Clears List and fills it with range texts of the chosen pages among
    // the first MaxPages, N pages per text (N <= 0 counts as 1); returns the
    // number of chosen pages.
    int Generate(QStringList &List, int N, int MaxPages) const;

    int MaxPages() const { return FMaxPages; }
    // Whether page Page (from 1) is chosen; false outside the document.
    bool Chosen(int Page) const;
    // The chosen pages in ascending order.
    QList<int> ChosenPages() const;

private:
    int PageValue(const QString &Text) const;
    void Mark(int Page);
    void MarkRange(int From, int To);

    int FMaxPages;
    std::vector<bool> FA; // one flag per page; index 0 is page 1
};
