/*
 * Scans text with a cursor and offers stateless routines for words, trimming, padding and ASCII
 * case folding. The cursor operations move the 1-based N over FSource and return the text passed
 * over. A forward move first stores the old cursor in LastN, which CopyLast and Prior rely on.
 * TakeWhile serves the skips over a class of characters, SkipToTokenIn the searches for a token.
 */
#include "xToken.h"

TToken::TToken(const QString &ASource, const TCharSet &ABlanks) : Blanks(ABlanks)
{
    SetSource(ASource);
}

// Restarts the scan: cursor, LastN and Dest are reset, while Blanks and tkEOL keep their settings
// for the next text.
void TToken::SetSource(const QString &value)
{
    FSource = value;
    L = int(value.size());
    N = 1;
    LastN = 1;
    Dest.clear();
}

QChar TToken::CurrentChar() const
{
    return (N >= 1 && N <= L) ? FSource.at(N - 1) : QChar(0);
}

QChar TToken::SkipChar()
{
    const QChar c = CurrentChar();
    LastN = N;
    ++N;
    return c;
}

// Takes characters while accept agrees. The BreakSymbol is itself taken before the loop ends; a
// zero BreakSymbol means no early stop.
QString TToken::TakeWhile(auto &&accept, QChar BreakSymbol)
{
    LastN = N;
    const int start = N;
    while (N <= L && accept(FSource.at(N - 1))) {
        const QChar taken = FSource.at(N - 1);
        ++N;
        if (BreakSymbol != QChar(0) && taken == BreakSymbol)
            break;
    }
    return FSource.mid(start - 1, N - start);
}

QString TToken::SkipBlanks(QChar BreakSymbol)
{
    return TakeWhile([this](QChar c) { return Blanks.Contains(c); }, BreakSymbol);
}

QString TToken::SkipToken()
{
    return TakeWhile([this](QChar c) { return !Blanks.Contains(c); });
}

// LastN ends up at the word's first character, because SkipToken sets it again after SkipBlanks.
// CopyLast then yields the word without the blanks before it.
QString TToken::SkipWord()
{
    SkipBlanks();
    return SkipToken();
}

QString TToken::SkipSpace()
{
    return TakeWhile([](QChar c) {
        const char16_t u = c.unicode();
        return u == 9 || u == 10 || u == 13 || u == 32;
    });
}

QString TToken::SkipDigit()
{
    return TakeWhile([](QChar c) {
        const char16_t u = c.unicode();
        return u == u'-' || u == u'.' || (u >= u'0' && u <= u'9');
    });
}

QString TToken::SkipSymbol(int Length)
{
    if (N > L)
        return QString();
    LastN = N;
    const QString result = FSource.mid(N - 1, qMax(0, Length));
    N += Length;
    return result;
}

// Searches haystack but cuts the result from FSource, so both must have the same length. In
// "ab;cd" with the cursor at 1 and token ";", the hit is 2: without the token the result is "ab"
// and N becomes 3, with it "ab;" and 4. An empty or missing token takes the rest of the text.
QString TToken::SkipToTokenIn(const QString &haystack, const QString &Token, bool &FindToken, bool IncludeToken)
{
    LastN = N;
    const int from = N - 1; // 0-based start of the search
    qsizetype hit = -1;
    if (!Token.isEmpty() && from < L)
        hit = haystack.indexOf(Token, qMax(0, from));
    FindToken = hit >= 0;
    if (!FindToken)
        return SkipToEOFKeepLastN();
    const int end = int(hit) + (IncludeToken ? int(Token.size()) : 0); // 0-based, exclusive
    const QString result = FSource.mid(from, end - from);
    N = end + 1;
    return result;
}

QString TToken::SkipToToken(const QString &Token, bool &FindToken, bool IncludeToken)
{
    return SkipToTokenIn(FSource, Token, FindToken, IncludeToken);
}

QString TToken::SkipToToken(const QString &Token, bool IncludeToken)
{
    bool found = false;
    return SkipToToken(Token, found, IncludeToken);
}

QString TToken::SkipToTokenInsensitive(const QString &Token, bool &FindToken, bool IncludeToken)
{
    // The lowered copy has the same length, so positions carry over.
    return SkipToTokenIn(AsciiLower(FSource), AsciiLower(Token), FindToken, IncludeToken);
}

QString TToken::SkipToEOFKeepLastN()
{
    const QString result = N <= L ? FSource.mid(N - 1) : QString();
    N = L + 1;
    return result;
}

QString TToken::SkipToEOF()
{
    LastN = N;
    return SkipToEOFKeepLastN();
}

// Leaves the cursor behind the line break but returns the line without it. A last line with no
// break comes back whole.
QString TToken::SkipToEOL()
{
    bool found = false;
    const QString line = SkipToToken(tkEOL, found, true);
    return found ? line.left(line.size() - tkEOL.size()) : line;
}

// Searches backwards for a token that ends before the cursor. In "a;b;c" with N at 5, ";" is found
// at 4; N becomes 4 with IncludeToken and 5 without. If nothing is found, N stays.
bool TToken::PriorToToken(const QString &Token, bool IncludeToken)
{
    LastN = N;
    const int len = int(Token.size());
    if (len == 0)
        return false;
    for (int p = N - len; p >= 1; --p) {
        if (p - 1 + len <= L && QStringView(FSource).mid(p - 1, len) == Token) {
            N = IncludeToken ? p : p + len;
            return true;
        }
    }
    return false;
}

// Returns the text from behind the nearest blank up to and including the cursor's character, and
// moves onto that blank. In "ab cd" with N at 5 this gives "cd" and N = 3.
QString TToken::PriorToken()
{
    int p = N;
    while (p >= 1 && !(p <= L && Blanks.Contains(FSource.at(p - 1))))
        --p;
    // p is the nearest blank at or before the cursor, or 0 when there is none.
    const QString result = FSource.mid(p, qMax(0, qMin(N, L) - p));
    N = p;
    return result;
}

void TToken::SkipHTMLTags()
{
    SkipBlanks();
    bool found = true;
    while (CurrentChar() == QLatin1Char('<') && !Eof() && found) {
        SkipToToken(QStringLiteral(">"), found, true);
        SkipBlanks();
    }
}

// Adds the span from LastN to the cursor to Dest. A cursor that was moved back before LastN gives
// an empty span.
QString TToken::CopyLast()
{
    const QString result = FSource.mid(LastN - 1, qMax(0, N - LastN));
    Dest += result;
    return result;
}

void TToken::CopyLast(const QString &SPrior)
{
    Dest += SPrior;
    Dest += FSource.mid(LastN - 1, qMax(0, N - LastN));
}

// ---------------------------------------------------------------------------
// Word routines

int WordPosition(int N, const QString &S, const TCharSet &Delimiters)
{
    if (N < 1)
        N = 1;
    const qsizetype len = S.size();
    qsizetype i = 0;
    int count = 0;
    while (i < len) {
        while (i < len && Delimiters.Contains(S.at(i)))
            ++i;
        if (i >= len)
            break;
        if (++count == N)
            return int(i) + 1;
        while (i < len && !Delimiters.Contains(S.at(i)))
            ++i;
    }
    return 0;
}

QString ExtractWord(int N, const QString &S, const TCharSet &Delimiters)
{
    if (N < 1)
        return QString();
    const int start = WordPosition(N, S, Delimiters);
    if (start == 0)
        return QString();
    // The span runs to the start of the next word, so it still carries the delimiters between; for
    // "ab, cd" it is "ab, " before trimming.
    const int next = WordPosition(N + 1, S, Delimiters);
    const QString span = next == 0 ? S.mid(start - 1) : S.mid(start - 1, next - start);
    return TrimCharSet(span, Delimiters);
}

int WordCount(const QString &S, const TCharSet &Delimiters)
{
    int count = 0;
    bool inWord = false;
    for (QChar c : S) {
        const bool delimiter = Delimiters.Contains(c);
        if (!delimiter && !inWord)
            ++count;
        inWord = !delimiter;
    }
    return count;
}

void TrimCharSetInPlace(QString &S, const TCharSet &Set)
{
    S = TrimCharSet(S, Set);
}

QString TrimCharSet(const QString &S, const TCharSet &Set)
{
    // For a text wholly inside Set, first ends one past last and the result is empty.
    qsizetype first = 0;
    qsizetype last = S.size() - 1;
    while (first <= last && Set.Contains(S.at(first)))
        ++first;
    while (last >= first && Set.Contains(S.at(last)))
        --last;
    return S.mid(first, last - first + 1);
}

void PadString(QString &S, QChar PadChar, int Length, int Mode)
{
    const int missing = Length - int(S.size());
    if (missing <= 0)
        return;
    switch (Mode) {
    case 0:
        S.append(QString(missing, PadChar));
        break;
    case 1:
        S.prepend(QString(missing, PadChar));
        break;
    case 2: {
        // An odd remainder goes to the left: with 3 missing, 1 is added on the right and 2 on the
        // left.
        const int right = missing / 2;
        S.append(QString(right, PadChar));
        S.prepend(QString(missing - right, PadChar));
        break;
    }
    default:
        break;
    }
}

QString ReplaceAll(const QString &S, const QString &OldPattern, const QString &NewPattern)
{
    // QString::replace with an empty pattern would insert the new text between the characters.
    if (OldPattern.isEmpty())
        return S;
    QString result = S;
    result.replace(OldPattern, NewPattern, Qt::CaseSensitive);
    return result;
}

QString AsciiLower(const QString &S)
{
    QString result = S;
    for (QChar &c : result)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() + 32);
    return result;
}

QString AsciiUpper(const QString &S)
{
    QString result = S;
    for (QChar &c : result)
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(c.unicode() - 32);
    return result;
}

bool SameTextLower(const QString &A, const QString &B)
{
    return A.size() == B.size() && AsciiLower(A) == AsciiLower(B);
}

bool MatchWordIn(const QString &S, const QStringList &Words)
{
    for (const QString &w : Words)
        if (SameTextLower(S, w))
            return true;
    return false;
}

int FindWord(const QString &S, const QString &Word, const TCharSet &Delimiters)
{
    if (Word.isEmpty())
        return -1;
    const qsizetype wordLen = Word.size();
    qsizetype offset = 0; // start of the remaining text
    for (;;) {
        const qsizetype hit = S.indexOf(Word, offset, Qt::CaseSensitive);
        if (hit < 0)
            return -1;
        bool leftBound;
        if (hit == 0)
            leftBound = true;
        else if (hit == offset)
            leftBound = false; // right after a cut: its left neighbour was part of the last hit
        else
            leftBound = Delimiters.Contains(S.at(hit - 1));
        const qsizetype after = hit + wordLen;
        const bool rightBound = after == S.size() || Delimiters.Contains(S.at(after));
        if (leftBound && rightBound)
            return int(hit) + 1;
        // Moves on by one character rather than by the whole word, so overlapping hits count: with
        // "," as delimiter, "a,a" in "xa,a,a" fails at index 1 and is found at index 3, which is
        // returned as 4.
        offset = hit + 1;
    }
}

// Folding keeps the length, so the position found in the upper-case copy holds for S too.
int FindWordText(const QString &S, const QString &Word, const TCharSet &Delimiters)
{
    return FindWord(AsciiUpper(S), AsciiUpper(Word), Delimiters);
}

QChar LastChar(const QString &S)
{
    return S.isEmpty() ? QChar(0) : S.back();
}

QString RightCopy(const QString &S, int Count)
{
    if (Count <= 0)
        return QString();
    return Count >= S.size() ? S : S.right(Count);
}

bool IsSafeASCII(const QString &S)
{
    for (QChar c : S) {
        const char16_t u = c.unicode();
        // The gaps leave out the comma (44), the semicolon (59) and the characters 123 to 125. An
        // empty text passes.
        const bool safe = (u >= 32 && u <= 43) || (u >= 45 && u <= 58) || (u >= 60 && u <= 122) || u == 126;
        if (!safe)
            return false;
    }
    return true;
}
