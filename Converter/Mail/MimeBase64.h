#pragma once
// Base64 of a part's content decoded before the MIME library's decoder: the
// whole groups of four alphabet characters at its start.
#include <QtGlobal>

// Decodes the start of base64 text that is whole groups of four alphabet
// characters with line ends between them, into out (advanced past what it
// wrote, never more than three bytes for four read); returns how many bytes
// of in it read. It stops at the first other byte ("=" too) and 64 bytes
// before the end at the latest, so that the library's decoder, begun afresh
// there, reads the rest (padding, stray bytes and the end) exactly as it
// would have read the whole.
qsizetype Base64DecodeGroups(const char *in, qsizetype size, char *&out);

// How many bytes of in are base64 alphabet characters.
qint64 Base64AlphabetCount(const char *in, qsizetype size);
