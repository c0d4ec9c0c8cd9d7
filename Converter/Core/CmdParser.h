#pragma once
// Splits a command line into "name=value" lines, knowing only the key names
// and which of them are switches. Free (positional) items become "%n=text"
// lines, n counting from 1 after the program's own path.
//
// Rules that keep outside text from turning into keys:
// - "-" starts a key only at the start of a word; a hyphen inside a word
//   (C:\my-mail, 2024-01-31) is part of it;
// - a word with a leading "/" is a key only when the rest is exactly a key
//   name, so an absolute POSIX path stays a path;
// - a switch takes no value, so a quoted item after it stays whole;
// - a quoted item is never a key;
// - a prefixed word that no key name begins is an error, never glued onto
//   the previous line.
#include "Exceptions.h"
#include <QString>
#include <QStringList>

class EInvalidParam : public Exception
{
public:
    using Exception::Exception;
};

class TCmdParser
{
public:
    // Keys: one key name per entry; an entry beginning with "-" names a switch.
    // Cmd: the whole command line, the program's path first.
    TCmdParser(const QStringList &Keys, const QString &Cmd);
    // Args: the arguments as the system handed them over, the program's path
    // first; each argument is one word (an argument with a blank in it counts
    // as quoted).
    TCmdParser(const QStringList &Keys, const QStringList &Args);

    // Raises EInvalidParam "Unknown param " + word for a prefixed word that no
    // key name begins.
    void Execute();
    const QStringList &Params() const { return FParams; }
    // Free items before the first key (the list file counts as one).
    int UnknowParams() const { return FUnknowParams; }

private:
    struct TItem
    {
        QString Text;
        bool Quoted = false;
    };
    void SetKeys(const QStringList &Keys);
    // The key name equal to Name (letter case ignored), empty when none.
    QString KeyName(const QString &Name) const;
    bool IsSwitch(const QString &Key) const;

    QList<TItem> FItems;
    QStringList FKeys;     // as given, without the switch mark
    QList<bool> FSwitches; // parallel to FKeys
    QStringList FParams;
    int FUnknowParams = -1;
};
