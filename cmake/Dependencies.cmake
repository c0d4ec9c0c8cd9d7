# Every outside library the program uses, found once here so that the layers
# only name the imported targets.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Concurrent Svg PrintSupport)
find_package(Qt6 6.4 QUIET OPTIONAL_COMPONENTS WebEngineWidgets Pdf PdfWidgets)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
# The charset of 8-bit text that declares none: uchardet tells the
# single-byte code pages apart by their languages' letter statistics.
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
# The PDF layer and the previews: QtPdf renders, QtPrintSupport prints, qpdf
# and PoDoFo change files.
find_package(Qt6 6.4 REQUIRED COMPONENTS Pdf PrintSupport)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(PODOFO REQUIRED IMPORTED_TARGET libpodofo)
# The fonts that PDF pages of our own are drawn with.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(GSF REQUIRED IMPORTED_TARGET libgsf-1)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
# Regular expressions that users write, run with our own limits (QString is
# UTF-16, hence the 16-bit library).
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-16)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
# Whole-buffer deflate: the workbook's parts compressed in one call each;
# its CRC-32 in place of zlib's.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# Picture details: TIFF pages and settings, EXIF orientation.
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(EXIF REQUIRED IMPORTED_TARGET libexif)
