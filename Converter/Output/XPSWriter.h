#pragma once
// XPS documents written by the program itself: an XPS package is a ZIP
// archive (written with libarchive) holding one fixed document whose pages
// each show one picture over the whole page.
#include <QImage>
#include <QSizeF>
#include <QString>
#include <functional>

// Asked for page Page (from 1): its picture and its size in points.
using TXPSPageSource = std::function<bool(int Page, QImage &Picture, QSizeF &SizePoints)>;

// Writes an XPS file of PageCount pages to FileName. The package is written
// under a temporary name, read back and checked to hold every part, and only
// then renamed into place: true means the file exists and is complete. Dpi
// is the resolution of the pictures, recorded so that each fills its page.
bool WriteXPSFile(const QString &FileName, int PageCount, double Dpi, const TXPSPageSource &Source,
                  QString *Error = nullptr);
