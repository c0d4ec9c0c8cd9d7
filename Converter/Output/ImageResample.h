#pragma once
// Resampling of pictures with the Lanczos filter of three lobes, the one
// resize of the picture work: sharp when shrinking, without the ringing of
// wider filters.
#include <QImage>
#include <QSize>

// Picture resampled to Size (each side at least 1 pixel). Colours are
// weighted with their alpha, so transparent pixels do not bleed. The result
// is 32-bit: with alpha when the source has an alpha channel, else opaque.
// A null picture or an empty size gives a null picture.
QImage ResampleLanczos3(const QImage &Source, QSize Size);
