/*
 * Splits text at delimiter characters. A run of delimiters counts as one, and those at either end
 * give no piece. The constructor and Next both finish by skipping delimiters, so between calls
 * FCurrent stands on the first character of a piece or on a zero character, and Eof needs to look
 * at nothing else.
 */
#include "xStrUtils.h"

namespace {

class TStringParser final : public IStringParser
{
public:
    TStringParser(const QString &text, const TCharSet &delimiters)
        // Holding a shared copy costs no copy of the characters and keeps the
        // text alive and unchanged while FCurrent points into it.
        : FText(text), FDelimiters(delimiters), FCurrent(reinterpret_cast<const QChar *>(FText.utf16()))
    {
        SkipDelimiters();
    }

    QString Next() override
    {
        const QChar *start = FCurrent;
        while (!FCurrent->isNull() && !FDelimiters.Contains(*FCurrent))
            ++FCurrent;
        // For ",a,,b," the pieces are "a" and "b"; a further call returns an empty string and does
        // not move.
        const QString piece(start, FCurrent - start);
        SkipDelimiters();
        return piece;
    }

    bool Eof() const override { return FCurrent->isNull(); }
    const QChar *Current() const override { return FCurrent; }

private:
    void SkipDelimiters()
    {
        while (!FCurrent->isNull() && FDelimiters.Contains(*FCurrent))
            ++FCurrent;
    }

    const QString FText; // QString data always ends with a zero character
    TCharSet FDelimiters;
    // Declared after FText because members are initialised in that order and this pointer is taken
    // from FText.
    const QChar *FCurrent;
};

} // namespace

bool TStringParserEnumerator::MoveNext()
{
    if (!FOwner)
        return false;
    // Has to be read before Next, which already reaches the end when it takes the last piece;
    // asked afterwards, that piece would be lost.
    const bool atEnd = FOwner->Eof();
    FCurrent = FOwner->Next();
    return !atEnd;
}

std::shared_ptr<IStringParser> CreateStringParser(const QString &Text, const TCharSet &Delimiters)
{
    return std::make_shared<TStringParser>(Text, Delimiters);
}

std::shared_ptr<IStringParser> CreateStringParserStr(const QString &Text, const QString &Delimiters)
{
    return CreateStringParser(Text, StrToCharSet(Delimiters));
}

std::shared_ptr<IStringParser> CreateStringParserChar(const QString &Text, QChar Delimiter)
{
    return CreateStringParser(Text, TCharSet{Delimiter.unicode()});
}
