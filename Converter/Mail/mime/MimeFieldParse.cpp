#include "mime/MimeFieldParse.h"
#include "text/MailHeaderText.h"

#include <cstring>

namespace MimeFieldParse {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A character of an atom (RFC 5322 atext).
bool IsAtext(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
           || (u < 0x80 && u > 0x20 && std::strchr("!#$%&'*+/=?^_`{|}~-", c));
}

// A character of a word of a phrase: an atom's, or a byte of a character
// beyond ASCII (the text is UTF-8; the library reads such words as atoms).
bool IsPhraseChar(char c)
{
    return IsAtext(c) || static_cast<unsigned char>(c) >= 0x80;
}

bool IsLabelChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

class TReader
{
public:
    TReader(const char *p, const char *end) : FP(p), FEnd(end) {}

    bool AtEnd() const { return FP == FEnd; }
    char Peek() const { return FP < FEnd ? *FP : '\0'; }
    void SkipBlanks()
    {
        while (FP < FEnd && IsBlank(*FP))
            ++FP;
    }

    // local "@" domain: dot-atoms of atext, the domain of letters, digits
    // and hyphens.
    bool AddrSpec(QByteArray &addr)
    {
        const char *start = FP;
        if (!DotAtom(IsAtext) || Peek() != '@')
            return false;
        ++FP;
        if (!DotAtom(IsLabelChar))
            return false;
        addr = QByteArray(start, FP - start);
        // An encoded word in an address is read by the library's own rules.
        return !addr.contains("=?");
    }

    // A phrase of words, each an atom (dots allowed) or a whole encoded
    // word, separated by blanks; it ends before "<". The text as written.
    bool Phrase(QByteArray &phrase)
    {
        const char *start = FP;
        while (FP < FEnd && *FP != '<') {
            const char *word = FP;
            while (FP < FEnd && !IsBlank(*FP) && *FP != '<')
                ++FP;
            if (!PhraseWord(QByteArray::fromRawData(word, FP - word)))
                return false;
            SkipBlanks();
        }
        phrase = QByteArray(start, FP - start);
        return FP > start;
    }

    // A quoted string without quoted pairs; its text inside the quotes.
    bool Quoted(QByteArray &text)
    {
        if (Peek() != '"')
            return false;
        const char *start = ++FP;
        while (FP < FEnd && *FP != '"') {
            const auto u = static_cast<unsigned char>(*FP);
            if (*FP == '\\' || u < 0x20 || u == 0x7F)
                return false;
            ++FP;
        }
        if (FP == FEnd)
            return false;
        text = QByteArray(start, FP - start);
        ++FP;
        return !text.contains("=?");
    }

    bool Take(char c)
    {
        if (Peek() != c)
            return false;
        ++FP;
        return true;
    }

private:
    const char *FP;
    const char *FEnd;

    bool DotAtom(bool (*isChar)(char))
    {
        for (;;) {
            const char *start = FP;
            while (FP < FEnd && isChar(*FP))
                ++FP;
            if (FP == start)
                return false;
            if (Peek() != '.')
                return true;
            ++FP;
        }
    }

    // An atom (with dots) without "=?", or an encoded word
    // "=?" charset "?" B|Q "?" text "?=" with a plain charset and text.
    static bool PhraseWord(const QByteArray &word)
    {
        if (word.isEmpty())
            return false;
        if (!word.startsWith("=?")) {
            if (!IsPhraseChar(word[0]))
                return false;
            for (char c : word)
                if (!IsPhraseChar(c) && c != '.')
                    return false;
            return !word.contains("=?");
        }
        const char *p = word.constData() + 2, *end = word.constData() + word.size();
        const char *charset = p;
        while (p < end && (IsLabelChar(*p) || *p == '_' || *p == '.'))
            ++p;
        if (p == charset || end - p < 5 || p[0] != '?' || !std::strchr("BbQq", p[1]) || p[2] != '?')
            return false;
        p += 3;
        if (end - p < 2 || end[-2] != '?' || end[-1] != '=')
            return false;
        for (; p < end - 2; ++p) {
            const auto u = static_cast<unsigned char>(*p);
            if (u <= 0x20 || u >= 0x7F || *p == '?')
                return false;
        }
        return true;
    }
};

} // namespace

bool PlainAddresses(const QByteArray &text, std::vector<std::shared_ptr<TMailAddressItem>> &out)
{
    // Text beyond ASCII is read here only as UTF-8 (which it always is when
    // it comes from a decoded field); other bytes are the library's to read.
    if (!QByteArrayView(text).isValidUtf8())
        return false;
    std::vector<std::shared_ptr<TMailAddressItem>> items;
    TReader r(text.constData(), text.constData() + text.size());
    r.SkipBlanks();
    if (r.AtEnd())
        return false;
    for (;;) {
        auto item = std::make_shared<TMailAddressItem>();
        QByteArray addr, name;
        bool decode = false;
        if (r.Peek() == '"') {
            if (!r.Quoted(name))
                return false;
            r.SkipBlanks();
            if (r.Peek() != '<')
                return false;
        } else if (r.Peek() != '<') {
            // A bare address, or a phrase before "<".
            TReader bare = r;
            if (bare.AddrSpec(addr)) {
                bare.SkipBlanks();
                if (bare.AtEnd() || bare.Peek() == ',') {
                    r = bare;
                    item->Email = QString::fromLatin1(addr);
                    items.push_back(std::move(item));
                    if (r.AtEnd())
                        break;
                    r.Take(',');
                    r.SkipBlanks();
                    if (r.AtEnd() || r.Peek() == ',')
                        return false;
                    continue;
                }
            }
            if (!r.Phrase(name))
                return false;
            decode = true;
        }
        if (!r.Take('<') || !r.AddrSpec(addr) || !r.Take('>'))
            return false;
        item->Email = QString::fromLatin1(addr);
        item->Name = (decode ? MailHeaderText::DecodeWords(name) : QString::fromUtf8(name)).trimmed();
        items.push_back(std::move(item));
        r.SkipBlanks();
        if (r.AtEnd())
            break;
        if (!r.Take(','))
            return false;
        r.SkipBlanks();
        if (r.AtEnd() || r.Peek() == ',')
            return false;
    }
    for (auto &item : items)
        out.push_back(std::move(item));
    return true;
}

bool PlainTypeParameter(const QByteArray &contentType, const char *name, QByteArray &value)
{
    const char *p = contentType.constData(), *end = p + contentType.size();
    auto token = [&](const char *&q) {
        const char *start = q;
        while (q < end) {
            const auto u = static_cast<unsigned char>(*q);
            if (u <= 0x20 || u >= 0x7F || std::strchr("()<>@,;:\\\"/[]?=", *q))
                break;
            ++q;
        }
        return q > start;
    };
    auto blanks = [&](const char *&q) {
        while (q < end && IsBlank(*q))
            ++q;
    };
    // type "/" subtype
    blanks(p);
    if (!token(p) || p == end || *p != '/')
        return false;
    ++p;
    if (!token(p))
        return false;
    bool found = false;
    value.clear();
    const qsizetype nameLength = qsizetype(std::strlen(name));
    for (;;) {
        blanks(p);
        if (p == end)
            return true;
        if (*p != ';')
            return false;
        ++p;
        blanks(p);
        if (p == end)
            return true; // a ";" at the end
        const char *attribute = p;
        if (!token(p))
            return false;
        const qsizetype attributeLength = p - attribute;
        // Parameters in several pieces or with a charset are the library's.
        if (std::memchr(attribute, '*', size_t(attributeLength)))
            return false;
        blanks(p);
        if (p == end || *p != '=')
            return false;
        ++p;
        blanks(p);
        QByteArray text;
        if (p < end && *p == '"') {
            const char *start = ++p;
            while (p < end && *p != '"') {
                if (*p == '\\')
                    return false;
                ++p;
            }
            if (p == end)
                return false;
            text = QByteArray(start, p - start);
            ++p;
            for (char c : text)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                    return false;
            // Encoded words in a value are decoded by the library.
            if (text.contains("=?"))
                return false;
        } else {
            const char *start = p;
            if (!token(p))
                return false;
            text = QByteArray(start, p - start);
        }
        if (attributeLength == nameLength && qstrnicmp(attribute, name, size_t(nameLength)) == 0) {
            if (found)
                return false;
            found = true;
            value = text;
        }
    }
}

} // namespace MimeFieldParse
