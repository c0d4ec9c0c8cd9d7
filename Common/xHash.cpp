/*
 * Converts UTF-16 keys to code-page bytes for the 8-bit tables and fills string sets from lists
 * and file masks.
 */
#include "xHash.h"

#include "xCodePage.h"

QByteArray HashAnsiKey(const QString &key)
{
    QByteArray bytes;
    bytes.reserve(key.size());
    for (qsizetype i = 0; i < key.size(); ++i) {
        // A surrogate pair is one character outside the code page.
        if (key[i].isHighSurrogate() && i + 1 < key.size() && key[i + 1].isLowSurrogate()) {
            // One "?" stands for the whole pair. Different characters outside the code page thus
            // give the same key.
            bytes.append('?');
            ++i;
        } else {
            const int b = AnsiByte(key[i].unicode());
            bytes.append(b < 0 ? '?' : static_cast<char>(b));
        }
    }
    return bytes;
}

const QString *TWideStringHash::Add(const QString &Key)
{
    // KeyPointer is asked only after the insertion, since the result must point at the stored key,
    // not at the argument.
    return Base::Add(Key, true) ? KeyPointer(Key) : nullptr;
}

void TWideStringHash::LoadArray(std::initializer_list<QString> Str)
{
    for (const QString &s : Str)
        Add(s);
}

void TWideStringHash::LoadStrings(const QStringList &Strings)
{
    for (const QString &s : Strings)
        Add(s);
}

void TWideStringHash::LoadFileMask(const QString &FileMask)
{
    // "txt;;.doc" adds ".txt" and ".doc"; blanks are not trimmed.
    for (const QString &entry : FileMask.split(u';', Qt::SkipEmptyParts))
        Add(entry.startsWith(u'.') ? entry : u'.' + entry);
}
