/*
 * Turns a command line into "name=value" lines in two stages. A constructor stores the key names
 * and cuts the input into items, marking the quoted ones; Execute then walks the items and fills
 * Params and UnknowParams, which hold nothing useful before that call. Item 0 is taken as the
 * program's path, so a caller must always pass it. Execute resets its results first and can be run
 * again.
 */
#include "CmdParser.h"

namespace {

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

TCmdParser::TCmdParser(const QStringList &Keys, const QString &Cmd)
{
    SetKeys(Keys);
    const qsizetype n = Cmd.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && IsBlank(Cmd[i]))
            ++i;
        if (i >= n)
            break;
        TItem item;
        if (Cmd[i] == QLatin1Char('"')) {
            // A quote without a partner runs to the end of the line. A quote also ends a bare
            // word, so -o"my dir" gives two items, -o and the quoted text my dir.
            const qsizetype close = Cmd.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? n : close;
            item.Text = Cmd.mid(i + 1, end - i - 1);
            item.Quoted = true;
            i = close < 0 ? n : close + 1;
        } else {
            const qsizetype start = i;
            while (i < n && !IsBlank(Cmd[i]) && Cmd[i] != QLatin1Char('"'))
                ++i;
            item.Text = Cmd.mid(start, i - start);
        }
        FItems.append(item);
    }
}

TCmdParser::TCmdParser(const QStringList &Keys, const QStringList &Args)
{
    SetKeys(Keys);
    for (const QString &arg : Args) {
        bool blank = arg.isEmpty();
        for (QChar c : arg)
            blank = blank || IsBlank(c);
        // An empty argument, or one with a blank in it, is marked as quoted, so "-r 5" handed over
        // as a single argument is text and not a key.
        FItems.append(TItem{arg, blank});
    }
}

void TCmdParser::SetKeys(const QStringList &Keys)
{
    for (const QString &key : Keys) {
        const bool isSwitch = key.startsWith(QLatin1Char('-'));
        const QString name = isSwitch ? key.mid(1) : key;
        // An entry of "-" alone has no name and is dropped from both lists, which keeps them
        // parallel.
        if (name.isEmpty())
            continue;
        FKeys.append(name);
        FSwitches.append(isSwitch);
    }
}

QString TCmdParser::KeyName(const QString &Name) const
{
    for (const QString &key : FKeys)
        if (key.compare(Name, Qt::CaseInsensitive) == 0)
            return key;
    return QString();
}

bool TCmdParser::IsSwitch(const QString &Key) const
{
    for (qsizetype k = 0; k < FKeys.size(); ++k)
        if (FKeys[k].compare(Key, Qt::CaseInsensitive) == 0)
            return FSwitches[k];
    return false;
}

void TCmdParser::Execute()
{
    FParams.clear();
    // Starting at -1 lets the program's path bring the count to 0.
    FUnknowParams = -1;
    int position = 0;
    bool keySeen = false;
    auto positional = [&](const TItem &item) {
        // An empty quoted item gives no line but still takes its number: prog "" out yields only
        // %2=out, with a count of 2.
        if (position > 0 && !(item.Quoted && item.Text.isEmpty()))
            FParams.append(QLatin1Char('%') + QString::number(position) + QLatin1Char('=') + item.Text);
        ++position;
        if (!keySeen)
            ++FUnknowParams;
    };
    for (qsizetype k = 0; k < FItems.size(); ++k) {
        const TItem &item = FItems[k];
        // The program's own path is never a key, whatever it looks like.
        if (item.Quoted || position == 0) {
            positional(item);
            continue;
        }
        QString word = item.Text;
        bool prefixed = false;
        bool slash = false;
        if (word.startsWith(QLatin1Char('-'))) {
            prefixed = true;
            while (word.startsWith(QLatin1Char('-')))
                word.remove(0, 1);
        } else if (word.startsWith(QLatin1Char('/')) && !KeyName(word.mid(1)).isEmpty()) {
            prefixed = true;
            slash = true;
            word.remove(0, 1);
        }
        // A word without a prefix is looked up as well, so a bare word equal to a key name acts as
        // that key; quoting it keeps it as text.
        const QString key = word.isEmpty() ? QString() : KeyName(word);
        if (!key.isEmpty()) {
            keySeen = true;
            if (IsSwitch(key)) {
                FParams.append(QLatin1Char('-') + key + QLatin1Char('='));
                continue;
            }
            QString value;
            bool quoted = false;
            if (k + 1 < FItems.size()) {
                // The next item is taken as the value even when it looks like a key: -r -5 gives
                // r=-5, and -r --x gives r=x. A key at the end of the line gets an empty value.
                const TItem &next = FItems[++k];
                value = next.Text;
                quoted = next.Quoted;
                // One dash keeps a negative number or a dash-led value; a
                // doubled dash is dropped.
                if (!quoted && value.startsWith(QLatin1String("--")))
                    while (value.startsWith(QLatin1Char('-')))
                        value.remove(0, 1);
            }
            FParams.append(key + QLatin1Char('=') + value);
            if (!quoted && (key.compare(QLatin1String("list"), Qt::CaseInsensitive) == 0 ||
                            key.compare(QLatin1String("l"), Qt::CaseInsensitive) == 0)) {
                // The list file stands for the source argument.
                keySeen = false;
                // In prog -list files.txt out, the list file takes position 1, so out becomes
                // %2=out and the count ends at 2.
                ++position;
                ++FUnknowParams;
            }
            continue;
        }
        if (!prefixed || slash) {
            positional(item);
            continue;
        }
        // A key written together with its value: -r5 is r=5.
        QString found;
        // The longest key name wins: with keys r and re, -re5 gives re=5. The search starts one
        // short of the whole word, which was already looked up above.
        for (qsizetype len = word.size() - 1; len >= 1 && found.isEmpty(); --len)
            found = KeyName(word.left(len));
        if (found.isEmpty())
            throw EInvalidParam(QStringLiteral("Unknown param ") + word);
        FParams.append(found + QLatin1Char('=') + word.mid(found.size()));
    }
}
