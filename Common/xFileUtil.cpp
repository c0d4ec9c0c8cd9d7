/*
 * Gathers general helpers: arithmetic on rectangles and sizes, colours, HTML text, delimited
 * lists, code page choice, path texts, file names, folder walks and temporary files. Routines that
 * only cut path texts do not look at the disk, and those working on folders pass names as bytes
 * from EncodeFileName or through the folder helpers. Temporary files and folders of the run depend
 * on GetRunTempDir, which makes one folder at first need and keeps it in a static object behind a
 * mutex until RemoveRunTempDir or the end of the program. SaveTextFileUTF8 and the
 * TTemporaryFileStream constructor throw on failure, while others, such as LoadFileToBytes, answer
 * with an empty result.
 */
#include "xFileUtil.h"
#include "RunFolders.h"
#include "FileNameBytes.h"

#include "xCodePage.h"
#include "xDateFormat.h"
#include "xToken.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// ===========================================================================
// General routines
// ===========================================================================

namespace {

// round(a * b / c) with halves away from zero, as the system's MulDiv.
int MulDivRound(int a, int b, int c)
{
    // A divisor of 0 gives -1, which a caller cannot tell from a real result of -1.
    if (c == 0)
        return -1;
    const qint64 num = qint64(a) * b;
    // Works on absolute values and doubles both sides, so half of an odd divisor stays exact: 5 *
    // 1 / 2 is (10 + 2) / 4 = 3, and the sign put back afterwards makes -5 * 1 / 2 give -3.
    const qint64 q = (std::llabs(num) * 2 + std::llabs(c)) / (std::llabs(c) * 2);
    return int(((num < 0) != (c < 0)) ? -q : q);
}

// A number option set that writes thousands separators also in the C
// locale, whose default leaves them out.
QLocale UserLocale()
{
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return loc;
}

// The whole text must be a decimal number that fits an int: "12px", an empty text and an overflow
// give def.
int ToIntDef(const QString &s, int def)
{
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    return ok ? v : def;
}

// Atomic, so that one thread may set the hook while another converts a colour. Until it is set,
// system colours come out black.
std::atomic<TSystemColorHook> SystemColorHook{nullptr};

} // namespace

void OffsetRectBy(TRect &r, int dx, int dy)
{
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
}

// Moves all four sides outward, so the width grows by 2 * dx; negative values shrink the
// rectangle, and nothing stops its sides from crossing.
void InflateRectBy(TRect &r, int dx, int dy)
{
    r.Left -= dx;
    r.Right += dx;
    r.Top -= dy;
    r.Bottom += dy;
}

void SwapInt(int &a, int &b)
{
    std::swap(a, b);
}

int FloatSign(double value)
{
    if (value < 0)
        return -1;
    if (value == 0)
        return 0;
    return 1; // positive or NaN
}

qint64 MulDiv64(qint64 x, qint64 y, qint64 z)
{
    if (z == 0)
        return 0;
    // The product of two 64-bit numbers fits in 128 bits, so only the quotient can leave the
    // range, and it is then held at the nearest limit. Unlike MulDiv, the division cuts toward
    // zero and a divisor of 0 gives 0.
    const __int128 q = __int128(x) * y / z;
    if (q > std::numeric_limits<qint64>::max())
        return std::numeric_limits<qint64>::max();
    if (q < std::numeric_limits<qint64>::min())
        return std::numeric_limits<qint64>::min();
    return qint64(q);
}

// Scales width by height to the box, keeping proportions, and centres the result. With cover the
// content fills the box and may stick out; without it the content lies wholly inside. Content of
// 200 x 100 in a box of 100 x 100 gives [0,25,100,75], and with cover [-50,0,150,100].
TRect FitRect(bool cover, bool force, int boxWidth, int boxHeight, int width, int height)
{
    qint64 w = width;
    qint64 h = height;
    const qint64 bw = boxWidth;
    const qint64 bh = boxHeight;
    // Content that already fits keeps its size and is only centred, unless force is set.
    if (w > bw || h > bh || force) {
        // h / H >= w / W, compared without dividing (a box or content side
        // of 0 must not divide by zero).
        const bool tallerThanBox = h * bw >= w * bh;
        // The box width rules when content is taller than the box and must cover it, or is not
        // taller and must fit inside; otherwise the height rules.
        if (tallerThanBox == cover) {
            h = w != 0 ? h * bw / w : 1;
            w = bw;
        } else {
            w = h != 0 ? w * bh / h : 1;
            h = bh;
        }
        // Very flat content would vanish: 1000 x 1 in a box of 100 x 100 has a height of 1 * 100 /
        // 1000 = 0, which becomes 1.
        w = std::max<qint64>(w, 1);
        h = std::max<qint64>(h, 1);
    }
    TRect r;
    r.Left = int32_t(bw / 2 - w / 2);
    r.Top = int32_t(bh / 2 - h / 2);
    // Right and Bottom are counted from Left and Top, so rounding in the centring cannot change
    // the size.
    r.Right = int32_t(r.Left + w);
    r.Bottom = int32_t(r.Top + h);
    return r;
}

QString RectToStr(const TRect &r)
{
    return QStringLiteral("[%1,%2,%3,%4]").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

// Reads what RectToStr writes, with or without brackets around it. A field that is no number keeps
// its value from def.
TRect StrToRectDef(const QString &s, const TRect &def)
{
    TRect r = def;
    QString t = s;
    if (t.size() >= 2 && QStringLiteral("([{").contains(t.front())
        && QStringLiteral(")]}").contains(t.back()))
        t = t.mid(1, t.size() - 2);
    auto field = [](const QString &piece, int d) { return ToIntDef(piece.trimmed().left(10), d); };
    int32_t *const fields[] = {&r.Left, &r.Top, &r.Right};
    // Each of these three fields counts only when a comma follows it: "5,6" sets Left to 5 and
    // leaves the other sides as def has them. What remains after the third comma is Bottom.
    for (int32_t *f : fields) {
        const qsizetype comma = t.indexOf(QLatin1Char(','));
        if (comma < 0)
            return r;
        *f = field(t.left(comma), *f);
        t = t.mid(comma + 1);
    }
    r.Bottom = field(t, r.Bottom);
    return r;
}

TRect StrToRect(const QString &s)
{
    return StrToRectDef(s, TRect());
}

// "800x600" gives 800 and 600. Without an "x" the one number serves for both sides, and if it
// cannot be read both become def.Y.
TPoint StrToSizeDef(const QString &s, const TPoint &def)
{
    const qsizetype x = s.indexOf(QLatin1Char('x'));
    if (x < 0) {
        const int v = ToIntDef(s.trimmed(), def.Y);
        return TPoint{v, v};
    }
    return TPoint{ToIntDef(s.left(x).trimmed(), def.X), ToIntDef(s.mid(x + 1).trimmed(), def.Y)};
}

// Blanks are dropped and both "," and "." serve as the decimal sign: "1,5" is 1.5. A number that
// has both, such as "1.234,5", ends up with two points and gives def.
double StrToFloatAnySep(const QString &s, double def)
{
    QString t = s;
    t.remove(QLatin1Char(' '));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    return ok ? v : def;
}

// ---------------------------------------------------------------------------

QString FormatFileSize(bool smallUnits, qint64 size)
{
    const QLocale loc = UserLocale();
    // Without smallUnits each unit starts 1024 times later: 500000 bytes are shown in bytes, and
    // KB reaches up to 1 GB. Negative sizes fall under the first limit and are shown in bytes.
    const __int128 base = smallUnits ? 1 : 1024;
    if (size < 1024 * base)
        return loc.toString(size);
    qint64 divisor = 1073741824;
    QString unit = QStringLiteral(" GB");
    if (size < 1048576 * base) {
        divisor = 1024;
        unit = QStringLiteral(" KB");
    } else if (size < 1073741824 * base) {
        divisor = 1048576;
        unit = QStringLiteral(" MB");
    }
    // Hundredths rounded half away from zero, in integers so that no binary
    // fraction tips a half either way.
    const __int128 hundredths = (__int128(size) * 200 + divisor) / (__int128(divisor) * 2);
    const qint64 whole = qint64(hundredths / 100);
    const int cents = int(hundredths % 100);
    return loc.toString(whole) + loc.decimalPoint()
           + QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0')) + unit;
}

// Collects digits up to the first K, M, G or B, which sets the factor: "1.5 KB" is 1.5 * 1024 =
// 1536. Blanks, grouping signs, a minus and other letters are skipped.
qint64 ParseFileSize(const QString &s)
{
    const QLocale loc;
    const QString group = loc.groupSeparator();
    const QString decimal = loc.decimalPoint();
    QString number;
    bool haveDecimal = false;
    double factor = 1;
    for (const QChar c : s) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            number += c;
        } else if (c == QLatin1Char('.') || (c == QLatin1Char(',') && group != QLatin1String(","))
                   || QString(c) == decimal) {
            // A later decimal sign is dropped and its digits join the fraction: "1.2.3" reads as
            // 1.23.
            if (!haveDecimal)
                number += QLatin1Char('.');
            haveDecimal = true;
        } else {
            const char16_t u = c.toUpper().unicode();
            if (u == u'K' || u == u'M' || u == u'G' || u == u'B') {
                factor = u == u'K' ? 1024.0 : u == u'M' ? 1048576.0 : u == u'G' ? 1073741824.0 : 1.0;
                break;
            }
        }
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(number, &ok) * factor;
    // A text without digits gives 0, the same as a size of zero.
    if (!ok || !std::isfinite(v))
        return 0;
    // Turning a double beyond the range of qint64 into one is undefined, so sizes close to the
    // limit become the largest value.
    if (v >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return qint64(v); // truncated toward zero
}

// ---------------------------------------------------------------------------

void SetSystemColorHook(TSystemColorHook hook)
{
    SystemColorHook.store(hook);
}

// A negative colour names a system colour by its low byte, which the hook turns into a real one;
// other values keep their lower 24 bits. Drawing and colour arithmetic need this first, as they
// work on the red, green and blue parts.
TColor ColorToRGB(TColor color)
{
    if (color >= 0)
        return color & 0xFFFFFF;
    const TSystemColorHook hook = SystemColorHook.load();
    return hook ? (hook(color & 0xFF) & 0xFFFFFF) : 0;
}

// All results lie between 0 and 1, but greys have no hue and get -1, which HSLToRGB understands.
void RGBToHSL(TColor color, double &hue, double &saturation, double &lightness)
{
    color = ColorToRGB(color);
    const double r = ColorRed(color) / 255.0;
    const double g = ColorGreen(color) / 255.0;
    const double b = ColorBlue(color) / 255.0;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    lightness = (mx + mn) / 2;
    if (mx == mn) {
        hue = -1;
        saturation = 0;
        return;
    }
    const double d = mx - mn;
    // Neither divisor can be 0: the largest and smallest parts differ here, so their sum is above
    // 0 and below 2.
    saturation = lightness <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    double h;
    if (r == mx)
        h = (g - b) / d;
    else if (g == mx)
        h = 2 + (b - r) / d;
    else
        h = 4 + (r - g) / d;
    // The hue circle has six parts: red starts at 0, green at 2 and blue at 4, so pure blue is 4 /
    // 6. Reds leaning to blue come out negative and go once round: red 1, green 0, blue 0.5 gives
    // -0.083, then 0.917.
    h /= 6;
    if (h < 0)
        h += 1;
    hue = h;
}

TColor HSLToRGB(double hue, double saturation, double lightness)
{
    auto channel = [](double v) { return int(std::clamp(std::lround(v * 255), 0L, 255L)); };
    if (saturation == 0 || hue < 0) {
        const int v = channel(lightness);
        return RGBToColor(v, v, v);
    }
    // q is the strongest and p the weakest channel value. Red, green and blue read the same curve
    // a third of the circle apart: for hue 0, saturation 1 and lightness 0.5, q is 1 and p is 0,
    // which gives pure red.
    const double q = lightness < 0.5 ? lightness * (1 + saturation)
                                     : lightness + saturation - lightness * saturation;
    const double p = 2 * lightness - q;
    // Height of the curve at t, which may lie up to a third outside 0 to 1 and is brought back
    // first. It rises for a sixth, stays at q up to a half, falls until two thirds, and stays at
    // p.
    auto part = [&](double t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    return RGBToColor(channel(part(hue + 1.0 / 3)), channel(part(hue)), channel(part(hue - 1.0 / 3)));
}

TColor ScaleColorLightness(TColor color, double factor)
{
    // Hue and saturation are kept. Black stays black at any factor, since its lightness is 0, and
    // a lightness above 1 is held at white.
    double h, s, l;
    RGBToHSL(color, h, s, l);
    return HSLToRGB(h, s, std::clamp(l * factor, 0.0, 1.0));
}

// Paints bands from color1 to color2, from top to bottom for kind 0. Kinds 2 and 3 run from left
// to right, and kinds 1 and 3 swap the two colours.
void GradientFillRect(IFillCanvas &canvas, const TRect &r, TColor color1, int steps, int kind,
                      TColor color2)
{
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    color1 = ColorToRGB(color1);
    color2 = ColorToRGB(color2);
    // One step has no second colour to reach, so the rectangle gets color1 alone.
    if (steps < 2) {
        canvas.FillRect(r, color1);
        return;
    }
    const bool reversed = kind == 1 || kind == 3;
    const bool horizontal = kind == 2 || kind == 3;
    const TColor from = reversed ? color2 : color1;
    const TColor to = reversed ? color1 : color2;
    const int extent = horizontal ? RectWidth(r) : RectHeight(r);
    // No more bands than pixels, but at least 2, because the mixing divides by n - 1. With an
    // extent of 1 the band is 0 wide, the loop is skipped, and the remainder below paints the one
    // pixel.
    const int n = std::max(2, std::min(steps, extent));
    const int band = extent / n;
    auto slice = [&](int start, int length) {
        TRect b = r;
        if (horizontal) {
            b.Left = r.Left + start;
            b.Right = b.Left + length;
        } else {
            b.Top = r.Top + start;
            b.Bottom = b.Top + length;
        }
        return b;
    };
    if (band > 0) {
        for (int k = 0; k < n; ++k) {
            // k runs from 0 to n - 1, so the first and last bands have exactly the two colours:
            // from 0 to 255 in four bands gives 0, 85, 170 and 255.
            auto mix = [&](int a, int b) { return a + MulDivRound(b - a, k, n - 1); };
            const TColor c = RGBToColor(mix(ColorRed(from), ColorRed(to)),
                                        mix(ColorGreen(from), ColorGreen(to)),
                                        mix(ColorBlue(from), ColorBlue(to)));
            canvas.FillRect(slice(k * band, band), c);
        }
    }
    // Pixels left by the whole division take the end colour: an extent of 10 in 4 bands of 2
    // leaves 2.
    const int rest = extent % n;
    if (rest > 0)
        canvas.FillRect(slice(extent - rest, rest), to);
}

// ---------------------------------------------------------------------------

namespace {

// Reads what stands between "&#" and ";": decimal digits, or hexadecimal ones after "x", "X" or
// "$". code is set only on success.
bool ParseCharRef(const QString &digits, char32_t &code)
{
    QStringView v(digits);
    int base = 10;
    if (!v.isEmpty() && (v.front() == u'x' || v.front() == u'X' || v.front() == u'$')) {
        base = 16;
        v = v.mid(1);
    }
    if (v.isEmpty() || v.size() > 8)
        return false;
    quint32 value = 0;
    for (const QChar c : v) {
        const int d = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                      : base == 16 && c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')
                          ? c.toLower().unicode() - 'a' + 10
                          : -1;
        if (d < 0)
            return false;
        // Checked after each digit, so value is at most 0x10FFFF before it is multiplied and
        // cannot overflow 32 bits.
        value = value * base + d;
        if (value > 0x10FFFF)
            return false;
    }
    // A NUL character in the text is refused; HTMLDecode then leaves the reference as it was
    // written.
    if (value == 0)
        return false;
    code = value;
    return true;
}

} // namespace

// Makes one pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;" and not
// "<". The names are compared with their ";" and case, so "&amp" alone stays as it is, and
// "&nbsp;" becomes an ordinary blank.
QString HTMLDecode(const QString &s)
{
    static const struct
    {
        QLatin1String Name;
        QChar Char;
    } Named[] = {
        {QLatin1String("amp;"), QLatin1Char('&')},  {QLatin1String("lt;"), QLatin1Char('<')},
        {QLatin1String("gt;"), QLatin1Char('>')},   {QLatin1String("nbsp;"), QLatin1Char(' ')},
        {QLatin1String("quot;"), QLatin1Char('"')},
    };
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s.at(i);
        if (c != QLatin1Char('&')) {
            out += c;
            ++i;
            continue;
        }
        const QStringView rest = QStringView(s).mid(i + 1);
        if (rest.startsWith(u'#')) {
            // Without a ";" the rest of the text is tried as the number: "&#65" at the very end is
            // "A", while "&#65 x" is no number and stays.
            const qsizetype semi = s.indexOf(QLatin1Char(';'), i + 2);
            const qsizetype end = semi < 0 ? n : semi;
            char32_t code = 0;
            if (ParseCharRef(s.mid(i + 2, end - (i + 2)), code)) {
                out += QString::fromUcs4(&code, 1);
                i = semi < 0 ? n : semi + 1;
                continue;
            }
        } else {
            bool found = false;
            for (const auto &named : Named) {
                if (rest.startsWith(named.Name)) {
                    out += named.Char;
                    i += 1 + named.Name.size();
                    found = true;
                    break;
                }
            }
            if (found)
                continue;
        }
        // Not a reference: the "&" and the character after it stay.
        out += c;
        if (i + 1 < n)
            out += s.at(i + 1);
        i += 2;
    }
    return out;
}

// Keeps the text outside tags and decodes it after the cut, so an "&lt;" in the text cannot start
// a tag.
QString HTMLToText(const QString &s)
{
    QString out;
    bool inside = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= s.size(); ++i) {
        // Either bracket flips the state, whichever it is, and the end of the text closes the last
        // piece: "a<b>c" gives "ac".
        if (i == s.size() || s.at(i) == QLatin1Char('<') || s.at(i) == QLatin1Char('>')) {
            if (!inside)
                out += HTMLDecode(s.mid(start, i - start));
            inside = !inside;
            start = i + 1;
        }
    }
    return out;
}

// Letters, digits, the blank and "/", ";" and "=" pass as they are; nearly everything else becomes
// a numeric reference, such as "-" as "&#45;" and a line feed as "&#10;".
QString HTMLEncode(const QString &s, int flags)
{
    QString out;
    out.reserve(s.size() * 2);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        // A NUL ends the text, and what follows it is dropped.
        if (c == 0)
            break;
        if (c > 255) {
            // A surrogate pair is one character: one reference for the code
            // point (two references to halves would decode as garbage).
            char32_t code = c;
            if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
                code = QChar::surrogateToUcs4(c, s.at(++i).unicode());
            out += QStringLiteral("&#%1;").arg(quint32(code));
            continue;
        }
        if (c == u' ' || c == u'/' || c == u';' || c == u'=' || (c >= u'0' && c <= u'9')
            || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            out += QChar(c);
        } else if (c == 1) {
            // dropped
        } else if (c == u'"' || c == u'&' || c == u'<' || c == u'>') {
            // With heKeepMarkup these four characters pass unchanged, so tags and references
            // already in the text keep their meaning.
            if (flags & heKeepMarkup)
                out += QChar(c);
            else
                out += c == u'"' ? QStringLiteral("&quot;")
                       : c == u'&' ? QStringLiteral("&amp;")
                       : c == u'<' ? QStringLiteral("&lt;")
                                   : QStringLiteral("&gt;");
        } else {
            out += QStringLiteral("&#%1;").arg(int(c));
        }
    }
    return out;
}

// Text that does not start with the quote is returned as it is. Otherwise a doubled quote stands
// for one, and the first single quote ends the text: "'a''b'c" with "'" gives "a'b". Without a
// closing quote the text runs to its end.
QString UnquoteStr(const QString &s, QChar quote)
{
    if (!s.startsWith(quote))
        return s;
    QString out;
    for (qsizetype i = 1; i < s.size(); ++i) {
        if (s.at(i) == quote) {
            if (i + 1 < s.size() && s.at(i + 1) == quote) {
                out += quote;
                ++i;
                continue;
            }
            break;
        }
        out += s.at(i);
    }
    return out;
}

QByteArray StrToUTF8(const QString &s)
{
    QByteArray bytes = s.toUtf8();
    // Cut at the first NUL, where a reader of C strings would stop.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

// Empty parts count: "a,,b" has three. Except for an empty text, which has none, the valid indexes
// of ExtractDelimitedPart are 0 up to this count less one.
int CountDelimitedParts(const QString &s, const TCharSet &delims)
{
    if (s.isEmpty())
        return 0;
    int count = 1;
    for (const QChar c : s)
        if (delims.Contains(c))
            ++count;
    return count;
}

// The index starts at 0. An index outside the parts gives an empty text, which looks the same as
// an empty part.
QString ExtractDelimitedPart(int index, const QString &s, const TCharSet &delims)
{
    if (index < 0)
        return QString();
    int part = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= s.size(); ++i) {
        // The end of the text closes the last part like a delimiter would.
        if (i == s.size() || delims.Contains(s.at(i))) {
            if (part == index)
                return s.mid(start, i - start);
            ++part;
            start = i + 1;
        }
    }
    return QString();
}

namespace {

// Every UTF-16 code unit's upper-case form, made once.
const std::array<char16_t, 65536> &UpperCaseTable()
{
    // Each unit maps to one unit, so "ß" does not match "SS", and characters made of two
    // surrogates are compared exactly.
    static const auto table = [] {
        std::array<char16_t, 65536> t{};
        for (unsigned i = 0; i < t.size(); ++i)
            t[i] = QChar(char16_t(i)).toUpper().unicode();
        return t;
    }();
    return table;
}

} // namespace

// Finds subStr without regard to case, from position start on. Positions count from 1 and 0 means
// not found: "LO" in "Hello" from 1 gives 4.
int PosTextFrom(const QString &subStr, const QString &s, int start)
{
    if (s.isEmpty() || subStr.isEmpty() || start < 1)
        return 0;
    const auto &upper = UpperCaseTable();
    const qsizetype n = s.size();
    const qsizetype m = subStr.size();
    // The bound also covers a start beyond the end, where the loop does not run at all.
    for (qsizetype i = start - 1; i + m <= n; ++i) {
        qsizetype j = 0;
        while (j < m && upper[s.at(i + j).unicode()] == upper[subStr.at(j).unicode()])
            ++j;
        if (j == m)
            return int(i + 1);
    }
    return 0;
}

QString AnsiCodePageOfLocale(const QString &localeName)
{
    // "pt_BR.UTF-8" loses its encoding first and then its region, which leaves "pt" and so 1252.
    // Both "_" and "-" may separate the region.
    const QString name = localeName.section(QLatin1Char('.'), 0, 0);
    const QString lang = name.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    if (lang == QLatin1String("c") || lang == QLatin1String("posix"))
        return QStringLiteral("1252");
    if (lang == QLatin1String("zh")) {
        // For Chinese the region or script decides: Taiwan, Hong Kong, Macao and "Hant" use 950,
        // others 936.
        const QString rest = name.mid(2).toUpper();
        const bool traditional = rest.contains(QLatin1String("TW")) || rest.contains(QLatin1String("HK"))
                                 || rest.contains(QLatin1String("MO")) || rest.contains(QLatin1String("HANT"));
        return traditional ? QStringLiteral("950") : QStringLiteral("936");
    }
    static const struct
    {
        const char *CodePage;
        const char *Languages;
    } Table[] = {
        {"1250", " cs hu pl ro sk sl hr sq bs "},
        {"1251", " ru uk be bg mk sr kk ky mn tt tg "},
        {"1252", " en fr de es it pt nl sv da no nb nn fi is ca eu gl af id ms sw fo ga gd cy lb rm fy br "
                 "co oc fil zu xh "},
        {"1253", " el "},
        {"1254", " tr az uz "},
        {"1255", " he "},
        {"1256", " ar fa ur ps ug "},
        {"1257", " et lv lt "},
        {"1258", " vi "},
        {"874", " th "},
        {"932", " ja "},
        {"949", " ko "},
    };
    // The blanks around the code make it match whole entries of the lists only. An unknown
    // language gives an empty text, for which FitsCodePage and SaveTextFileUTF8 take 1252.
    const QString key = QLatin1Char(' ') + lang + QLatin1Char(' ');
    for (const auto &row : Table)
        if (QLatin1String(row.Languages).contains(key))
            return QLatin1String(row.CodePage);
    return QString();
}

QString GetDefaultAnsiCodePage()
{
    return AnsiCodePageOfLocale(QLocale::system().name());
}

// True when the text needs this code page: the page holds it and the system's default one does
// not. Plain ASCII therefore gives false.
bool FitsCodePage(const QString &s, int codePage)
{
    bool exact = false;
    const QByteArray bytes = EncodeCodePage(s, codePage, &exact);
    // The text must also come back the same, since an encoder's word that nothing was lost does
    // not show that the bytes decode to the same characters.
    if (!exact || DecodeCodePage(bytes, codePage) != s)
        return false;
    const int ansi = GetDefaultAnsiCodePage().toInt();
    bool ansiExact = false;
    EncodeCodePage(s, ansi > 0 ? ansi : 1252, &ansiExact);
    return !ansiExact;
}

bool NeedsCodePage936(const QString &s)
{
    return FitsCodePage(s, 936);
}

// ---------------------------------------------------------------------------

void SetAppWindowStyle(IAppWindow &window, bool appWindow, bool showNormal)
{
    // Without a change the window is left alone, so that it is not hidden and shown for nothing.
    if (window.HasTaskBarButton() == appWindow)
        return;
    // Both states are read before Hide, which would change the visibility.
    const bool wasMinimized = window.IsMinimized();
    const bool wasVisible = window.IsVisible();
    if (wasMinimized || wasVisible)
        window.Hide();
    window.SetTaskBarButton(appWindow);
    // A minimized window comes back minimized whatever showNormal says; a visible one comes back
    // only with showNormal and otherwise stays hidden.
    if (wasMinimized)
        window.ShowMinimized();
    else if (wasVisible && showNormal)
        window.ShowNormal();
}

namespace {
QPointer<QObject> &MainFormSlot()
{
    // The pointer becomes null by itself when the form is destroyed, so GetMainForm does not
    // return a form that is gone.
    static QPointer<QObject> form;
    return form;
}
} // namespace

void SetMainForm(QObject *form, bool force)
{
    QPointer<QObject> &slot = MainFormSlot();
    // Without force the first form stays the main one for as long as it lives; later calls have no
    // effect until then.
    if (force || slot.isNull())
        slot = form;
}

QObject *GetMainForm()
{
    return MainFormSlot().data();
}

// ===========================================================================
// File, path and shell routines
// ===========================================================================

namespace {

bool IsSlash(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

qsizetype LastSlash(const QString &path)
{
    // -1 when there is no slash, so that callers who add 1 get 0: an empty folder part and the
    // whole text as the name.
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

// "C:\" or "C:/".
bool IsDriveRoot(const QString &path)
{
    return path.size() == 3 && path.at(0).isLetter() && path.at(0).unicode() < 128
           && path.at(1) == QLatin1Char(':') && IsSlash(path.at(2));
}

// A root that has no parent: "/", "\" or a drive root.
bool IsRoot(const QString &path)
{
    return (path.size() == 1 && IsSlash(path.at(0))) || IsDriveRoot(path);
}

// The extension with its dot, taken from the name part only.
QString DottedExt(const QString &fileName)
{
    const QString name = ExtractNameAnySlash(fileName);
    // The last dot counts: "a.tar.gz" gives ".gz", ".ics" is all extension, and "x." gives ".".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

// The system tick count: milliseconds since boot, wrapping at 32 bits.
quint32 TickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint32(quint64(ts.tv_sec) * 1000 + quint64(ts.tv_nsec) / 1000000);
}

// The text cut to at most maxBytes of UTF-8 without splitting a character.
QString CutUtf8(const QString &s, qsizetype maxBytes)
{
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const char32_t c = s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()
                               ? QChar::surrogateToUcs4(s.at(i), s.at(i + 1))
                               : s.at(i).unicode();
        const qsizetype len = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // Stops before the character that would pass the limit: "aé€" takes 1, 2 and 3 bytes, so a
        // limit of 4 keeps "aé".
        if (bytes + len > maxBytes)
            break;
        bytes += len;
        i += c >= 0x10000 ? 2 : 1;
    }
    return s.left(i);
}

qsizetype Utf8Size(const QString &s)
{
    return s.toUtf8().size();
}

// "*" and "?" wildcards, case-sensitive like the file system.
bool WildcardMatch(QStringView pattern, QStringView name)
{
    // star is the place of the last "*" met and mark the place in the name up to which it has
    // swallowed. On a mismatch that star takes one character more and matching goes on behind it,
    // so no recursion is needed: "a*c" matches "abcc" once the star has taken "bc".
    qsizetype p = 0, n = 0, star = -1, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over at the end match nothing, so "abc*" fits "abc".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace

QString GetAppFolder()
{
    QString dir;
    // Qt knows the program's folder only once the application object exists; before that the link
    // to the running file in /proc gives it.
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return IncludeTrailingSlash(dir);
}

QString IncludeTrailingSlash(const QString &path)
{
    // An empty path stays empty: a slash added to it would turn "no folder" into the root.
    if (path.isEmpty() || IsSlash(path.back()))
        return path;
    // Linux has no drive letters: a one-letter name is a folder like any
    // other, and "/" is the separator unless the path already uses "\".
    if (path.contains(QLatin1Char('\\')) && !path.contains(QLatin1Char('/')))
        return path + QLatin1Char('\\');
    return path + QLatin1Char('/');
}

QString ExcludeTrailingSlash(const QString &path)
{
    // Roots keep their slash, since "/" or "C:\" without it would name something else. One slash
    // goes at a time, so "a//" becomes "a/".
    if (path.size() < 2 || !IsSlash(path.back()) || IsDriveRoot(path))
        return path;
    return path.left(path.size() - 1);
}

QString ExtractPathAnySlash(const QString &path)
{
    // Folder with its slash; together with ExtractNameAnySlash it gives the whole path again:
    // "a/b" splits into "a/" and "b", and "b" alone into an empty text and "b".
    return path.left(LastSlash(path) + 1);
}

QString ExtractNameAnySlash(const QString &path)
{
    return path.mid(LastSlash(path) + 1);
}

QString GetFileExtLower(const QString &fileName)
{
    return AsciiLower(DottedExt(fileName).mid(1));
}

// Only the last extension goes: "a.tar.gz" becomes "a.tar", and ".ics" leaves an empty name. A dot
// in a folder name is not touched.
QString RemoveFileExt(const QString &fileName, bool withFolder)
{
    QString name = ExtractNameAnySlash(fileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return withFolder ? ExtractPathAnySlash(fileName) + name : name;
}

QString AddDefaultExt(const QString &fileName, const QString &ext)
{
    // A name that ends in a dot counts as having an extension and stays as it is.
    if (!DottedExt(fileName).isEmpty() || ext.isEmpty())
        return fileName;
    return ext.startsWith(QLatin1Char('.')) ? fileName + ext : fileName + QLatin1Char('.') + ext;
}

bool HasFileExt(const QString &fileName, const QString &ext)
{
    const QLocale loc;
    // ext may come with or without its dot. An empty one becomes ".", so it does not match a name
    // that has no extension.
    const QString wanted = ext.startsWith(QLatin1Char('.')) ? ext : QLatin1Char('.') + ext;
    return loc.toLower(DottedExt(fileName)) == loc.toLower(wanted);
}

// withDot says how the entries of exts are written, for all of them at once; entries of the other
// form do not match.
bool FileExtIn(const QString &fileName, const QStringList &exts, bool withDot)
{
    const QLocale loc;
    const QString own = loc.toLower(DottedExt(fileName));
    for (const QString &e : exts)
        if (own == loc.toLower(withDot ? e : QLatin1Char('.') + e))
            return true;
    return false;
}

bool HasAnyFileExt(const QString &fileName, const QStringList &exts)
{
    // The first entry decides whether the list is taken as dotted, so a list must not mix ".txt"
    // and "txt".
    return !exts.isEmpty() && FileExtIn(fileName, exts, exts.front().startsWith(QLatin1Char('.')));
}

// Takes ".." folders out by text alone, so links on the disk are not followed: "/a/b/../c" gives
// "/a/c". A root has no parent and stays, and a ".." at the start of a relative path is dropped.
QString ExpandRelativePath(const QString &path)
{
    const QString given = path.trimmed();
    QString s = given;
    // The parent of the folder text before a "..": one trailing slash off,
    // then up to the last slash. A root stays itself.
    auto parentOf = [](const QString &before) {
        if (IsRoot(before))
            return before;
        const QString t = ExcludeTrailingSlash(before);
        return ExtractPathAnySlash(t);
    };
    // A ".." folder followed by a slash, at the start or after a slash.
    auto findDots = [](const QString &t) -> qsizetype {
        // Both sides are checked, so names such as "a.." or "..b" are not taken for the parent
        // folder.
        for (qsizetype i = t.indexOf(QLatin1String("..")); i >= 0; i = t.indexOf(QLatin1String(".."), i + 1))
            if (i + 2 < t.size() && IsSlash(t.at(i + 2)) && (i == 0 || IsSlash(t.at(i - 1))))
                return i;
        return -1;
    };
    // Each round removes one ".." with its slash (three characters) and so shortens the text,
    // which ends the loop.
    for (qsizetype i = findDots(s); i >= 0; i = findDots(s)) {
        const QString before = s.left(i);
        s = (before.isEmpty() ? QString() : parentOf(before)) + s.mid(i + 3);
    }
    // A ".." at the very end has no slash after it, so findDots does not see it: "/a/b/.." becomes
    // "/a/" here and "/a" below.
    if (s == QLatin1String(".."))
        s.clear();
    else if (s.size() > 2 && s.endsWith(QLatin1String("..")) && IsSlash(s.at(s.size() - 3)))
        s = parentOf(s.left(s.size() - 2));
    if (s.endsWith(QLatin1Char(':')))
        s += QLatin1Char('\\');
    // The result ends in a slash just when the given path did, roots aside.
    const bool slashed = !given.isEmpty() && IsSlash(given.back());
    return slashed ? IncludeTrailingSlash(s) : ExcludeTrailingSlash(s);
}

QString AddLongPathPrefix(const QString &path)
{
    // Only long paths that begin with a drive root get the prefix; a Linux path comes back as it
    // is.
    const bool drivePath = path.size() >= 3 && IsDriveRoot(path.left(3));
    if (path.size() >= 256 && drivePath)
        return QStringLiteral("\\\\?\\") + path;
    return path;
}

bool IsBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

// Turns any text into a file name. The result can be empty, for example for a text of blanks, so a
// caller needs a name of its own for that case.
QString MakeValidFileName(const QString &text, int flags, int reserve)
{
    const bool strict = flags & mvfStrict;
    // 1. Blanks and control characters off both ends.
    qsizetype from = 0, to = text.size();
    while (from < to && text.at(from).unicode() <= 32)
        ++from;
    while (to > from && text.at(to - 1).unicode() <= 32)
        --to;
    QString s = text.mid(from, to - from);

    // 2. Forbidden characters. Every control character goes, not only
    // 0-31: DEL and the C1 controls are no better in a file name.
    const QString forbidden = strict ? QStringLiteral("\"#%&*+/:<>?\\{|}~") : QStringLiteral("\"*/:<>?\\|");
    // In strict mode a dot after a dot is replaced too. The look back sees the changed text, so
    // "a...b" becomes "a._.b".
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.category() == QChar::Other_Control || forbidden.contains(c))
            s[i] = QLatin1Char('_');
        else if (strict && c == QLatin1Char('.') && i > 0 && s.at(i - 1) == QLatin1Char('.'))
            s[i] = QLatin1Char('_');
    }
    // 3. Bidirectional controls (embeddings, overrides, isolates and the
    // marks): one of them reorders what follows it on the screen, so that
    // "invoice\u202Egpj.exe" shows as "invoiceexe.jpg"; a name must show
    // the extension it has.
    s.removeIf([](QChar c) { return IsBidiControl(c); });
    // 4. Trailing "..." runs.
    while (s.endsWith(QLatin1String("...")))
        s.chop(3);
    // 5. Length, in UTF-8 bytes (what the file system counts), keeping the
    // extension. Without the flag the file system's own 255 bytes still hold.
    auto limitTo = [](const QString &name, qsizetype limit) {
        if (Utf8Size(name) <= limit)
            return name;
        // The extension keeps its bytes and the stem gets what is left: with a limit of 10,
        // "abcdefgh.txt" becomes "abcdef.txt". An extension that fills the limit by itself is cut
        // like plain text.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot < 0 ? QString() : name.mid(dot);
        const qsizetype extBytes = Utf8Size(ext);
        if (ext.isEmpty() || extBytes >= limit)
            return CutUtf8(name, limit);
        return CutUtf8(name.left(dot), limit - extBytes) + ext;
    };
    // reserve is taken off the limit, but at least one byte stays allowed.
    if (flags & mvfLimitLength)
        s = limitTo(s, std::max<qsizetype>(1, (strict ? 123 : 255) - reserve));
    s = limitTo(s, 255);
    // 6. 7-bit ASCII only.
    if (flags & mvfAsciiOnly) {
        // Can follow the length limits, because a character beyond ASCII becomes one byte and the
        // name only gets shorter. A surrogate pair gives one "_", not two.
        QString ascii;
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
                ++i;
            ascii += s.at(i).unicode() < 128 ? s.at(i) : QLatin1Char('_');
        }
        s = ascii;
    }
    // "." and ".." name the folder itself or its parent, never a file.
    if (s == QLatin1String(".") || s == QLatin1String(".."))
        s.fill(QLatin1Char('_'));
    return s;
}

void ParseURL(const QString &url, QString &host, int &port, QString &path, QString &user, QString &password)
{
    if (url.isEmpty())
        return;
    QString rest = url;
    const qsizetype scheme = rest.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        rest = rest.mid(scheme + 3);
    // User information ends at the last "@" before the path: an "@" in the
    // path does not make the host part a user name.
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const qsizetype at = rest.left(slash < 0 ? rest.size() : slash).lastIndexOf(QLatin1Char('@'));
    QString userPart;
    const bool hasUser = at >= 0;
    if (hasUser) {
        userPart = rest.left(at);
        rest = rest.mid(at + 1);
    }
    const qsizetype pathStart = rest.indexOf(QLatin1Char('/'));
    QString hostPart = pathStart < 0 ? rest : rest.left(pathStart);
    if (pathStart >= 0)
        path = rest.mid(pathStart);
    const qsizetype colon = hostPart.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const int p = hostPart.mid(colon + 1).toInt(&ok, 10);
        // A colon without a valid number after it sets the port to 0; only a host without a colon
        // keeps the caller's port.
        port = ok ? p : 0;
        hostPart.truncate(colon);
    }
    host = hostPart;
    if (hasUser) {
        // The first colon ends the user name, so a password may hold colons itself.
        const qsizetype c = userPart.indexOf(QLatin1Char(':'));
        if (c >= 0) {
            password = userPart.mid(c + 1);
            userPart.truncate(c);
        }
        user = userPart;
    }
}

// ---------------------------------------------------------------------------

bool FileOrFolderExists(const QString &name)
{
    // An empty name counts as missing. One trailing slash is taken off, so "a/" asks about the
    // same name as "a".
    if (name.isEmpty())
        return false;
    return FileStatusOf(ExcludeTrailingSlash(name), false).Exists;
}

bool ForceFolders(const QString &path)
{
    // Made by the names' bytes, so a folder whose name is no UTF-8 is made
    // itself, never its look-alike.
    if (path.isEmpty())
        return false;
    const QString full = AbsoluteFilePath(path);
    if (IsFolderPath(full))
        return true;
    // Parents are made first, by recursion, until one exists or only the root is left.
    const qsizetype slash = full.lastIndexOf(u'/');
    if (slash > 0 && !ForceFolders(full.left(slash)))
        return false;
    // Making it can fail because another process made the folder in between; if it is there now,
    // that is a success.
    return MakeFolderPath(full) == 0 || IsFolderPath(full);
}

// Finds out by creating a small file, since permission bits do not show a file system mounted
// read-only. A folder that does not exist also gives true.
bool IsFolderReadOnly(const QString &folder)
{
    const QString dir = IncludeTrailingSlash(folder);
    const quint32 tick = TickCount();
    for (int attempt = 0; attempt < 10; ++attempt) {
        QString probe = dir + QStringLiteral("Tmp$$$") + QString::number(tick);
        if (attempt > 0)
            probe += QLatin1Char('_') + QString::number(attempt);
        const QByteArray native = EncodeFileName(probe);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a name already in use is tried again, with "_1", "_2" and so on behind it;
            // other errors decide at once.
            if (errno == EEXIST)
                continue;
            return true;
        }
        // A byte is written because a full disk may still let an empty file be created.
        const bool written = ::write(fd, "$", 1) == 1;
        ::close(fd);
        ::unlink(native.constData());
        return !written;
    }
    return true;
}

// -1 means missing and 0 may be an empty file or a folder.
qint64 GetFileSize64(const QString &fileName)
{
    const TFileStatus st = FileStatusOf(fileName);
    if (!st.Exists)
        return -1;
    return st.IsDir ? 0 : st.Size;
}

// Local time of the last change, as a DOS file date would hold it. Missing files and years outside
// 1980 to 2107, which such a date cannot express, give 0.
TDateTime GetFileDate(const QString &fileName)
{
    const TFileStatus st = FileStatusOf(fileName);
    if (!st.Exists)
        return 0;
    QDateTime local = QDateTime::fromMSecsSinceEpoch(st.ModifiedSecs * 1000 + st.ModifiedNSecs / 1000000).toLocalTime();
    if (!local.isValid() || local.date().year() < 1980 || local.date().year() > 2107)
        return 0;
    // A DOS time counts seconds in twos.
    const QTime t = local.time();
    // Clears the lowest bit of the seconds and drops the milliseconds: 12:30:59.700 becomes
    // 12:30:58.
    local.setTime(QTime(t.hour(), t.minute(), t.second() & ~1));
    return DateTimeFromQDateTime(local);
}

TDateTime FileTimeToLocalDateTime(quint64 fileTime)
{
    // Values with the top bit set would be negative as signed numbers and are refused.
    if (fileTime >= 0x8000000000000000ULL)
        return 0;
    // 100 ns units since 1601-01-01 UTC; 11644473600 s lie between 1601 and 1970.
    const qint64 msecs = qint64(fileTime / 10000) - 11644473600000LL;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toLocalTime();
    return local.isValid() ? DateTimeFromQDateTime(local) : 0;
}

// A maxBytes of 0 or less reads the whole file. A file that cannot be opened gives the same empty
// result as an empty file.
QByteArray LoadFileToBytes(const QString &fileName, qint64 maxBytes)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return maxBytes > 0 ? f.read(maxBytes) : f.readAll();
}

void SaveTextFileUTF8(const QString &fileName, const QString &text, bool utf8)
{
    // The result of ForceFolders is not needed: if the folder is still missing, opening the file
    // fails below and the exception carries the reason.
    const QString folder = ExtractPathAnySlash(fileName);
    if (!folder.isEmpty())
        ForceFolders(folder);
    QByteArray bytes;
    if (utf8) {
        // The three bytes are the UTF-8 byte order mark, by which readers tell this form from the
        // code page one.
        bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    } else {
        const int ansi = GetDefaultAnsiCodePage().toInt();
        // Characters the default code page cannot hold are written as "?".
        bytes = EncodeCodePage(text, ansi > 0 ? ansi : 1252);
    }
    QFile f(fileName);
    // Flushed here so that an error from the disk, such as a full one, is met while it can still
    // be thrown. The old content is already gone by then.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        throw EInOutError(QStringLiteral("Cannot write the file"), fileName, f.errorString());
    }
    f.close();
    // Closing can bring out a write error too, so the state is read once more.
    if (f.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Cannot write the file"), fileName, f.errorString());
}

// Deletes the files of a folder, with recursive those of its subfolders too, and with removeFolder
// the emptied folders as well. It stops at the first failure, so false can leave the tree half
// deleted.
bool DeleteFolderTree(const QString &folder, bool removeFolder, bool recursive)
{
    // Walked by the names' bytes: a folder whose name is no UTF-8 must
    // never be emptied through its look-alike.
    const QString dir = ExcludeTrailingSlash(folder);
    // A link to a folder is not walked: what it points to is not ours.
    if (dir.isEmpty() || !FileStatusOf(dir, false).IsDir)
        return false;
    // All names are read and the reader is closed before anything is deleted, so the listing does
    // not change while it is read and deep trees do not hold one open folder per level.
    QStringList names;
    {
        TFolderReader reader(dir);
        if (!reader.IsOpen())
            return false;
        QString name;
        while (reader.Next(name))
            names << name;
    }
    for (const QString &name : names) {
        const QString path = dir + u'/' + name;
        if (FileStatusOf(path, false).IsDir) {
            if (recursive && !DeleteFolderTree(path, removeFolder, true))
                return false;
            // Without recursive a subfolder stays, and with removeFolder the rmdir at the end then
            // fails, because the folder is not empty.
            continue;
        }
        // A file, or a link of any kind: the link itself goes. What cannot
        // be removed fails the walk.
        if (const int error = RemoveFilePath(path); error != 0 && error != ENOENT)
            return false;
    }
    if (!removeFolder)
        return true;
    // The root and a bare drive name are not removed themselves and give false.
    if (IsRoot(IncludeTrailingSlash(dir)) || (dir.size() == 2 && dir.at(1) == QLatin1Char(':')))
        return false;
    return ::rmdir(EncodeFileName(dir).constData()) == 0;
}

namespace {

// Device and inode together name one folder, by whatever path it is reached. The order serves
// std::set alone.
struct TFolderKey
{
    dev_t Dev;
    ino_t Ino;
    bool operator<(const TFolderKey &o) const { return Dev != o.Dev ? Dev < o.Dev : Ino < o.Ino; }
};

bool FolderKey(const QString &path, TFolderKey &key)
{
    struct stat st{};
    // stat follows links, so a link and the folder it points to have the same key.
    if (::stat(EncodeFileName(path).constData(), &st) != 0)
        return false;
    key = TFolderKey{st.st_dev, st.st_ino};
    return true;
}

// Adds the matches of one folder to list and goes down into its subfolders when recursive. visited
// is shared by all levels of one search.
void FindFilesIn(const QString &folder, QStringList &list, bool recursive, bool addFolders,
                 const QString &extensions, const QString &pattern, bool top, std::set<TFolderKey> &visited)
{
    const QString dir = IncludeTrailingSlash(folder);
    // By the names' bytes, in the order of their names.
    QStringList names;
    {
        TFolderReader reader(dir);
        QString name;
        while (reader.Next(name))
            names << name;
    }
    // The system lists names in no fixed order; sorting makes the result the same each time.
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        // The pattern holds for folders on each level too: a subfolder whose name does not match
        // is neither listed nor searched.
        if (!WildcardMatch(pattern, name))
            continue;
        const QString full = dir + name;
        if (IsFolderPath(full)) {
            // Only folders directly in the start folder are listed, not deeper ones.
            if (addFolders && top)
                list << full;
            TFolderKey key{};
            // A folder met again through a link is not searched twice, so
            // a link to a parent folder cannot make a loop.
            if (recursive && FolderKey(full, key) && visited.insert(key).second)
                FindFilesIn(full, list, true, addFolders, extensions, pattern, false, visited);
        } else if (extensions.isEmpty()
                   || FindWordText(extensions, GetFileExtLower(name), TCharSet{u';'}) > 0) {
            // Without extensions each matching file is taken; otherwise its extension, without the
            // dot, must be found in the list separated by ";".
            list << full;
        }
    }
}

} // namespace

void FindFilesRecursive(const QString &folder, QStringList &list, bool recursive, bool addFolders,
                        const QString &extensions, const QString &prefix)
{
    // The start folder is noted first, so a link further down that leads back to it is not
    // searched.
    std::set<TFolderKey> visited;
    TFolderKey key{};
    if (FolderKey(folder, key))
        visited.insert(key);
    // prefix goes into the pattern as it is, so a "*" or "?" in it works as a wildcard.
    FindFilesIn(folder, list, recursive, addFolders, extensions, prefix + QLatin1Char('*'), true, visited);
}

// Rebuilds the path from its parent down, by recursion, and shortens no names. Existing folders
// end in "/", and a missing last part keeps the slash it was given with, if any.
QString GetShortFilePath(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char(':')) || IsRoot(path))
        return path;
    const QString bare = ExcludeTrailingSlash(path);
    const QString parent = ExtractPathAnySlash(bare);
    const QString name = ExtractNameAnySlash(bare);
    // The comparison with path ends the recursion when cutting no longer makes the path shorter.
    QString result = parent.isEmpty() || parent == path ? parent : GetShortFilePath(parent);
    if (!result.isEmpty() && !IsSlash(result.back()))
        result += QLatin1Char('/');
    const TFileStatus fi = FileStatusOf(bare);
    if (fi.Exists) {
        result += name;
        if (fi.IsDir)
            result += QLatin1Char('/');
    } else {
        result += name;
        if (IsSlash(path.back()))
            result += path.back();
    }
    return result;
}

// ---------------------------------------------------------------------------

namespace {

const char *const RunTempDirPrefix = "tarrowind-";

// The folder for this run's temporary files. Lock guards Path and LockFd; an empty Path means no
// folder has been made or it was removed.
struct TRunTempDir
{
    std::mutex Lock;
    QString Path; // with trailing "/"
    // The folder's lock, held while the run lives: a later run removes
    // the folder of a run that died only when nobody holds it.
    int LockFd = -1;
    ~TRunTempDir()
    {
        // Deleted while the lock is still held, so that another run does not take the folder for
        // an abandoned one and delete in it at the same time.
        if (!Path.isEmpty())
            DeleteFolderTree(Path, true, true);
        UnlockRunFolder(LockFd);
    }
};

TRunTempDir &RunTempDir()
{
    static TRunTempDir dir;
    return dir;
}

// Creates a file that did not exist, never through a link; -1 and errno set
// on failure.
int CreateExclusive(const QString &name, int access)
{
    // Mode 0600 keeps other users from reading the file. O_EXCL makes the check and the creation
    // one step, so two callers cannot get the same name.
    return ::open(EncodeFileName(name).constData(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

} // namespace

QString GetTempDir()
{
    // Qt answers an empty path when TMPDIR names a folder that is missing.
    const QString temp = QDir::tempPath();
    return IncludeTrailingSlash(temp.isEmpty() ? QStringLiteral("/tmp") : temp);
}

// Makes the folder at the first call and gives the same path, with its slash, from then on. When
// it cannot be made the answer is empty and the next call tries again.
QString GetRunTempDir()
{
    TRunTempDir &run = RunTempDir();
    std::lock_guard<std::mutex> guard(run.Lock);
    if (run.Path.isEmpty()) {
        // mkdtemp writes the chosen letters over the X's, so it needs a buffer of its own, and the
        // path is read back from that buffer.
        QByteArray tpl = EncodeFileName(GetTempDir() + QLatin1String(RunTempDirPrefix) + QStringLiteral("XXXXXX"));
        if (::mkdtemp(tpl.data())) {
            run.Path = IncludeTrailingSlash(DecodeFileName(tpl));
            run.LockFd = LockRunFolder(run.Path);
        }
    }
    return run.Path;
}

void RemoveRunTempDir()
{
    TRunTempDir &run = RunTempDir();
    std::lock_guard<std::mutex> guard(run.Lock);
    if (!run.Path.isEmpty())
        DeleteFolderTree(run.Path, true, true);
    UnlockRunFolder(run.LockFd);
    // With Path empty, a later GetRunTempDir makes a new folder and the destructor has nothing
    // left to delete.
    run.Path.clear();
}

int RemoveDeadRunTempDirs()
{
    QString own;
    {
        // The path is copied and the lock let go before the folders are searched, so that other
        // threads need not wait for the disk.
        TRunTempDir &run = RunTempDir();
        std::lock_guard<std::mutex> guard(run.Lock);
        own = run.Path;
    }
    return RemoveAbandonedRunFolders(GetTempDir(), QLatin1String(RunTempDirPrefix) + u'*', own);
}

namespace {

// The folder part (with its "/"), the stem and the extension of the
// last component of a path: the extension from its last dot (".ics" is an
// extension without a name, as attachment lists have them).
void SplitFreeName(const QString &fileName, QString &folder, QString &stem, QString &ext)
{
    // Only "/" separates folders here, so a "\" stays part of the name.
    const qsizetype slash = fileName.lastIndexOf(u'/');
    folder = fileName.left(slash + 1);
    const QString name = fileName.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    stem = dot >= 0 ? name.left(dot) : name;
    ext = dot >= 0 ? name.mid(dot) : QString();
}

} // namespace

QString NumberedFileName(const QString &fileName, qint64 number)
{
    QString folder, stem, ext;
    SplitFreeName(fileName, folder, stem, ext);
    // The number goes before the extension: "/d/a.txt" with 2 gives "/d/a (2).txt".
    const QString suffix = QStringLiteral(" (") + QString::number(number) + u')';
    // At most 255 bytes a name: the stem gives way, whole characters at a
    // time, before the number or the extension does.
    const qsizetype room = 255 - (suffix + ext).toUtf8().size();
    while (!stem.isEmpty() && stem.toUtf8().size() > room) {
        // The low half of a surrogate pair goes first, and then the high half left at the end, so
        // no half character remains. A suffix and extension that fill the 255 bytes alone use up
        // the whole stem.
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return folder + stem + suffix + ext;
}

// Returns fileName when it is free, otherwise the first numbered name for which taken says no. The
// search has no upper end, so taken must answer false at some point.
QString FreeFileName(const QString &fileName, const std::function<bool(const QString &)> &taken, qint64 *lastNumber)
{
    if (!taken(fileName))
        return fileName;
    QString folder, stem, ext;
    SplitFreeName(fileName, folder, stem, ext);
    // A name numbered before counts on from its number.
    qint64 first = 1;
    // The number needs a blank before its bracket and at most nine digits: "report (3)" goes on
    // with "report (4)", while "report(3)" gets " (1)" added.
    static const QRegularExpression numbered(QStringLiteral("^(.*\\S) \\((\\d{1,9})\\)$"));
    if (const QRegularExpressionMatch m = numbered.match(stem); m.hasMatch()) {
        stem = m.captured(1);
        first = m.captured(2).toLongLong() + 1;
    }
    // A caller with many files of one name passes the same lastNumber again, so that the numbers
    // already tried are not asked for once more. It stays unchanged when the name itself was free.
    if (lastNumber)
        first = std::max(first, *lastNumber + 1);
    const QString base = folder + stem + ext;
    for (qint64 n = first;; ++n) {
        const QString candidate = NumberedFileName(base, n);
        if (!taken(candidate)) {
            if (lastNumber)
                *lastNumber = n;
            return candidate;
        }
    }
}

QString MakeUniqueFileName(const QString &fileName)
{
    // The name is only checked and no file is made, so another program may take it before the
    // caller does.
    return FreeFileName(fileName, [](const QString &name) { return FileOrFolderExists(name); });
}

QString MakeNameFromTemplate(const QString &nameTemplate)
{
    const qsizetype first = nameTemplate.indexOf(QLatin1Char('?'));
    if (first < 0)
        return nameTemplate;
    const int digits = int(nameTemplate.count(QLatin1Char('?')));
    QString head = nameTemplate.left(first);
    QString tail = nameTemplate.mid(first + 1);
    tail.remove(QLatin1Char('?'));
    for (qint64 counter = 0;; ++counter) {
        const QString candidate = head + QStringLiteral("%1").arg(counter, digits, 10, QLatin1Char('0')) + tail;
        if (!FileOrFolderExists(candidate))
            return candidate;
    }
}

// Creates the file, empty, and returns its name, so the name is already taken when the caller gets
// it. Removing the file is left to the caller; an empty result means failure.
QString MakeTempFileName(const QString &folder, const QString &ext)
{
    const QString dir = IncludeTrailingSlash(folder);
    const QString dotted = ext.isEmpty() || ext.startsWith(QLatin1Char('.')) ? ext : QLatin1Char('.') + ext;
    const QString stem = dir + QString::number(QRandomGenerator::global()->bounded(2147483647)) + QLatin1Char('_')
                         + QString::number(TickCount()) + QLatin1Char('_');
    for (int counter = 0; counter < 1000000; ++counter) {
        const QString name = stem + QStringLiteral("%1").arg(counter, 3, 10, QLatin1Char('0')) + dotted;
        const int fd = CreateExclusive(name, O_WRONLY);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Errors other than a name in use, such as a missing folder, would meet the next numbers
        // too, so the search ends.
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

QString MakeTempFileNameInTempDir(const QString &ext)
{
    const QString dir = GetRunTempDir();
    return dir.isEmpty() ? QString() : MakeTempFileName(dir, ext);
}

// Makes the folder itself, for this user alone, and returns its path without a trailing slash.
QString CreateTempFolderName()
{
    const QString dir = GetRunTempDir();
    if (dir.isEmpty())
        return QString();
    const QString tick = QString::number(TickCount());
    for (int n = 1; n < 1000000; ++n) {
        if (FileOrFolderExists(dir + QString::number(n)))
            continue;
        const QString name = dir + QString::number(n) + QLatin1Char('_') + tick;
        // mkdir both tests and takes the name, so two threads with the same number cannot get the
        // same folder; the loser goes on to the next one.
        if (::mkdir(EncodeFileName(name).constData(), 0700) == 0)
            return name;
        if (errno != EEXIST)
            return QString();
    }
    return QString();
}

TTemporaryFileStream::TTemporaryFileStream()
{
    const QString dir = GetRunTempDir();
    QString name;
    // The error reported when there is no run folder, since the loop then does not run and errno
    // would say nothing about it.
    int error = ENOENT;
    for (int attempt = 0; attempt < 3 && !dir.isEmpty(); ++attempt) {
        name = dir + QStringLiteral("tmp_") + QString::number(TickCount()) + QLatin1Char('_')
               + QUuid::createUuid().toString(QUuid::WithBraces);
        const int fd = CreateExclusive(name, O_RDWR);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // Unlinked at once: the file lives exactly as long as the handle.
        ::unlink(EncodeFileName(name).constData());
        // From here on the stream closes the handle itself. Only when open fails does the handle
        // still belong to this code, which closes it before the next attempt.
        if (open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle))
            return;
        error = errno;
        ::close(fd);
    }
    if (name.isEmpty())
        name = GetTempDir();
    throw EFCreateError(QStringLiteral("Cannot create file"), QFileInfo(name).absoluteFilePath(),
                        GetLastErrorText(error));
}

void TTemporaryFileStream::Clear()
{
    // resize leaves the position where it was, so without the seek the next write would leave a
    // gap of zeros at the start.
    resize(0);
    seek(0);
}

// ---------------------------------------------------------------------------

QString GetSpecialFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // No slash at the end, except for the fallback, which ends in one as GetTempDir gives it.
    return data.isEmpty() ? GetTempDir() : ExcludeTrailingSlash(data);
}

QString GetLastErrorText()
{
    // errno is overwritten by later system calls, so this must come right after the one that
    // failed.
    return GetLastErrorText(errno);
}

QString GetLastErrorText(int errorCode)
{
    char buffer[256];
    // The GNU form returns the text, which may lie outside buffer, so the returned pointer is used
    // and not the buffer.
    const char *text = strerror_r(errorCode, buffer, sizeof buffer);
    const QString s = QString::fromLocal8Bit(text);
    // A code the system has no words for gives an empty text, so callers can tell it from a real
    // message.
    return s.startsWith(QLatin1String("Unknown error")) ? QString() : s.left(255);
}

// ---------------------------------------------------------------------------

int MulDiv(int a, int b, int c)
{
    return MulDivRound(a, b, c);
}

// Corrects upper and lower case in a path to that of the names on the disk, from the root down:
// each parent is settled first, because its folder must be found before it can be read.
QString GetRealPathCase(const QString &path)
{
    if (path.isEmpty() || path.endsWith(u':'))
        return path;
    const bool folder = path.size() > 1 && IsSlash(path.back());
    const QString trimmed = folder ? path.left(path.size() - 1) : path;
    const qsizetype slash = LastSlash(trimmed);
    // A name without a folder is returned as it is; the current folder is not searched.
    if (slash < 0)
        return path;
    QString parent = trimmed.left(slash + 1);
    const QString name = trimmed.mid(slash + 1);
    // The parent first; a root ("/", "C:\") stays as it is.
    if (parent.size() > 1 && !IsDriveRoot(parent))
        parent = IncludeTrailingSlash(GetRealPathCase(parent.left(parent.size() - 1)));
    QString found = name;
    if (!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")) {
        // A name that exists exactly as written wins, and its folder need not be read.
        if (!PathExists(parent + name)) {
            QStringList matches;
            TFolderReader reader(parent);
            QString entry;
            while (reader.Next(entry))
                if (FoldFileNameCase(entry) == FoldFileNameCase(name))
                    matches << entry;
            // Linux allows "Readme" and "README" side by side. With several matches, or none, the
            // right one cannot be told and the name stays as given.
            if (matches.size() == 1)
                found = matches.first();
        }
    }
    return parent + found + (folder ? path.right(1) : QString());
}

// Tests by writing a small file, as IsFolderReadOnly does, but makes one attempt only and also
// asks that closing and deleting succeed. A missing folder is not writable.
bool IsFolderWritable(const QString &folder)
{
    // By the name's bytes: Qt's encoding would probe a look-alike folder.
    if (folder.isEmpty() || !IsFolderPath(folder))
        return false;
    const QString probe = IncludeTrailingSlash(folder) + QStringLiteral(".Tmp$$$")
                          + QString::number(QDateTime::currentMSecsSinceEpoch());
    const QByteArray name = EncodeFileName(probe);
    // O_EXCL: a file of that name that exists already is left alone.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "0", 1) == 1;
    // Each step is stored by itself, so the file is closed and deleted even when the write failed.
    // Closing can report a write error that came late.
    const bool closed = ::close(fd) == 0;
    const bool removed = ::unlink(name.constData()) == 0;
    return written && closed && removed;
}

// Builds the full message once and also keeps its parts, so a caller can show the reason alone.
// The texts go in with one arg call, so a "%1" inside a file name is not replaced.
EFileError::EFileError(const QString &Failed, const QString &FileName, const QString &Reason)
    : Exception(FileName.isEmpty() ? QStringLiteral("%1: %2").arg(Failed, Reason)
                                   : QStringLiteral("%1 \"%2\": %3").arg(Failed, FileName, Reason)),
      FFailed(Failed), FFileName(FileName), FReason(Reason)
{
}

QString FailureReasonOf(const Exception &E)
{
    // The cast gives null for other exceptions; these, and file errors without a reason, answer
    // with their whole message.
    const auto *file = dynamic_cast<const EFileError *>(&E);
    return file && !file->Reason().isEmpty() ? file->Reason() : E.Message();
}
