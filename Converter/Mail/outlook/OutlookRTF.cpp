#include "outlook/OutlookRTF.h"

#include "text/CharsetConv.h"
#include "outlook/RtfLex.h"
#include "text/unitCharsetMap.h"

#include <QHash>
#include <QList>
#include <array>
#include <cstring>

namespace {

constexpr quint32 kLZFu = 0x75465A4C;
constexpr quint32 kMELA = 0x414C454D;
constexpr int kHeaderSizeOutlookRTF = 16;

const char kPreset[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss "
    "\\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier"
    "{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr int kPresetSize = sizeof kPreset - 1;
static_assert(kPresetSize == 207, "the preset dictionary text is 207 bytes");

quint32 ReadLE32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

const std::array<quint32, 256> &CrcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Checks the header; on success the raw size and type.
bool ReadHeader(const char *data, qint64 size, quint32 &raw, quint32 &type, quint32 &crc)
{
    if (!data || size < kHeaderSizeOutlookRTF)
        return false;
    const quint32 comp = ReadLE32(data);
    raw = ReadLE32(data + 4);
    type = ReadLE32(data + 8);
    crc = ReadLE32(data + 12);
    if (type != kLZFu && type != kMELA)
        return false;
    if (qint64(comp) - 12 != size - kHeaderSizeOutlookRTF)
        return false;
    if (raw > kMaxRawRTFSize)
        return false;
    // A reference yields at most 17 bytes per 2 compressed bytes; a raw size
    // no stream of this length can produce is refused before allocating.
    if (type == kLZFu && qint64(raw) > (size - kHeaderSizeOutlookRTF) * 9 + 16)
        return false;
    if (type == kMELA && qint64(raw) > size - kHeaderSizeOutlookRTF)
        return false;
    return true;
}

} // namespace

quint32 CompressedRTFCrc(const char *data, qint64 size)
{
    const auto &table = CrcTable();
    quint32 crc = 0;
    for (qint64 i = 0; i < size; ++i)
        crc = table[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (crc >> 8);
    return crc;
}

int GetUncompressedRTFSize(const char *data, qint64 size, qint64 &rawSize)
{
    quint32 raw, type, crc;
    if (!ReadHeader(data, size, raw, type, crc))
        return -1;
    rawSize = qint64(raw) + 2;
    return 1;
}

int DecompressRTF(char *output, qint64 &outputSize, const char *data, qint64 size)
{
    quint32 raw, type, crc;
    if (!ReadHeader(data, size, raw, type, crc) || !output || outputSize < qint64(raw))
        return -1;
    const char *in = data + kHeaderSizeOutlookRTF;
    const qint64 inSize = size - kHeaderSizeOutlookRTF;
    if (type == kMELA) {
        std::memcpy(output, in, raw);
        outputSize = raw;
        return 1;
    }
    // A checksum that does not match may be wrong itself over intact data
    // (a writer that fills it in wrongly): the text is taken when it
    // decodes cleanly, ending with the end mark right where its size says.
    const bool crcMatches = CompressedRTFCrc(in, inSize) == crc;
    qint64 endMarkAt = -1;

    std::array<unsigned char, 4096> dict{};
    std::memcpy(dict.data(), kPreset, kPresetSize);
    unsigned write = kPresetSize;
    const qint64 capacity = outputSize;
    qint64 out = 0;
    qint64 pos = 0;
    auto emitByte = [&](unsigned char b) {
        if (out >= capacity)
            return false;
        output[out++] = static_cast<char>(b);
        dict[write] = b;
        write = (write + 1) & 0xFFF;
        dict[write] = 0;
        return true;
    };
    while (pos < inSize) {
        const unsigned char control = static_cast<unsigned char>(in[pos++]);
        for (int bit = 0; bit < 8 && pos < inSize; ++bit) {
            if ((control & (1u << bit)) == 0) {
                if (!emitByte(static_cast<unsigned char>(in[pos++])))
                    return -1;
                continue;
            }
            if (pos + 1 >= inSize)
                return -1; // the reference's second byte is missing
            const unsigned word = unsigned(static_cast<unsigned char>(in[pos])) << 8
                                  | static_cast<unsigned char>(in[pos + 1]);
            pos += 2;
            unsigned offset = word >> 4;
            const unsigned length = (word & 0xF) + 2;
            if (offset == write && endMarkAt == -1)
                endMarkAt = pos == inSize ? out : -2; // -2: a mark before the end
            for (unsigned k = 0; k < length; ++k) {
                if (!emitByte(dict[offset & 0xFFF]))
                    return -1;
                offset = (offset + 1) & 0xFFF;
            }
        }
    }
    if (!crcMatches && endMarkAt != qint64(raw))
        return -1;
    outputSize = out;
    return 1;
}

QByteArray DecompressRTFBytes(const QByteArray &data, bool *ok)
{
    if (ok)
        *ok = false;
    qint64 need = 0;
    if (GetUncompressedRTFSize(data.constData(), data.size(), need) != 1)
        return {};
    QByteArray out(need, '\0');
    qint64 written = need;
    if (DecompressRTF(out.data(), written, data.constData(), data.size()) != 1)
        return {};
    const quint32 raw = ReadLE32(data.constData() + 4);
    out.truncate(qMin<qint64>(written, raw));
    if (ok)
        *ok = true;
    return out;
}

namespace {

class THtmlExtractor
{
public:
    explicit THtmlExtractor(const QString &s) : S(s), N(s.size()) {}

    QString Run();

private:
    // What a group keeps of its surroundings and gives back when it ends.
    struct TGroupState
    {
        int Cp;
        int Uc;
        bool Dropping;
    };

    const QString &S;
    const qsizetype N;
    qsizetype I = 0;
    QString Out;
    TRtfPendingText Pending;    // 8-bit text: escaped bytes and plain characters
    int DefaultCp = 0;          // \ansicpgN
    int DefaultFont = -1;       // \deffN
    int CurrentCp = 0;          // of the current font; 0: the document's
    QHash<int, int> Fonts;      // font number -> code page (0: the document's)
    int Uc = 1;                 // fallback characters after a Unicode character
    bool Dropping = false;      // inside \htmlrtf: RTF that was not in the HTML
    QList<TGroupState> Groups;  // the state of the enclosing groups
    qsizetype LostGroups = 0;   // groups too deep to keep a state for
    qsizetype BodyStart = 0;    // the first HTML tag group
    char16_t HighSurrogate = 0; // the first half of a pair, waiting for the second

    static constexpr int MaxFallback = 16;
    static constexpr qsizetype MaxDepth = 1000;
    static bool IsAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
    static bool IsAsciiLetter(QChar c)
    {
        return (c.unicode() >= 'a' && c.unicode() <= 'z') || (c.unicode() >= 'A' && c.unicode() <= 'Z');
    }
    // Writes a character; a high surrogate still waiting becomes U+FFFD
    // first (only that, with onlyPending).
    void PutChar(char16_t c, bool onlyPending = false)
    {
        if (HighSurrogate) {
            Out += QChar(QChar::ReplacementCharacter);
            HighSurrogate = 0;
        }
        if (!onlyPending)
            Out += QChar(c);
    }
    void UnicodeChar();
    // The Unicode character keyword with its number, or the keyword that
    // sets the count of its fallback characters.
    bool AtUnicode() const
    {
        return At("\\u") && (IsAsciiDigit(Ch(I + 2)) || (Ch(I + 2) == QLatin1Char('-') && IsAsciiDigit(Ch(I + 3))));
    }
    bool AtUc() const { return At("\\uc") && IsAsciiDigit(Ch(I + 3)); }

    // The length of a literal is known when the code is compiled: this runs
    // several times at every character of the text.
    template <size_t L>
    bool At(const char (&lit)[L]) const
    {
        constexpr qsizetype len = qsizetype(L) - 1;
        if (I + len > N)
            return false;
        for (qsizetype k = 0; k < len; ++k)
            if (S[I + k] != QLatin1Char(lit[k]))
                return false;
        return true;
    }
    QChar Ch(qsizetype p) const { return p < N ? S[p] : QChar(); }
    void SkipDigits()
    {
        while (I < N && S[I].isDigit() && S[I].unicode() < 128)
            ++I;
    }
    void SkipBlank()
    {
        if (I < N && S[I] == QLatin1Char(' '))
            ++I;
    }
    void Flush()
    {
        if (!Pending.IsEmpty())
            Out += Pending.Take(CurrentCp > 0 ? CurrentCp : DefaultCp);
    }
    // A character of the HTML's text: a byte of the code page in force, as
    // the RTF reader takes it, else itself.
    void TextChar(QChar c)
    {
        if (Pending.AddChar(c))
            return;
        Flush();
        Out += c;
    }
    // Skips the rest of a group whose opening brace was read, to just past
    // the brace that closes it, and ends the group.
    void SkipGroup()
    {
        int depth = 1;
        while (I < N && depth > 0) {
            if (S[I] == QLatin1Char('\\'))
                ++I; // an escaped brace or a byte
            else if (S[I] == QLatin1Char('{'))
                ++depth;
            else if (S[I] == QLatin1Char('}'))
                --depth;
            ++I;
        }
        PopGroup();
    }
    void PushGroup()
    {
        if (Groups.size() < MaxDepth)
            Groups.append({CurrentCp, Uc, Dropping});
        else
            ++LostGroups;
    }
    void PopGroup()
    {
        if (LostGroups > 0) {
            --LostGroups;
        } else if (!Groups.isEmpty()) {
            const TGroupState g = Groups.takeLast();
            CurrentCp = g.Cp;
            Uc = g.Uc;
            Dropping = g.Dropping;
        }
    }
    // Text from here on is in that font's code page; bytes read so far are
    // in the one they were read under.
    void SetFont(int font)
    {
        Flush();
        CurrentCp = Fonts.value(font, 0);
    }
    // Reads the control word at I (a backslash and letters) with its number
    // and moves past it and the blank that ends it.
    QStringView ControlWord(int &param, bool &hasParam)
    {
        TRtfControlWord word;
        I = ReadRtfControlWord(S, I, word);
        param = word.Param;
        hasParam = word.HasParam;
        return word.Word;
    }
    // \htmlrtf0 after dropped RTF: one blank ends the keyword, a second
    // one is the HTML's own.
    void EndDropping()
    {
        Dropping = false;
        if (Ch(I) == QLatin1Char(' ')) {
            Out += QLatin1String("&nbsp;");
            ++I;
        }
    }
    void ReadHeaderTables();
    void ReadFontTable(qsizetype from);
    void QuietStep(bool inHeader);
    void Step();
    void WordStep();
};

int LeadingNumber(const QString &s)
{
    qsizetype e = 0;
    while (e < s.size() && e < 9 && s[e].isDigit() && s[e].unicode() < 128)
        ++e;
    return e == 0 ? 0 : s.left(e).toInt();
}

// The number after a keyword of the header ("\ansicpg1251"), -1 when the
// keyword is not there.
int HeaderNumber(QStringView head, QLatin1String keyword)
{
    for (qsizetype p = head.indexOf(keyword); p >= 0; p = head.indexOf(keyword, p + 1)) {
        const QStringView rest = head.mid(p + keyword.size());
        if (!rest.isEmpty() && rest[0].isDigit() && rest[0].unicode() < 128)
            return LeadingNumber(rest.left(9).toString());
    }
    return -1;
}

void THtmlExtractor::ReadHeaderTables()
{
    // The header is what comes before the HTML: the document's code page,
    // its default font and the font table, wherever in it they are written.
    const QStringView head = QStringView(S).left(BodyStart);
    DefaultCp = qMax(0, HeaderNumber(head, QLatin1String("\\ansicpg")));
    DefaultFont = HeaderNumber(head, QLatin1String("\\deff"));
    const qsizetype f = head.indexOf(QLatin1String("{\\fonttbl"));
    if (f >= 0)
        ReadFontTable(f);
}

// Font entries are groups ({\f1\fcharset204 Arial;}) or follow each other
// in the table's own group, each ended by its semicolon.
void THtmlExtractor::ReadFontTable(qsizetype from)
{
    struct TFontEntry
    {
        int Charset = -1;
        int CodePage = 0;
    };
    QHash<int, TFontEntry> entries;
    int font = -1;
    int depth = 0;
    I = from;
    while (I < N) {
        const QChar c = S[I];
        if (c == QLatin1Char('{')) {
            ++depth;
            ++I;
        } else if (c == QLatin1Char('}')) {
            ++I;
            if (--depth <= 0)
                break;
            if (depth == 1)
                font = -1;
        } else if (c == QLatin1Char(';')) {
            if (depth == 1)
                font = -1;
            ++I;
        } else if (c == QLatin1Char('\\') && IsAsciiLetter(Ch(I + 1))) {
            int param = 0;
            bool hasParam = false;
            const QStringView word = ControlWord(param, hasParam);
            if (word == QLatin1String("f") && hasParam) {
                font = param;
                entries[font] = TFontEntry{};
            } else if (font >= 0 && hasParam && word == QLatin1String("fcharset")) {
                entries[font].Charset = param;
            } else if (font >= 0 && hasParam && word == QLatin1String("cpg")) {
                entries[font].CodePage = param;
            }
        } else {
            I += c == QLatin1Char('\\') ? 2 : 1;
        }
    }
    I = 0;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        Fonts.insert(it.key(), RtfFontCodePage(it->Charset, it->CodePage));
}

void THtmlExtractor::UnicodeChar()
{
    I += 2;
    const bool negative = Ch(I) == QLatin1Char('-');
    if (negative)
        ++I;
    const qsizetype from = I;
    SkipDigits();
    // A 16-bit value, written negative above 32767 by RTF writers.
    qint64 n = I - from <= 6 ? S.mid(from, I - from).toLongLong() : -1;
    if (negative && n >= 0)
        n = n <= 32768 ? 65536 - n : -1;
    SkipBlank(); // the control word's delimiter
    // The fallback for readers without Unicode: Uc characters, a control
    // word, a control symbol or an escaped byte counting one each; a group's
    // brace ends it.
    for (int k = 0; k < Uc && I < N; ++k) {
        if (S[I] == QLatin1Char('{') || S[I] == QLatin1Char('}'))
            break;
        if (At("\\'")) {
            I += qMin<qsizetype>(4, N - I);
        } else if (S[I] == QLatin1Char('\\') && I + 1 < N && S[I + 1].isLetter() && S[I + 1].unicode() < 128) {
            ++I;
            while (I < N && S[I].isLetter() && S[I].unicode() < 128)
                ++I;
            if (Ch(I) == QLatin1Char('-'))
                ++I;
            SkipDigits();
            SkipBlank();
        } else {
            I += S[I] == QLatin1Char('\\') ? qMin<qsizetype>(2, N - I) : 1;
        }
    }
    if (n < 0 || n > 0xFFFF) {
        PutChar(QChar::ReplacementCharacter);
        return;
    }
    const char16_t unit = char16_t(n);
    if (QChar::isHighSurrogate(unit)) {
        PutChar(QChar::ReplacementCharacter, true); // a high half still waiting has no partner
        HighSurrogate = unit;
    } else if (QChar::isLowSurrogate(unit) && HighSurrogate) {
        Out += QChar(HighSurrogate);
        Out += QChar(unit);
        HighSurrogate = 0;
    } else if (unit != 0) {
        PutChar(QChar::isLowSurrogate(unit) ? char16_t(QChar::ReplacementCharacter) : unit);
    }
}

void THtmlExtractor::Step()
{
    // Half of a surrogate pair stands alone unless the next step is its
    // other half.
    if (HighSurrogate && !AtUnicode() && !AtUc())
        PutChar(QChar::ReplacementCharacter, true);
    if (I < BodyStart || Dropping) {
        QuietStep(I < BodyStart);
        return;
    }
    const QChar c = S[I];
    // Text, escaped bytes and the escaped characters of RTF's own syntax
    // gather as bytes, so that the second byte of a double-byte character
    // may be any of them; line ends in RTF are no text.
    if (At("\\'")) {
        bool ok = false;
        const int b = S.mid(I + 2, 2).toInt(&ok, 16);
        if (ok && S.mid(I + 2, 2).size() == 2)
            Pending.AddByte(static_cast<char>(b));
        I += 4;
        return;
    }
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
        ++I;
        return;
    }
    if (c != QLatin1Char('\\') && c != QLatin1Char('{') && c != QLatin1Char('}')) {
        TextChar(c);
        ++I;
        return;
    }
    if (At("\\\\") || At("\\{") || At("\\}")) {
        TextChar(S[I + 1]);
        I += 2;
        return;
    }
    Flush();
    if (c == QLatin1Char('{')) {
        PushGroup();
        ++I;
    } else if (c == QLatin1Char('}')) {
        PopGroup();
        ++I;
    } else if (At("\\*\\htmltag")) {
        I += 10;
        SkipDigits();
        SkipBlank();
        if (Ch(I) == QLatin1Char('}')) {
            PopGroup(); // an empty tag's group ends here
            ++I;
        }
    } else if (At("\\*")) {
        // Any other destination that a reader may ignore (\mhtmltag, a
        // field's instruction, a bookmark): none of it is the HTML's text.
        SkipGroup();
    } else if (At("\\\n")) {
        Out += QLatin1String("\r\n");
        I += 2;
    } else if (At("\\\t")) {
        Out += QLatin1Char('\t');
        I += 2;
    } else if (!IsAsciiLetter(Ch(I + 1))) {
        if (const char16_t ch = RtfSymbolChar(Ch(I + 1)))
            Out += QChar(ch);
        I += qMin<qsizetype>(2, N - I);
    } else if (AtUc()) {
        I += 3;
        const qsizetype from = I;
        SkipDigits();
        Uc = int(qMin<qsizetype>(S.mid(from, I - from).toInt(), MaxFallback));
        SkipBlank();
    } else if (AtUnicode()) {
        UnicodeChar();
    } else {
        WordStep();
    }
}

// A control word in the HTML's text: the few that stand for text or switch
// the font act, every other one is formatting for readers of RTF and shows
// nothing, as the RTF reader reads it.
void THtmlExtractor::WordStep()
{
    int param = 0;
    bool hasParam = false;
    const QStringView word = ControlWord(param, hasParam);
    if (word == QLatin1String("par") || word == QLatin1String("pard")) {
        Out += QLatin1String("\r\n");
    } else if (word == QLatin1String("tab")) {
        Out += QLatin1String("   ");
    } else if (word == QLatin1String("line")) {
        Out += QLatin1String("<br>");
    } else if (word == QLatin1String("rtlch")) {
        Out += QChar(0x200F);
    } else if (word == QLatin1String("ltrch")) {
        Out += QChar(0x200E);
    } else if (word == QLatin1String("plain")) {
        // Character formatting back to the document's: its default font.
        SetFont(DefaultFont);
    } else if (word == QLatin1String("f")) {
        if (hasParam)
            SetFont(param);
    } else if (word == QLatin1String("pntext")) {
        // A list item's number as RTF shows it; the HTML has its own.
        while (I < N && S[I] != QLatin1Char('}'))
            ++I;
    } else if (word == QLatin1String("htmlrtf")) {
        // RTF made for readers of RTF, up to \htmlrtf0 or the end of the
        // group it began in: dropped, but read for the fonts it switches to.
        // A closing mark without its opening one drops nothing.
        Dropping = !hasParam || param != 0;
    } else if (word == QLatin1String("bin")) {
        // Binary data of that many characters.
        I += qBound<qsizetype>(0, qsizetype(param), N - I);
    } else if (const char16_t ch = RtfWordChar(word)) {
        Out += QChar(ch);
    }
}

// The header, and RTF inside \htmlrtf: nothing is copied, but groups,
// font switches and the count of fallback characters keep their meaning
// for the text that follows. In the header \htmlrtf has none.
void THtmlExtractor::QuietStep(bool inHeader)
{
    const QChar c = S[I];
    if (c == QLatin1Char('{')) {
        PushGroup();
        ++I;
    } else if (c == QLatin1Char('}')) {
        PopGroup();
        ++I;
    } else if (c != QLatin1Char('\\')) {
        ++I;
    } else if (At("\\'")) {
        I += qMin<qsizetype>(4, N - I);
    } else if (!IsAsciiLetter(Ch(I + 1))) {
        I += qMin<qsizetype>(2, N - I);
    } else {
        int param = 0;
        bool hasParam = false;
        const QStringView word = ControlWord(param, hasParam);
        if (word == QLatin1String("f") && hasParam)
            SetFont(param);
        else if (word == QLatin1String("plain"))
            SetFont(DefaultFont);
        else if (word == QLatin1String("uc") && hasParam && param >= 0)
            Uc = qMin(param, MaxFallback);
        else if (!inHeader && word == QLatin1String("htmlrtf") && hasParam && param == 0)
            EndDropping();
    }
}

QString THtmlExtractor::Run()
{
    const qsizetype start = S.indexOf(QLatin1String("{\\*\\htmltag"));
    BodyStart = start < 0 ? N : start;
    ReadHeaderTables();
    // Text before any font switch is in the default font.
    CurrentCp = Fonts.value(DefaultFont, 0);
    I = 0;
    while (I < N)
        Step();
    Flush();
    PutChar(0, true);
    return Out;
}

} // namespace

void ExtractHTMLFromRTF(QString &text)
{
    THtmlExtractor extractor(text);
    const QString html = extractor.Run();
    text = QStringLiteral("<STYLE>\r\npre {\r\nwhite-space: pre-wrap; /* css-3 */\r\n"
                          "white-space: -moz-pre-wrap !important; /* Mozilla, since 1999 */\r\n"
                          "white-space: -pre-wrap; /* Opera 4-6 */\r\n"
                          "white-space: -o-pre-wrap; /* Opera 7 */\r\n"
                          "word-wrap: break-word; /* Internet Explorer 5.5+ */\r\n}\r\n</STYLE>\r\n")
           + EscapeNonASCIIInHtml(html);
}
