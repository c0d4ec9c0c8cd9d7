#pragma once
// PDF files whose pages are pictures: each chosen page of a source file is
// rendered (QtPdf) and drawn over a page of its own size in a new file
// (PoDoFo). Such pages carry no text that could be selected or searched.
#include "xPDF7.h"

#include <QList>
#include <QString>

// Writes DestFile with one page for each of Pages (from 1, in the order
// given) of SourceFile, each the source page rendered at Dpi dots per inch
// and drawn over a page of the source page's size in points (to the nearest
// point when RoundSize). DestFile may be SourceFile; it is replaced only when
// the new file is complete.
bool WritePagePictures(const QString &SourceFile, const QString &Password, const QList<int> &Pages, double Dpi,
                       bool RoundSize, const QString &DestFile, TPDFErrorInfo *Error = nullptr);

// Keeps PoDoFo from writing its own messages to the console; its errors
// reach the callers as exceptions.
void QuietPoDoFo();
