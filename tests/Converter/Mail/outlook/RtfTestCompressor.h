/*
 * Turns raw RTF bytes into a complete compressed-RTF block: a 16-byte header, then control bytes,
 * each leading up to eight items that are literals or dictionary references. Output and dictionary
 * advance together, so what goes out as a literal or a copy must also pass through put, or later
 * offsets point at the wrong text. The header is built last because it needs the size and checksum
 * of the finished body.
 */
#pragma once
// A small compressor for compressed-RTF test data: greedy matches against the
// same 4096-byte dictionary the reader keeps, then the end-marker reference.
#include <QByteArray>
#include <array>
#include <cstring>

#include "outlook/OutlookRTF.h"

// Without matches "abc" gives control byte 8, three literals and the end reference 0D 20: write
// has moved from 207 to 210, and 210 << 4 is 0x0D20. Empty input gives control byte 1 and 0C F0.
inline QByteArray CompressRTFForTest(const QByteArray &raw, bool useMatches = true)
{
    static const char preset[] =
        "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss "
        "\\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier"
        "{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
    std::array<unsigned char, 4096> dict{};
    std::memcpy(dict.data(), preset, 207);
    unsigned write = 207;
    auto put = [&](unsigned char b) {
        dict[write] = b;
        write = (write + 1) & 0xFFF;
        dict[write] = 0;
    };
    // A source range may not touch the bytes the copy itself rewrites.
    auto clashes = [&](unsigned off, unsigned len) {
        // Checks len + 1 written positions, because put also zeroes the byte after the last one it
        // stores.
        for (unsigned k = 0; k < len; ++k)
            for (unsigned w = 0; w <= len; ++w)
                if (((off + k) & 0xFFF) == ((write + w) & 0xFFF))
                    return true;
        return false;
    };
    QByteArray body;
    qsizetype pos = 0;
    bool done = false;
    while (!done) {
        unsigned char control = 0;
        QByteArray run;
        for (int bit = 0; bit < 8; ++bit) {
            if (pos >= raw.size()) {
                control |= 1u << bit;
                const unsigned word = write << 4;
                run.append(char(word >> 8)).append(char(word & 0xFF));
                done = true;
                break;
            }
            unsigned bestLen = 0, bestOff = 0;
            if (useMatches) {
                for (unsigned off = 0; off < 4096; ++off) {
                    unsigned len = 0;
                    while (len < 17 && pos + len < raw.size()
                           && dict[(off + len) & 0xFFF] == static_cast<unsigned char>(raw[pos + len]))
                        ++len;
                    if (len > bestLen && len >= 2 && off != write && !clashes(off, len)) {
                        bestLen = len;
                        bestOff = off;
                    }
                }
            }
            if (bestLen >= 2) {
                control |= 1u << bit;
                // Twelve bits of offset and four of length less 2, hence lengths 2 to 17: twelve
                // bytes matched at offset 0 give 0x000A.
                const unsigned word = (bestOff << 4) | (bestLen - 2);
                run.append(char(word >> 8)).append(char(word & 0xFF));
                for (unsigned k = 0; k < bestLen; ++k)
                    put(static_cast<unsigned char>(raw[pos + k]));
                pos += bestLen;
            } else {
                run.append(raw[pos]);
                put(static_cast<unsigned char>(raw[pos]));
                ++pos;
            }
        }
        body.append(char(control)).append(run);
    }
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    // The first field counts what follows it, 12 more header bytes and the body; the checksum
    // covers the body alone.
    return le32(quint32(body.size() + 12)) + le32(quint32(raw.size())) + le32(0x75465A4C)
           + le32(CompressedRTFCrc(body.constData(), body.size())) + body;
}
