#include "HTMLGoogleEmo.h"

#include <QBuffer>
#include <algorithm>
#include <cctype>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QRawFont>

namespace {

const char *const EmojiFamily = "Noto Color Emoji";

struct TRange
{
    uint First;
    uint Last;
};
// The code points looked at, in this order.
const TRange Ranges[] = {{0x1F600, 0x1F64F}, {0x1F680, 0x1F6EF}, {0x2702, 0x27B0},   {0x231A, 0x26FD},
                         {0x1F170, 0x1F251}, {0x1F300, 0x1F5FF}, {0xFE4E5, 0xFE4EE}, {0x3030, 0x3030},
                         {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299}};

QFont EmojiFont(int PixelSize)
{
    QFont font(QString::fromLatin1(EmojiFamily));
    font.setPixelSize(PixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QByteArray Hex4(uint Value)
{
    return QByteArray::number(Value, 16).toUpper().rightJustified(4, '0');
}

// Key -> code point, built once per process.
const QHash<QByteArray, uint> &EmojiTable()
{
    static const QHash<QByteArray, uint> table = [] {
        QHash<QByteArray, uint> t;
        const QRawFont raw = QRawFont::fromFont(EmojiFont(32));
        if (!raw.isValid() || raw.familyName().compare(QLatin1String(EmojiFamily), Qt::CaseInsensitive) != 0)
            return t;
        for (const TRange &r : Ranges) {
            for (uint cp = r.First; cp <= r.Last; ++cp) {
                if (!raw.supportsCharacter(cp))
                    continue;
                if (cp > 0xFFFF) {
                    const uint hi = 0xD800 + ((cp - 0x10000) >> 10);
                    const uint lo = 0xDC00 + ((cp - 0x10000) & 0x3FF);
                    t.insert("&#" + QByteArray::number(hi) + ";&#" + QByteArray::number(lo) + ';', cp);
                    t.insert("&#X" + Hex4(hi) + ";&#X" + Hex4(lo) + ';', cp);
                }
                const char32_t c = cp;
                t.insert(QString::fromUcs4(&c, 1).toUtf8(), cp);
                t.insert("&#" + QByteArray::number(cp), cp);
                t.insert("&#X" + Hex4(cp), cp);
            }
        }
        return t;
    }();
    return table;
}

bool IsHex(char C)
{
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}
bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

// Length of a character reference at Pos ("&#x" hex digits or "&#" decimal
// digits), with or without its ";" (WithSemicolon says which is wanted);
// 0 when there is none.
qsizetype RefLength(const QByteArray &S, qsizetype Pos, bool HexRef, bool WithSemicolon)
{
    const qsizetype n = S.size();
    if (Pos + 2 >= n || S[Pos] != '&' || S[Pos + 1] != '#')
        return 0;
    qsizetype i = Pos + 2;
    if (HexRef) {
        if (S[i] != 'x' && S[i] != 'X')
            return 0;
        ++i;
    }
    const qsizetype start = i;
    while (i < n && (HexRef ? IsHex(S[i]) : IsDigit(S[i])))
        ++i;
    if (i == start)
        return 0;
    if (WithSemicolon) {
        if (i >= n || S[i] != ';')
            return 0;
        ++i;
    }
    return i - Pos;
}

// The candidate matches at Pos, longest form first: two references of a
// pair, one reference, the character's own bytes.
QList<qsizetype> Candidates(const QByteArray &S, qsizetype Pos, bool Utf8)
{
    QList<qsizetype> out;
    for (bool hex : {true, false}) {
        if (const qsizetype a = RefLength(S, Pos, hex, true))
            if (const qsizetype b = RefLength(S, Pos + a, hex, true))
                out << a + b;
    }
    if (const qsizetype a = RefLength(S, Pos, true, false))
        out << a;
    if (Utf8) {
        const auto b = [&](qsizetype i) { return i < S.size() ? uchar(S[i]) : 0; };
        const uchar c = b(Pos);
        if ((c == 0xE2 || c == 0xE3) && b(Pos + 1) >= 0x20 && b(Pos + 2) >= 0x20)
            out << 3;
        else if (c == 0xF0 && b(Pos + 1) == 0x9F && b(Pos + 2) >= 0x20 && b(Pos + 3) >= 0x20)
            out << 4;
    }
    if (const qsizetype a = RefLength(S, Pos, false, false))
        out << a;
    return out;
}

QMutex &PictureLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

uint THTMLGoogleEmo::CodePointOfKey(const QByteArray &Key)
{
    return EmojiTable().value(Key, 0);
}

bool THTMLGoogleEmo::HasEmoji(uint CodePoint)
{
    const char32_t c = CodePoint;
    return EmojiTable().contains(QString::fromUcs4(&c, 1).toUtf8());
}

QByteArray THTMLGoogleEmo::EmojiPicture(uint CodePoint)
{
    if (!HasEmoji(CodePoint))
        return QByteArray();
    QMutexLocker lock(&PictureLock());
    static QHash<uint, QByteArray> pictures;
    const auto it = pictures.constFind(CodePoint);
    if (it != pictures.constEnd())
        return *it;
    // The font's bitmaps are 136 pixels high; 72 is plenty for 24 on paper.
    QImage image(72, 72, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setFont(EmojiFont(60));
        const char32_t c = CodePoint;
        p.drawText(image.rect(), Qt::AlignCenter, QString::fromUcs4(&c, 1));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    pictures.insert(CodePoint, png);
    return png;
}

QByteArray THTMLGoogleEmo::Markup(uint CodePoint)
{
    const auto it = FImages.constFind(CodePoint);
    if (it != FImages.constEnd())
        return *it;
    QByteArray data = EmojiPicture(CodePoint);
    if (FBmp) {
        // A BMP keeps no transparency: the picture sits on white.
        QImage png = QImage::fromData(data, "PNG");
        QImage flat(png.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, png);
        data.clear();
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        flat.save(&buffer, "BMP");
    }
    QByteArray markup = "<img style=\"margin:0 0.2ex;vertical-align:middle;max-height:24px\" src=\"data:image/";
    markup += FBmp ? "bmp" : "png";
    markup += ";base64,";
    markup += data.toBase64();
    markup += "\">";
    FImages.insert(CodePoint, markup);
    return markup;
}

namespace {

// Where the markup that starts at I ends: a tag with its attributes (quoted
// values may hold ">"), a comment, or an element whose content is no text
// of the page (script, style, title, textarea); I itself when no markup
// starts there. Emoji are replaced in the text only: a picture put inside
// a tag would break it and show the rest of the tag as text.
qsizetype SkipMarkup(const QByteArray &Html, qsizetype I)
{
    const qsizetype n = Html.size();
    if (I + 1 >= n || Html[I] != '<')
        return I;
    const char next = Html[I + 1];
    if (Html.mid(I, 4) == "<!--") {
        const qsizetype end = Html.indexOf("-->", I + 4);
        return end < 0 ? n : end + 3;
    }
    if (!std::isalpha(uchar(next)) && next != '/' && next != '!' && next != '?')
        return I;
    qsizetype j = I + 1;
    char quote = 0;
    char last = 0; // the last character outside quotes that is no blank
    for (; j < n; ++j) {
        const char c = Html[j];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if ((c == '"' || c == '\'') && last == '=') {
            // Only a value's first character opens a quote; elsewhere
            // ("it's" unquoted) it is a letter like any other.
            quote = c;
        } else if (c == '>') {
            ++j;
            break;
        }
        if (!quote && !std::isspace(uchar(c)))
            last = c == '"' || c == '\'' ? 0 : c;
    }
    qsizetype nameEnd = I + 1;
    while (nameEnd < j && std::isalnum(uchar(Html[nameEnd])))
        ++nameEnd;
    const QByteArray name = Html.mid(I + 1, nameEnd - I - 1).toLower();
    if (name == "script" || name == "style" || name == "title" || name == "textarea") {
        // Found without a lower-case copy of the whole page.
        const QByteArray needle = "</" + name;
        for (qsizetype k = Html.indexOf("</", j); k >= 0; k = Html.indexOf("</", k + 2))
            if (qstrnicmp(Html.constData() + k, needle.constData(), uint(needle.size())) == 0)
                return k;
        return n;
    }
    return j;
}

} // namespace

QByteArray THTMLGoogleEmo::SetEmoIcons(const QByteArray &Html, bool Bmp, bool Utf8)
{
    const QHash<QByteArray, uint> &table = EmojiTable();
    if (table.isEmpty())
        return Html;
    THTMLGoogleEmo emo(Bmp);
    QByteArray out;
    out.reserve(Html.size());
    const qsizetype n = Html.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = Html[i];
        if (c == '<') {
            const qsizetype end = std::max(SkipMarkup(Html, i), i + 1);
            out += QByteArrayView(Html).sliced(i, end - i);
            i = end;
            continue;
        }
        if (c != '&' && uchar(c) != 0xE2 && uchar(c) != 0xE3 && uchar(c) != 0xF0) {
            out += c;
            ++i;
            continue;
        }
        qsizetype matched = 0;
        uint cp = 0;
        // Every form that matches here is tried, the longest first, so two
        // emoji written one after the other as references are both found.
        for (const qsizetype len : Candidates(Html, i, Utf8)) {
            QByteArray key = Html.mid(i, len);
            if (key.size() > 2 && key.startsWith("&#"))
                key = key.toUpper();
            cp = table.value(key, 0);
            if (cp) {
                matched = len;
                break;
            }
        }
        if (!matched) {
            out += c;
            ++i;
            continue;
        }
        out += emo.Markup(cp);
        i += matched;
        if (i < n && Html[i] == ';')
            ++i;
    }
    return out;
}
