#include "list/NameElide.h"

#include <QFontMetrics>

#include <algorithm>

namespace {

const QChar Ellipsis(0x2026);

int CommonPrefix(const QString &A, const QString &B)
{
    const int n = int(std::min(A.size(), B.size()));
    int i = 0;
    while (i < n && A[i] == B[i])
        ++i;
    return i;
}

int CommonSuffix(const QString &A, const QString &B)
{
    const int n = int(std::min(A.size(), B.size()));
    int i = 0;
    while (i < n && A[A.size() - 1 - i] == B[B.size() - 1 - i])
        ++i;
    return i;
}

// 0 for other characters, 1 for digits, 2 for letters.
int RunClass(QChar C)
{
    return C.isDigit() ? 1 : C.isLetter() ? 2 : 0;
}

} // namespace

void DifferingPart(const QString &Name, const QString &Before, const QString &After, int &Start, int &End)
{
    Start = End = 0;
    int prefix = 0, suffix = 0;
    bool any = false;
    for (const QString *other : {&Before, &After}) {
        if (other->isEmpty() || *other == Name)
            continue;
        any = true;
        prefix = std::max(prefix, CommonPrefix(Name, *other));
        suffix = std::max(suffix, CommonSuffix(Name, *other));
    }
    if (!any)
        return;
    const int size = int(Name.size());
    Start = std::min(prefix, size);
    End = std::max(Start, size - suffix);
    if (Start == End) {
        // Name is a neighbour's start or end ("a.eml" beside "a1.eml"):
        // the differing part is the neighbour's, next to this position.
        End = std::min(size, Start + 1);
        Start = std::max(0, End - 1);
    }
    // The whole run the differing part begins and ends in.
    if (Start < size && RunClass(Name[Start]) != 0)
        while (Start > 0 && RunClass(Name[Start - 1]) == RunClass(Name[Start]))
            --Start;
    if (End > 0 && RunClass(Name[End - 1]) != 0)
        while (End < size && RunClass(Name[End]) == RunClass(Name[End - 1]))
            ++End;
}

QString ElideKeepingDifference(const QString &Name, const QString &Before, const QString &After,
                               const QFontMetrics &Metrics, int Room)
{
    if (Metrics.horizontalAdvance(Name) <= Room)
        return Name;
    const QString middle = Metrics.elidedText(Name, Qt::ElideMiddle, std::max(0, Room));
    int start = 0, end = 0;
    DifferingPart(Name, Before, After, start, end);
    if (start == end)
        return middle;
    // The middle cut keeps the differing part when it lies wholly in the
    // kept start or the kept end.
    const qsizetype cut = middle.indexOf(Ellipsis);
    if (cut < 0 || end <= cut || start >= Name.size() - (middle.size() - cut - 1))
        return middle;
    // A name that differs from its start on keeps as much of its start as
    // the room holds.
    if (start == 0)
        return Metrics.elidedText(Name, Qt::ElideRight, std::max(0, Room));
    // From the differing part on, with as much before it as the room
    // leaves; what does not fit after it is cut at its end.
    const QString fromPart = Ellipsis + Name.mid(start);
    if (Metrics.horizontalAdvance(fromPart) > Room)
        return Ellipsis + Metrics.elidedText(Name.mid(start), Qt::ElideRight, std::max(0, Room - Metrics.horizontalAdvance(Ellipsis)));
    int from = start;
    while (from > 0 && Metrics.horizontalAdvance(Ellipsis + Name.mid(from - 1)) <= Room)
        --from;
    // No blank right after the ellipsis: it would only take room.
    while (from > 0 && from < start && Name[from].isSpace())
        ++from;
    return from == 0 ? Name : Ellipsis + Name.mid(from);
}
