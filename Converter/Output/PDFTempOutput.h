#pragma once
// A file that a library writes under a temporary name beside its
// destination and that replaces the destination only when it is complete.
// Until then the destination keeps its old content; a temporary file that is
// not committed is removed.
#include <QByteArray>
#include <QString>

class TPDFTempOutput
{
public:
    // Reserves an empty file in Destination's folder (made exclusively, so
    // no other file or link is taken over). Valid() tells whether it could.
    explicit TPDFTempOutput(const QString &Destination);
    ~TPDFTempOutput();
    TPDFTempOutput(const TPDFTempOutput &) = delete;
    TPDFTempOutput &operator=(const TPDFTempOutput &) = delete;

    bool Valid() const { return !FTempName.isEmpty(); }
    QString TempName() const { return FTempName; }
    // The temporary name in the file system's encoding, for the C libraries.
    QByteArray NativeName() const;
    // Puts the written file in the destination's place in one step (the
    // destination is replaced, never half written). False when the written
    // file is empty or cannot be renamed; the temporary file goes then.
    bool Commit();

private:
    QString FDestination;
    QString FTempName;
};

// Moves Source to Dest, replacing Dest: a rename when both are on one file
// system, else a copy under a temporary name beside Dest, renamed into place,
// and then Source removed. Source stays when anything fails.
bool MoveFileReplacing(const QString &Source, const QString &Dest);
