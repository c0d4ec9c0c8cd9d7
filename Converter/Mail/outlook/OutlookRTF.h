#pragma once
// Compressed RTF (the LZFu and MELA forms of Outlook's RTF body property) and
// the HTML that an RTF body carries when it was made from HTML.
#include <QByteArray>
#include <QString>

// Sizes read from a header are refused above this before anything is allocated.
constexpr qint64 kMaxRawRTFSize = 256 * 1024 * 1024;

// 1 with RawSize = the output size the data needs (its raw size + 2), or -1.
int GetUncompressedRTFSize(const char *data, qint64 size, qint64 &rawSize);
// Decompresses into Output (OutputSize bytes at least the raw size). 1 with
// OutputSize = the bytes written, or -1 for a damaged or oversized stream.
int DecompressRTF(char *output, qint64 &outputSize, const char *data, qint64 size);
// The whole decompression: the RTF bytes (the raw size of the header, without
// the end marker's padding), or false in ok and an empty result.
QByteArray DecompressRTFBytes(const QByteArray &data, bool *ok = nullptr);
// The CRC of compressed RTF over the given bytes.
quint32 CompressedRTFCrc(const char *data, qint64 size);

// Replaces an RTF text that encapsulates HTML by that HTML, headed by a fixed
// style block; characters above ASCII in its text and attribute values
// become numeric references (EscapeNonASCIIInHtml of the charset service).
void ExtractHTMLFromRTF(QString &text);
