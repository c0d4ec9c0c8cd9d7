#pragma once
// The parameters of picture files as the image options and tasks want
// them: the size and resolution from the picture reader, the pages and
// settings of TIFF files from libtiff, the orientation from the EXIF data
// (libexif). Installed as the options' parameter reader at start-up.
#include "Formats/Image/ImageParams.h"

#include <QString>

// Fills Params from the file; false when it is no picture that the program
// reads. Safe on hostile files: libtiff's and libexif's messages are
// dropped, directory walks are bounded.
bool ReadPictureParams(const QString &FileName, TImageParams &Params);
// The EXIF orientation (1 to 8) of a file; 0 when it has none.
int ReadExifOrientation(const QString &FileName);
