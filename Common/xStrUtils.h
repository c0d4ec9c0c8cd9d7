#pragma once
// A tokenizer that yields the pieces of a text between runs of delimiter
// characters. Runs of delimiters count as one separator; leading and trailing
// delimiters yield nothing; an embedded zero character ends the text.
//
//     for (const QString &piece : CreateStringParserChar(text, u';')) ...
//
// The loop runs over the shared pointer itself (free begin/end below), so a
// parser made in the loop header lives as long as the loop.
#include "xCharSet.h"

#include <QString>
#include <memory>

class IStringParser;

class TStringParserEnumerator
{
public:
    explicit TStringParserEnumerator(std::shared_ptr<IStringParser> AOwner) : FOwner(std::move(AOwner)) {}
    bool MoveNext();
    const QString &GetCurrent() const { return FCurrent; }

private:
    std::shared_ptr<IStringParser> FOwner;
    QString FCurrent;
};

class IStringParser : public std::enable_shared_from_this<IStringParser>
{
public:
    virtual ~IStringParser() = default;
    virtual QString Next() = 0;
    virtual bool Eof() const = 0;
    TStringParserEnumerator GetEnumerator() { return TStringParserEnumerator(shared_from_this()); }
    // The remaining text, ending at its terminating zero.
    virtual const QChar *Current() const = 0;

    // Range-based for support over GetEnumerator.
    class iterator;
};

class IStringParser::iterator
{
public:
    explicit iterator(IStringParser *owner) : FEnum(owner ? owner->GetEnumerator() : TStringParserEnumerator(nullptr)), FDone(!owner) { ++*this; }
    const QString &operator*() const { return FEnum.GetCurrent(); }
    iterator &operator++() { if (!FDone) FDone = !FEnum.MoveNext(); return *this; }
    bool operator!=(const iterator &other) const { return FDone != other.FDone; }

private:
    TStringParserEnumerator FEnum;
    bool FDone;
};

inline IStringParser::iterator begin(const std::shared_ptr<IStringParser> &parser) { return IStringParser::iterator(parser.get()); }
inline IStringParser::iterator end(const std::shared_ptr<IStringParser> &) { return IStringParser::iterator(nullptr); }

std::shared_ptr<IStringParser> CreateStringParser(const QString &Text, const TCharSet &Delimiters);
std::shared_ptr<IStringParser> CreateStringParserStr(const QString &Text, const QString &Delimiters);
std::shared_ptr<IStringParser> CreateStringParserChar(const QString &Text, QChar Delimiter);
