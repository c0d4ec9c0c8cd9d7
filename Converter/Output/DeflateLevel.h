#pragma once
// The compression level of the libraries that write our compressed files:
// the workbook library and Qt's PDF writer start their deflate streams at
// zlib's default level (6) and let no caller choose. On report text that
// level is several times slower than the lower ones for a file only a fifth
// to a third smaller, so the report writers lower it while the library
// writes. The level applies to every deflate stream begun on the calling
// thread while the scope lives, whoever begins it; other threads keep the
// level they ask for.
//
// A scope may also have the raw streams begun in it (no header, zlib's full
// window and default strategy and allocator: what a ZIP writer begins), and
// those in zlib's wrapper with the same settings (what Qt's one-call
// compression begins), compressed whole by libdeflate, which on report text
// takes a fraction of zlib's time for a smaller file. A wrapped stream given
// all its input with the finish in its first call is compressed from the
// caller's input, without keeping it. Such a stream keeps its input until the
// caller finishes it, compresses it in one call and hands the result out as
// the caller's output buffer takes it; deflate() and deflateEnd() answer as
// zlib's do (return codes, total_in and total_out added to, never set). A
// stream given a flush before its finish, or more than WholeDeflateMaxInput,
// goes on in zlib at the scope's level from what it kept (the output is then
// zlib's). Other calls of zlib on such a stream find no zlib state and fail.
//
// It works by giving the executable its own zlib entry points for starting,
// running and ending a deflate stream (deflateInit_, deflateInit2_, deflate,
// deflateEnd), which the shared libraries then bind to; they hand on to
// zlib's, with the scope's level, for every stream but those compressed
// whole. zlib's CRC-32 (crc32, crc32_z) is given the same way, everywhere
// and always: libdeflate's gives the same values in a fraction of the time.
// Every program linking this layer exports them (see the layer's
// CMakeLists.txt).
//
// A raw stream compressed whole is known from its text: the scope keeps,
// for each one begun in it and finished while it lives on its thread, the
// text's size, CRC-32 and markup check and the compressed bytes' size and
// CRC-32, so that the package written with them can be proved whole
// without inflating those parts again (OutputPackage.h).
#include "OutputPackage.h"

#include <QList>
#include <cstddef>

class TDeflateLevelScope
{
public:
    // Level: zlib's 1 (fastest) to 9 (smallest). WholeLevel: 0 (none), or
    // libdeflate's 1 to 12 for the raw streams begun in the scope.
    explicit TDeflateLevelScope(int Level, int WholeLevel = 0);
    ~TDeflateLevelScope();
    TDeflateLevelScope(const TDeflateLevelScope &) = delete;
    TDeflateLevelScope &operator=(const TDeflateLevelScope &) = delete;

    // The streams begun in this scope and compressed whole so far, in the
    // order they finished.
    const QList<TCompressedPart> &CompressedParts() const { return FParts; }

private:
    int FPrevious;
    int FPreviousWhole;
    QList<TCompressedPart> FParts;
    QList<TCompressedPart> *FPreviousParts;
    quint64 FPreviousSerial;
};

// The levels the report writers use, chosen by measuring time and size on
// the default report of 10,000 mails (bench/README.md, "the report
// writers" and "the Excel writer"): the workbook's level 2 deflates its
// text a third faster than 4 for a file a seventh larger; its parts whole
// at libdeflate's level 1 take under a quarter of the time of zlib's level
// 2 for a file 6 % smaller. The PDF's page streams (libdeflate's, whole)
// at level 1 take 40 % less time than at 3 for a file 4 % larger.
constexpr int PdfReportDeflateLevel = 1;
constexpr int WorkbookDeflateLevel = 2;
constexpr int WorkbookWholeDeflateLevel = 1;

// The most input a stream keeps to compress whole (the workbook of 10,000
// mails has a part of 43 MB): beyond it memory would grow with the report.
constexpr size_t WholeDeflateMaxInput = size_t(128) << 20;
