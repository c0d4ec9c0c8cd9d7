#pragma once
// Our own RTF reader: turns RTF text into a small document of paragraphs,
// styled text runs, links and pictures that the writers of RTFHelper lay out
// as plain text or HTML. Widget-free and without shared state, so any thread
// may read.
#include <QByteArray>
#include <QList>
#include <QString>

struct TRtfTextStyle
{
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    bool Superscript = false;
    bool Subscript = false;
    int FontSize = 24;      // half points
    QString FontName;
    int Color = -1;         // 0xRRGGBB, -1 = automatic
    int BackColor = -1;     // 0xRRGGBB, -1 = none
    bool operator==(const TRtfTextStyle &) const = default;
};

struct TRtfItem
{
    enum TKind { ikText, ikLineBreak, ikTab, ikPicture };
    TKind Kind = ikText;
    QString Text;           // ikText
    TRtfTextStyle Style;
    QString Link;           // target of a hyperlink field, or empty
    QByteArray Picture;     // ikPicture: the picture's bytes
    QString PictureExt;     // "png", "jpg", "emf", "wmf", "bmp"
    int Width = 0;          // pixels, 0 when unknown
    int Height = 0;
};

struct TRtfParagraph
{
    enum TAlign { paLeft, paCenter, paRight, paJustify };
    TAlign Align = paLeft;
    int LeftIndent = 0;     // twips
    QList<TRtfItem> Items;
};

struct TRtfDocument
{
    QList<TRtfParagraph> Paragraphs;
    int LinkCount = 0;      // hyperlink fields met while reading
    int Background = -1;    // the page's colour (\background), 0xRRGGBB, -1 = none
};

// Reads RTF text (characters up to 255 taken as the bytes of the RTF). False
// when the text does not begin with "{\rtf"; a damaged document gives what
// was read up to the damage.
bool ReadRtf(const QString &rtf, TRtfDocument &doc);
