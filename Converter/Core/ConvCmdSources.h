#pragma once
// What the source collection of the command line (ConvCmdKeys.h) is made
// of: wildcard masks as one regular expression, the natural order of file
// names, and one folder's files with the order the "sort" key chose.
#include "ConvCmdKeys.h"
#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <vector>

// Masks ("*.eml;*.msg", "eml", "a?c.*") as one expression, matched against a
// whole file name without regard to case. "*", "*.*" and an empty mask let
// every name pass.
class TRegExFileFilter
{
public:
    // Raises EFileNotFound for a mask with more wildcards than a name needs.
    explicit TRegExFileFilter(const QString &Filter, const QString &Exclude = QString());
    bool Matches(const QString &Name) const;
    // The expression of a mask; empty for a mask that passes everything.
    static QString MaskToPattern(const QString &Mask);

private:
    QRegularExpression FFilter; // invalid: every name passes
    QRegularExpression FExclude;
};

// Digit runs compare as numbers of any length, the rest without regard to
// case: "a2" before "a10".
int NaturalCompare(const QString &A, const QString &B);
// The number formed by all digits of a name; 0 when there are none or when
// they exceed the 32-bit signed range.
qint32 NameNumber(const QString &Name);

// The files found in one folder, sorted on demand.
class TSortFileList
{
public:
    explicit TSortFileList(TSortCriteria Criteria) : FCriteria(Criteria) {}
    void Add(const QString &Path, const QDateTime &Modified);
    void Sort();
    QStringList Files() const;
    int Count() const { return int(FFiles.size()); }

private:
    struct TInfo
    {
        QString Path;
        QString Name;
        QDateTime Modified;
        qint32 Number = 0;
    };
    std::vector<TInfo> FFiles;
    TSortCriteria FCriteria;
};
