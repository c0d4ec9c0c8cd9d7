#pragma once
// The checks of the destination pages: is a typed folder or file name a
// place the job can write to? One rule for paths on this system:
// - not empty, no control characters;
// - absolute (a relative name would land under whatever the working folder
//   happens to be, so it is refused, never completed);
// - the folder exists or can be created: its nearest existing ancestor is a
//   folder on a mount that is not read-only and takes a probe file;
// - a file destination names a file, not a folder, and is none of the job's
//   sources (compared as canonical paths: links and "." steps resolved).
// Every answer is a message for the user (translated), empty on success.
#include <QSet>
#include <QString>

class TFileList;

class TWizardPathHelper
{
public:
    // The common checks of a folder or file path.
    static bool CheckPath(const QString &Path, QString &Message);
    // The folder of a job's sources with a trailing "/": the list's base
    // path, else the folder of its first file; empty without sources.
    static QString SourceFolder(const TFileList *List);

protected:
    // Whether files can be created in Folder, made first when missing:
    // probes the folder, or its nearest existing ancestor.
    static bool CanCreateFilesIn(const QString &Folder);
};

class TWizardFolderHelper : public TWizardPathHelper
{
public:
    static bool CheckFolder(const QString &Folder, QString &Message);
};

class TWizardFileHelper : public TWizardPathHelper
{
public:
    // Sources: the canonical paths of the job's sources
    // (CanonicalSourcePaths).
    static bool CheckFileName(const QString &FileName, const QSet<QString> &Sources, QString &Message);
    static bool CheckFileName(const QString &FileName, const TFileList *Sources, QString &Message);
    // The canonical paths of a file list's entries that exist.
    static QSet<QString> CanonicalSourcePaths(const TFileList *List);
};
