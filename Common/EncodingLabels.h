#pragma once
// The web's table of encoding labels: every label that browsers and mail
// readers take for an encoding, and the encoding it names. Mail programs
// write the Windows supersets under the narrower names ("iso-8859-1" text
// holds curly quotes and the euro sign, "gb2312" text GB18030's characters,
// "big5" text Hong Kong's), and readers decode every label by this table,
// so the program does too: the charset service looks a label up here
// before anything else.
#include <QByteArray>
#include <QByteArrayView>

// The encoding a label names, by the table's own name of it ("windows-1252",
// "GBK", "Big5", ...); empty when the table has no such label. The label is
// compared as it stands: lower case, without blanks around it.
QByteArray EncodingOfLabel(QByteArrayView label);

// The name the charset service decodes an encoding of the table by (an
// iconv name, read with the table's own corrections where the C library's
// decoder differs from the table); empty for the table's "replacement"
// encoding, whose labels (ISO-2022-KR, HZ, ISO-2022-CN) mail still writes
// for text that the C library decodes.
QByteArray DecoderOfEncoding(QByteArrayView encoding);

// Both in one: the decoder name of a label, empty when the table does not
// name a decodable encoding for it.
QByteArray DecoderOfLabel(QByteArrayView label);
