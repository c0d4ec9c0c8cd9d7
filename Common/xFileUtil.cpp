#include "xFileUtil.h"

#include "xCodePage.h"

#include <QLocale>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

// ===========================================================================
// General routines
// ===========================================================================

namespace {

// round(a * b / c) with halves away from zero, as the system's MulDiv.
int MulDivRound(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const qint64 num = qint64(a) * b;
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

int ToIntDef(const QString &s, int def)
{
    bool ok = false;
    const int v = s.toInt(&ok, 10);
    return ok ? v : def;
}

std::atomic<TSystemColorHook> SystemColorHook{nullptr};

} // namespace

void OffsetRectBy(TRect &r, int dx, int dy)
{
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
}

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
    const __int128 q = __int128(x) * y / z;
    if (q > std::numeric_limits<qint64>::max())
        return std::numeric_limits<qint64>::max();
    if (q < std::numeric_limits<qint64>::min())
        return std::numeric_limits<qint64>::min();
    return qint64(q);
}

TRect FitRect(bool cover, bool force, int boxWidth, int boxHeight, int width, int height)
{
    qint64 w = width;
    qint64 h = height;
    const qint64 bw = boxWidth;
    const qint64 bh = boxHeight;
    if (w > bw || h > bh || force) {
        // h / H >= w / W, compared without dividing (a box or content side
        // of 0 must not divide by zero).
        const bool tallerThanBox = h * bw >= w * bh;
        if (tallerThanBox == cover) {
            h = w != 0 ? h * bw / w : 1;
            w = bw;
        } else {
            w = h != 0 ? w * bh / h : 1;
            h = bh;
        }
        w = std::max<qint64>(w, 1);
        h = std::max<qint64>(h, 1);
    }
    TRect r;
    r.Left = int32_t(bw / 2 - w / 2);
    r.Top = int32_t(bh / 2 - h / 2);
    r.Right = int32_t(r.Left + w);
    r.Bottom = int32_t(r.Top + h);
    return r;
}

QString RectToStr(const TRect &r)
{
    return QStringLiteral("[%1,%2,%3,%4]").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

TRect StrToRectDef(const QString &s, const TRect &def)
{
    TRect r = def;
    QString t = s;
    if (t.size() >= 2 && QStringLiteral("([{").contains(t.front())
        && QStringLiteral(")]}").contains(t.back()))
        t = t.mid(1, t.size() - 2);
    auto field = [](const QString &piece, int d) { return ToIntDef(piece.trimmed().left(10), d); };
    int32_t *const fields[] = {&r.Left, &r.Top, &r.Right};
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

TPoint StrToSizeDef(const QString &s, const TPoint &def)
{
    const qsizetype x = s.indexOf(QLatin1Char('x'));
    if (x < 0) {
        const int v = ToIntDef(s.trimmed(), def.Y);
        return TPoint{v, v};
    }
    return TPoint{ToIntDef(s.left(x).trimmed(), def.X), ToIntDef(s.mid(x + 1).trimmed(), def.Y)};
}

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
    if (!ok || !std::isfinite(v))
        return 0;
    if (v >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return qint64(v); // truncated toward zero
}

// ---------------------------------------------------------------------------

void SetSystemColorHook(TSystemColorHook hook)
{
    SystemColorHook.store(hook);
}

TColor ColorToRGB(TColor color)
{
    if (color >= 0)
        return color & 0xFFFFFF;
    const TSystemColorHook hook = SystemColorHook.load();
    return hook ? (hook(color & 0xFF) & 0xFFFFFF) : 0;
}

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
    saturation = lightness <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    double h;
    if (r == mx)
        h = (g - b) / d;
    else if (g == mx)
        h = 2 + (b - r) / d;
    else
        h = 4 + (r - g) / d;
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
    const double q = lightness < 0.5 ? lightness * (1 + saturation)
                                     : lightness + saturation - lightness * saturation;
    const double p = 2 * lightness - q;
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
    double h, s, l;
    RGBToHSL(color, h, s, l);
    return HSLToRGB(h, s, std::clamp(l * factor, 0.0, 1.0));
}

void GradientFillRect(IFillCanvas &canvas, const TRect &r, TColor color1, int steps, int kind,
                      TColor color2)
{
    if (r.Right <= r.Left || r.Bottom <= r.Top)
        return;
    color1 = ColorToRGB(color1);
    color2 = ColorToRGB(color2);
    if (steps < 2) {
        canvas.FillRect(r, color1);
        return;
    }
    const bool reversed = kind == 1 || kind == 3;
    const bool horizontal = kind == 2 || kind == 3;
    const TColor from = reversed ? color2 : color1;
    const TColor to = reversed ? color1 : color2;
    const int extent = horizontal ? RectWidth(r) : RectHeight(r);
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
            auto mix = [&](int a, int b) { return a + MulDivRound(b - a, k, n - 1); };
            const TColor c = RGBToColor(mix(ColorRed(from), ColorRed(to)),
                                        mix(ColorGreen(from), ColorGreen(to)),
                                        mix(ColorBlue(from), ColorBlue(to)));
            canvas.FillRect(slice(k * band, band), c);
        }
    }
    const int rest = extent % n;
    if (rest > 0)
        canvas.FillRect(slice(extent - rest, rest), to);
}

// ---------------------------------------------------------------------------

namespace {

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
        value = value * base + d;
        if (value > 0x10FFFF)
            return false;
    }
    if (value == 0)
        return false;
    code = value;
    return true;
}

} // namespace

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

QString HTMLToText(const QString &s)
{
    QString out;
    bool inside = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s.at(i) == QLatin1Char('<') || s.at(i) == QLatin1Char('>')) {
            if (!inside)
                out += HTMLDecode(s.mid(start, i - start));
            inside = !inside;
            start = i + 1;
        }
    }
    return out;
}

QString HTMLEncode(const QString &s, int flags)
{
    QString out;
    out.reserve(s.size() * 2);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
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
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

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

QString ExtractDelimitedPart(int index, const QString &s, const TCharSet &delims)
{
    if (index < 0)
        return QString();
    int part = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= s.size(); ++i) {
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
    static const auto table = [] {
        std::array<char16_t, 65536> t{};
        for (unsigned i = 0; i < t.size(); ++i)
            t[i] = QChar(char16_t(i)).toUpper().unicode();
        return t;
    }();
    return table;
}

} // namespace

int PosTextFrom(const QString &subStr, const QString &s, int start)
{
    if (s.isEmpty() || subStr.isEmpty() || start < 1)
        return 0;
    const auto &upper = UpperCaseTable();
    const qsizetype n = s.size();
    const qsizetype m = subStr.size();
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
    const QString name = localeName.section(QLatin1Char('.'), 0, 0);
    const QString lang = name.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    if (lang == QLatin1String("c") || lang == QLatin1String("posix"))
        return QStringLiteral("1252");
    if (lang == QLatin1String("zh")) {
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

bool FitsCodePage(const QString &s, int codePage)
{
    bool exact = false;
    const QByteArray bytes = EncodeCodePage(s, codePage, &exact);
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
    if (window.HasTaskBarButton() == appWindow)
        return;
    const bool wasMinimized = window.IsMinimized();
    const bool wasVisible = window.IsVisible();
    if (wasMinimized || wasVisible)
        window.Hide();
    window.SetTaskBarButton(appWindow);
    if (wasMinimized)
        window.ShowMinimized();
    else if (wasVisible && showNormal)
        window.ShowNormal();
}

namespace {
QPointer<QObject> &MainFormSlot()
{
    static QPointer<QObject> form;
    return form;
}
} // namespace

void SetMainForm(QObject *form, bool force)
{
    QPointer<QObject> &slot = MainFormSlot();
    if (force || slot.isNull())
        slot = form;
}

QObject *GetMainForm()
{
    return MainFormSlot().data();
}
