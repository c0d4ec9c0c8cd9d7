#pragma once
// The order in which people count names: the list's default order, and the
// order in which a report lists a folder.
#include <QStringView>
#include <QtGlobal>

// Natural order of two names: letters compared with their case folded, runs
// of the digits 0-9 compared by their value ("file2" before "file10",
// "File1" equal to "file1"); equal values with more leading zeros sort
// after. Negative, zero or positive as A sorts before, with or after B.
int CompareNatural(QStringView A, QStringView B);

// The first sixteen bytes of the natural sort key of a name (a byte string
// whose bytewise order is the natural order) as two numbers (High first).
struct TNaturalKeyPrefix
{
    quint64 High = 0;
    quint64 Low = 0;
    bool operator==(const TNaturalKeyPrefix &Other) const { return High == Other.High && Low == Other.Low; }
    bool operator<(const TNaturalKeyPrefix &Other) const
    {
        return High != Other.High ? High < Other.High : Low < Other.Low;
    }
};
// The first sixteen bytes of the key of a name, made without the key: when
// the prefixes of two names differ they order the names; when they are
// equal CompareNatural decides.
TNaturalKeyPrefix NaturalKeyPrefix(QStringView Name);
