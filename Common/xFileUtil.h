#pragma once
// Free routines of the common library: paths, names, files and folders,
// temporary files, the shell; and beside them the general routines
// (rectangles, colours, size texts, HTML character references, code pages).
#include "Exceptions.h"
#include "xCharSet.h"
#include "xTypes.h"

#include <QByteArray>
#include <QString>

class QObject;

// ---------------------------------------------------------------------------
// Rectangles and numbers

inline int RectWidth(const TRect &r) { return r.Right - r.Left; }
inline int RectHeight(const TRect &r) { return r.Bottom - r.Top; }
inline int WidthOfRect(const TRect &r) { return r.Right - r.Left; }
inline int HeightOfRect(const TRect &r) { return r.Bottom - r.Top; }

// Moves the rectangle by (dx, dy).
void OffsetRectBy(TRect &r, int dx, int dy);
// Grows the rectangle by dx on the left and right and dy on top and bottom
// (shrinks it for negative values).
void InflateRectBy(TRect &r, int dx, int dy);

void SwapInt(int &a, int &b);

// 1 for a positive value or NaN, -1 for a negative value, 0 for zero.
int FloatSign(double value);

// (x * y) / z without overflow in the product; 0 when z is 0. A quotient
// beyond the 64-bit range is clamped to it.
qint64 MulDiv64(qint64 x, qint64 y, qint64 z);

// The rectangle of a content of width x height fitted into a box of
// boxWidth x boxHeight whose top-left corner is (0, 0), centred. A content
// larger than the box (or any content with force) is scaled with its aspect
// kept: inside the box, or covering it with cover set.
TRect FitRect(bool cover, bool force, int boxWidth, int boxHeight, int width, int height);

// "[Left,Top,Right,Bottom]".
QString RectToStr(const TRect &r);
// Four comma-separated integers, optionally inside (), [] or {}; a missing
// or unreadable field keeps the default's value.
TRect StrToRectDef(const QString &s, const TRect &def);
TRect StrToRect(const QString &s);
// "640x480" as (640, 480); "300" as (300, 300); unreadable parts keep the
// default's value.
TPoint StrToSizeDef(const QString &s, const TPoint &def);

// A number with "," or "." as decimal separator (blanks ignored); def when
// the text is not a number.
double StrToFloatAnySep(const QString &s, double def);

// ---------------------------------------------------------------------------
// Sizes

// A byte count as text: bytes, then " KB", " MB", " GB" with two decimals.
// With smallUnits the units start at 1 KB, without it at 1 MB (sizes below
// 1 MB stay in bytes). Separators follow the user's locale.
QString FormatFileSize(bool smallUnits, qint64 size);
// "1.5 MB", "10k", "2,048" as a byte count; 0 when there is no number.
qint64 ParseFileSize(const QString &s);

// ---------------------------------------------------------------------------
// Colours and drawing

// A system colour constant (negative value) as its RGB colour; any other
// colour as it is. The user interface installs the resolver of the system
// palette; without one a system colour resolves to black.
using TSystemColorHook = TColor (*)(int index);
void SetSystemColorHook(TSystemColorHook hook);
TColor ColorToRGB(TColor color);

// Hue, saturation and lightness, each 0..1; hue -1 and saturation 0 for a
// grey.
void RGBToHSL(TColor color, double &hue, double &saturation, double &lightness);
TColor HSLToRGB(double hue, double saturation, double lightness);
// The colour with its lightness multiplied by factor (clamped to 0..1).
TColor ScaleColorLightness(TColor color, double factor);

// Where GradientFillRect paints: the user interface adapts its painter.
class IFillCanvas
{
public:
    virtual ~IFillCanvas() = default;
    virtual void FillRect(const TRect &r, TColor color) = 0;
};

// A stepped two-colour gradient. kind 0: top to bottom from color1 to
// color2; 1: top to bottom from color2 to color1; 2: left to right from
// color1 to color2; 3: left to right from color2 to color1. Any other kind
// draws as kind 0.
void GradientFillRect(IFillCanvas &canvas, const TRect &r, TColor color1, int steps, int kind,
                      TColor color2);

// ---------------------------------------------------------------------------
// Text

// Character references: numeric (decimal, or hexadecimal after x, X or $)
// and the names amp, lt, gt, nbsp (as a plain blank) and quot.
QString HTMLDecode(const QString &s);
// The text outside the tags of an HTML fragment, decoded.
QString HTMLToText(const QString &s);
// Keeps the markup characters " & < > as they are instead of encoding them.
constexpr int heKeepMarkup = 1;
// Encodes every character but the blank, "/", ";", "=", digits and ASCII
// letters as a character reference; stops at a zero character.
QString HTMLEncode(const QString &s, int flags = 0);

// The text between a leading quote and its closing quote with doubled
// quotes reduced to one; a text that does not begin with quote unchanged.
QString UnquoteStr(const QString &s, QChar quote);
// The UTF-8 bytes of a text, cut at the first zero byte.
QByteArray StrToUTF8(const QString &s);

// Pieces of a text split at every character of delims: delimiters + 1, and
// 0 for an empty text.
int CountDelimitedParts(const QString &s, const TCharSet &delims);
// The piece with the 0-based number index (empty pieces count); empty when
// there is none.
QString ExtractDelimitedPart(int index, const QString &s, const TCharSet &delims);

// Case-insensitive 1-based position of subStr in s from the 1-based start;
// 0 when not found, when s is empty or when start is below 1.
int PosTextFrom(const QString &subStr, const QString &s, int start);

// The ANSI code page of the system's default locale as text ("1252");
// empty when the locale has none.
QString GetDefaultAnsiCodePage();
// The same for a given locale's language and territory.
QString AnsiCodePageOfLocale(const QString &localeName);
// True when the text survives a round trip through codePage while the
// system's ANSI code page cannot hold it.
bool FitsCodePage(const QString &s, int codePage);
bool NeedsCodePage936(const QString &s);

// ---------------------------------------------------------------------------
// Windows

// A top-level window as the window routines see it; the user interface
// adapts its widgets to this. The "application window style" is the
// window's own task-bar button.
class IAppWindow
{
public:
    virtual ~IAppWindow() = default;
    virtual bool IsMinimized() const = 0;
    virtual bool IsVisible() const = 0;
    virtual bool HasTaskBarButton() const = 0;
    virtual void SetTaskBarButton(bool on) = 0;
    virtual void Hide() = 0;
    virtual void ShowNormal() = 0;
    virtual void ShowMinimized() = 0;
};

// Adds or removes the window's task-bar button. Only when the state
// changes: the window is hidden first when minimized or visible, the style
// changed, and the window shown again (minimized when it was minimized,
// normally when it was visible and showNormal is set).
void SetAppWindowStyle(IAppWindow &window, bool appWindow, bool showNormal);

// The application's main form: set when none is set yet, or always with
// force. The pointer clears itself when the form is destroyed.
void SetMainForm(QObject *form, bool force = false);
QObject *GetMainForm();
