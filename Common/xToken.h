#pragma once
// Text scanning: the string cursor TToken and the word routines.
// Positions are 1-based character (UTF-16 code unit) positions; answers of
// 0 and -1 mean "none" as documented per routine. Case folding here touches
// the ASCII letters only.
#include "xCharSet.h"

#include <QString>
#include <QStringList>

class TToken
{
public:
    TToken(const QString &ASource, const TCharSet &ABlanks);

    int N = 1;      // cursor; at the end when N > L
    int L = 0;      // length of the source
    int LastN = 1;  // where the last moving operation started
    QString Dest;   // output collected by the Copy... operations
    QString tkEOL = QStringLiteral("\r\n");
    TCharSet Blanks;

    int Position() const { return N; }
    void SetPosition(int value) { N = value; }
    int Size() const { return L; }
    const QString &Source() const { return FSource; }
    void SetSource(const QString &value);

    // EOF is a C macro, so the end test is spelled Eof.
    bool Eof() const { return N > L; }
    bool BOF() const { return N <= L; }
    QChar CurrentChar() const;

    void First() { N = 1; }
    void Last() { N = L; }
    void Prior() { N = LastN; }

    QChar SkipChar();
    QString SkipBlanks(QChar BreakSymbol = QChar(0));
    QString SkipToken();
    QString SkipWord();
    QString SkipSpace();
    QString SkipDigit();
    QString SkipSymbol(int Length);
    QString SkipToToken(const QString &Token, bool &FindToken, bool IncludeToken);
    QString SkipToToken(const QString &Token, bool IncludeToken);
    QString SkipToTokenInsensitive(const QString &Token, bool &FindToken, bool IncludeToken);
    QString SkipToEOF();
    QString SkipToEOL();
    bool PriorToToken(const QString &Token, bool IncludeToken);
    QString PriorToken();
    void SkipHTMLTags();

    QString CopyBlanks(QChar BreakSymbol = QChar(0)) { return Append(SkipBlanks(BreakSymbol)); }
    QString CopyToken() { return Append(SkipToken()); }
    QString CopySpace() { return Append(SkipSpace()); }
    QString CopyToToken(const QString &Token, bool &FindToken, bool IncludeToken)
    {
        return Append(SkipToToken(Token, FindToken, IncludeToken));
    }
    QString CopyToToken(const QString &Token, bool IncludeToken) { return Append(SkipToToken(Token, IncludeToken)); }
    QString CopyToEOF() { return Append(SkipToEOF()); }
    QString CopyToEOL() { return Append(SkipToEOL()); }
    QString CopySymbol() { return Append(SkipSymbol(1)); }
    QString CopyLast();
    void CopyLast(const QString &SPrior);
    void CopyDest(const QString &ADest) { Dest += ADest; }

private:
    QString Append(const QString &s) { Dest += s; return s; }
    QString TakeWhile(auto &&accept, QChar BreakSymbol = QChar(0));
    QString SkipToTokenIn(const QString &haystack, const QString &Token, bool &FindToken, bool IncludeToken);
    QString SkipToEOFKeepLastN();

    QString FSource;
};

// Word routines; "Delimiters" is a character set.
int WordPosition(int N, const QString &S, const TCharSet &Delimiters);
QString ExtractWord(int N, const QString &S, const TCharSet &Delimiters);
int WordCount(const QString &S, const TCharSet &Delimiters);
void TrimCharSetInPlace(QString &S, const TCharSet &Set);
QString TrimCharSet(const QString &S, const TCharSet &Set);
// Mode 0 pads on the right, 1 on the left, 2 centres.
void PadString(QString &S, QChar PadChar, int Length, int Mode);
QString ReplaceAll(const QString &S, const QString &OldPattern, const QString &NewPattern);
bool SameTextLower(const QString &A, const QString &B);
bool MatchWordIn(const QString &S, const QStringList &Words);
int FindWord(const QString &S, const QString &Word, const TCharSet &Delimiters);
int FindWordText(const QString &S, const QString &Word, const TCharSet &Delimiters);
QChar LastChar(const QString &S);
QString RightCopy(const QString &S, int Count);
bool IsSafeASCII(const QString &S);

// ASCII-only case mapping (A-Z / a-z); every other character stays as it is.
QString AsciiLower(const QString &S);
QString AsciiUpper(const QString &S);
