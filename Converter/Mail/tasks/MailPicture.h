#pragma once
// The pictures of a message as an output page can show them: JPEG, BMP and
// PNG as they are, every other picture kind re-encoded as PNG, a multi-page
// TIFF as one PNG per page. Decoding is bounded in memory and pages.
#include <QByteArray>
#include <QList>

struct TPreparedPicture
{
    // False: the data is no picture (or a kind no page shows: video,
    // PostScript, PDF, camera raw).
    bool IsPicture = false;
    // True: Pages holds the PNG pages that replace the data; a picture that
    // could not be decoded has one empty page.
    bool Reencoded = false;
    QList<QByteArray> Pages;
    // The kind (as MimeTypes' DetectImageType: 1 JPEG .. 5 TIFF, 0 other).
    int Kind = 0;
};

// Most memory one decoded picture may take, in megabytes.
constexpr int MaxPictureMegabytes = 256;
// A TIFF gives at most this many pages.
constexpr int MaxTiffPages = 500;

TPreparedPicture PreparePicture(const QByteArray &Data);

// The PNG pages of a TIFF file (empty when it cannot be read).
QList<QByteArray> SplitTiffPages(const QByteArray &Data);

// ".jpg", ".gif", ".png", ".bmp", ".tif" for the kinds 1 to 5, else "".
QString PictureKindExt(int Kind);
