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
// It works by giving the executable its own zlib entry points for starting
// a deflate stream (deflateInit_, deflateInit2_), which the shared libraries
// then bind to; they hand on to zlib's with the scope's level. Every program
// linking this layer exports them (see the layer's CMakeLists.txt).
class TDeflateLevelScope
{
public:
    // Level: 1 (fastest) to 9 (smallest).
    explicit TDeflateLevelScope(int Level);
    ~TDeflateLevelScope();
    TDeflateLevelScope(const TDeflateLevelScope &) = delete;
    TDeflateLevelScope &operator=(const TDeflateLevelScope &) = delete;

private:
    int FPrevious;
};

// The levels the report writers use, chosen by measuring time and size on
// the default report of 10,000 mails (bench/README.md, "the report
// writers" and "the Excel writer"): the workbook's level 2 deflates its
// text a third faster than 4 for a file a seventh larger.
constexpr int PdfReportDeflateLevel = 3;
constexpr int WorkbookDeflateLevel = 2;
