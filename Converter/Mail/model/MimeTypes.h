#pragma once
// Picture format from the first bytes of a stream, and the file extension of
// a MIME content type.
#include <QAnyStringView>
#include <QIODevice>
#include <QString>

// 1 JPEG, 2 GIF, 3 PNG, 4 BMP, 5 TIFF, 0 anything else. The stream position
// is left where it was.
int DetectImageType(QIODevice &stream);
// The content type of a kind DetectImageType gives ("image/tiff" for 5),
// "" for 0 or any other number.
QString ImageTypeMime(int kind);
// The extension (with its ".") for a content type, "" when not in the table.
QString MimeTypeToExt(const QString &contentType);
int MimeTypeTableSize();
// Whether a content type is that of a delivery (read) notification, a part
// that is never listed as an attachment.
bool IsDeliveryNotificationType(QAnyStringView contentType);
