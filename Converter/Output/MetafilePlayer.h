#pragma once
// Windows metafiles (enhanced ones and the older 16-bit ones) played record
// by record onto a QPainter. A metafile is outside input: every record is
// checked against the bytes it claims, the record count and the object
// table are capped, and a record that does not fit ends the play.
#include <QByteArray>
#include <QPainter>
#include <QRectF>
#include <QSize>

class TMetafilePicture
{
public:
    enum TKind { mkNone, mkEMF, mkWMF };

    // Takes the metafile's bytes (an enhanced metafile, or a 16-bit one with
    // or without the placeable header). False when they are neither.
    bool Load(const QByteArray &Data);
    TKind Kind() const { return FKind; }
    // The picture's size in pixels at its own resolution.
    QSize Size() const { return FSize; }
    double DpiX() const { return FDpiX; }
    double DpiY() const { return FDpiY; }
    // Plays the records scaled into Target (in the painter's device
    // coordinates: the play sets the whole transform). Text is drawn only in a
    // process with a GUI application (fonts need one).
    void Draw(QPainter &Painter, const QRectF &Target) const;

    // No more records than this are played.
    static constexpr int MaxRecords = 200000;
    // Object tables hold at most this many entries.
    static constexpr int MaxObjects = 4096;

private:
    QByteArray FData;
    TKind FKind = mkNone;
    QSize FSize;
    double FDpiX = 96;
    double FDpiY = 96;
    // The picture's frame in the play's device units (enhanced metafiles) or
    // in logical units (16-bit metafiles with a placeable header).
    QRectF FFrame;
    bool FHasFrame = false;
    qsizetype FFirstRecord = 0;
};
