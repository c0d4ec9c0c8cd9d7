#pragma once
// The look over an OLE compound file that comes before libgsf opens it.
//
// libgsf reads the directory of a compound file by recursion, one call per
// entry nested along every left, right and child link, and it sizes a few
// allocations on the stack by what the header claims. A crafted file (a
// chain of thousands of entries, storages nested thousands deep, tables
// that claim more blocks than the file has) would overflow the stack there.
// This check walks the same links in the same order without recursion and
// tells whether the file stays within bounds that keep libgsf's stack use
// small.
#include <QByteArray>
#include <QString>

class TMailByteSource;

struct TOleDirectoryCheck
{
    // The deepest nesting of libgsf's directory walk allowed; its calls take
    // about 200 bytes of stack each.
    static constexpr int MaxWalkDepth = 8192;
    // Entries of one storage allowed (libgsf sorts each storage's entries
    // into a list one by one, and finds them by position).
    static constexpr int MaxStorageEntries = 16384;

    enum TResult {
        Ok,         // within bounds
        Unreadable, // no compound file, one whose directory cannot be found, or whose first entry is no root
        TooDeep,    // the directory walk nests deeper than MaxWalkDepth
        TooWide,    // a storage with more than MaxStorageEntries entries
        Oversized,  // allocation tables larger than the file can hold
    };
    TResult Result = Unreadable;
    int Depth = 0;  // deepest nesting of the walk (as far as it went)
    int Widest = 0; // most entries in one storage (as far as the walk went)
    // Links of the directory's tree that lead to entries beyond its blocks:
    // libgsf leaves them out without a word (Ok all the same).
    int LostLinks = 0;

    // The file is read where it lies: its header, allocation table and the
    // directory blocks the walk reaches, nothing else.
    static TOleDirectoryCheck Run(const TMailByteSource &source);
    static TOleDirectoryCheck Run(const QByteArray &data);
    // The error to report for a refused file, empty for Ok and Unreadable.
    QString Refusal() const;

    // What keeps the bytes of a compound file (its signature at the start)
    // from being read whole: the file ends before blocks its header or
    // allocation table use; its allocation table cannot be read, or its
    // chains are no chains (two blocks lead to one, a block to itself, the
    // directory's chain runs into a free block); its directory cannot be
    // walked, or its links lead beyond it. NoDamage when none of these is
    // found. A table whose entries past the file's end mark table blocks is
    // no cut: writers reserve them so.
    enum TDamage { NoDamage, CutShort, TableDamaged, DirectoryDamaged };
    static TDamage Diagnose(const TMailByteSource &source);
    static TDamage Diagnose(const QByteArray &data);
    // The same without the directory's walk, for a file that opened (its
    // directory was walked already: LostLinks tells what it found).
    static TDamage DiagnoseLayout(const TMailByteSource &source);
    // The damage in words ("The file is cut short"); empty for NoDamage.
    static QString DamageText(TDamage damage);
};
