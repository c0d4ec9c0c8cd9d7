#pragma once
// The table of contents of a combined PDF: its layout (entries placed on
// pages, captions wrapped, page numbers at the right) and its pages drawn
// with PoDoFo in fonts that fontconfig finds. Lengths are points with the
// origin at the top left of a page, y growing downwards.
#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>

class TPDFContentProperties;

// One entry of the contents: a bookmark's caption, its page in the merged
// files and its depth (0 for the top level).
struct TContentEntry
{
    QString Caption;
    int Page = 0;
    int Level = 0;
};

// Widths of texts as they will be drawn: Width(Caption, Piece) is the width
// of Piece (a line of Caption, or all of it) in the font chosen for Caption.
using TContentWidth = std::function<double(const QString &Caption, const QString &Piece)>;

struct TContentGeometry
{
    QSizeF PageSize;
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
    double LineHeight = 12;
    // Where the entries start on the first page (below the title).
    double FirstY = 0;
    // Indent of each deeper level.
    double Indent = 16;
};

struct TContentItem
{
    int Entry = 0;
    int ContentsPage = 0; // from 0
    double X = 0, Y = 0;  // top left of the entry's first line
    QStringList Lines;    // the caption wrapped
    QString Label;        // the page number shown
    int TargetPage = 0;   // the page in the finished document (from 1)
    double NumberX = 0;   // left of the label
};

struct TContentLayout
{
    QList<TContentItem> Items;
    // Pages the entries take.
    int UsedPages = 0;
    // Pages inserted: the used ones, padded to an odd count when asked.
    int Pages = 0;
};

// Breaks Text into lines no wider than Width: at blanks, and inside a word
// that alone is wider. At least one line.
QStringList WrapContentText(const QString &Text, double Width, const std::function<double(const QString &)> &Measure);

// Places the entries. An entry goes to the next page when it would end
// below the bottom margin (unless it starts the page); an entry taller than
// a page keeps the lines that fit. Labels are each entry's page + CoverPages
// + the contents' own pages, so the layout is repeated until the number of
// pages it needs is the number its labels assume.
TContentLayout LayoutContent(const QList<TContentEntry> &Entries, const TContentGeometry &Geometry,
                             const TContentWidth &Width, int CoverPages, bool AddOddPage);

// A link of a contents page: the rectangle (top-left origin) on contents
// page ContentsPage (from 0) opens TargetPage of the finished document.
struct TContentLink
{
    int ContentsPage = 0;
    QRectF Rect;
    int TargetPage = 0;
};

struct TContentPages
{
    QByteArray Pdf; // the drawn pages, a PDF of their own
    int Pages = 0;
    QList<TContentLink> Links;
    QString Error;
};

// Lays out and draws the contents of Entries on pages of PageSize with the
// options' font, colours, leaders and margins. Title: the translated
// caption drawn above the entries. Pages 0 with Error when no TrueType font
// is installed or the library failed; Pages 0 without error when there are
// no entries.
TContentPages DrawContentPages(const QList<TContentEntry> &Entries, const TPDFContentProperties &Prop,
                               const QSizeF &PageSize, int CoverPages, const QString &Title);
