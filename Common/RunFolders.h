#pragma once
// Folders that belong to one run of the program (its private temporary
// folder, the office converter's profile) and what a later run does with
// those of runs that died: a run holds the lock file of each of its
// folders, locked with flock, for as long as it lives. The kernel lets the
// lock go when the process ends in any way (kill -9 included), so a folder
// whose lock nobody holds belongs to no live run, whatever process now has
// the dead run's number; a live run's folder is never touched.
#include <QString>

#include <functional>

// The name of the lock file inside a run folder.
extern const char *const RunFolderLockName;

// Creates the lock file in Folder and locks it for this process; the
// descriptor to keep open for the folder's life (closed on exec), or -1
// when the file cannot be made or is locked by another process.
int LockRunFolder(const QString &Folder);
// Lets the lock go (the folder is about to be removed).
void UnlockRunFolder(int &Fd);

// Whether Folder, a run folder of this user, belongs to no live run: its
// lock file exists and nobody holds its lock. A folder without a lock file
// (a run that died between making the folder and locking it, or a version
// of the program without locks) counts as abandoned only when
// WithoutLock says so for its name, or, with no such test, when nothing in
// it changed for an hour.
bool IsRunFolderAbandoned(const QString &Folder, const std::function<bool(const QString &Name)> &WithoutLock = {});

// Removes the folders in Parent whose names match Pattern (wildcards as
// QDir's name filters) that are abandoned run folders of this user, never
// Keep (the caller's own) nor a link; answers how many went.
int RemoveAbandonedRunFolders(const QString &Parent, const QString &Pattern, const QString &Keep = QString(),
                              const std::function<bool(const QString &Name)> &WithoutLock = {});

// Removes the private temporary folders (GetRunTempDir) of runs that died
// (killed, or ended by the system) and left them behind; those of live runs
// stay. Answers how many went.
int RemoveDeadRunTempDirs();
