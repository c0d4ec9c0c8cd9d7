#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running the
# program need. Safe to run again: apt-get skips what is already installed.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # toolchain and build
  build-essential cmake ninja-build ccache pkg-config git
  lld  # links the large test programs faster than the default linker
  clang libclang-rt-14-dev libfuzzer-14-dev
  # tests
  libgtest-dev libgmock-dev googletest xvfb xauth
  openbox  # the end-to-end tests run the program under a window manager too, as on a desktop
  gettext  # msgfmt compiles the translation catalogs of the tests
  openssl  # throw-away certificates and keys for the HTTPS and S/MIME tests
  # the outside programs the tests start (tests/support/OutsideTools.h names
  # each with its package): pdfsig, pdfinfo, pdffonts and pdftotext read PDF
  # outputs back; every output kind is opened in its standard tool: qpdf
  # --check, tiffinfo, identify (JPEG), unzip -t
  poppler-utils qpdf libtiff-tools imagemagick unzip
  zip  # archives as Linux users make them (links kept by "zip -y"); the archive benchmark packs its mails with it
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-svg-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-pdf-dev
  qt6-declarative-dev  # the HTML views' software renderer where OpenGL is emulated
  qt6-qpa-plugins qt6-image-formats-plugins libgl-dev libxkbcommon-dev
  libxcb1-dev  # whether a compositing manager runs (shadows of borderless windows)
  libcups2-dev  # the state reasons of printers in the print settings
  fonts-dejavu-core
  fonts-noto-color-emoji  # the emoji pictures of rendered HTML pages
  # the families the program asks for by name, in their metric-compatible
  # free forms: Arial, Times New Roman and Courier New (the PDF report, mail
  # pages) as Liberation, Calibri (the Excel report, the message header) as
  # Carlito
  fonts-liberation2 fonts-crosextra-carlito
  fonts-droid-fallback  # the Japanese and Chinese glyphs of the PDF report, a fallback font
  # mail, archives, crypto, network, text
  libgmime-3.0-dev libgsf-1-dev libssl-dev libcurl4-openssl-dev libicu-dev
  libsqlite3-dev libarchive-dev libpcre2-dev zlib1g-dev libbz2-dev
  libuchardet-dev  # the charset of text that declares none
  # documents and images
  libqpdf-dev libpodofo-dev libxlsxwriter-dev libfontconfig-dev libtiff-dev libopenjp2-7-dev
  libdeflate-dev  # whole-buffer deflate of the workbook's parts
  libjpeg-dev libpng-dev
  libexif-dev  # EXIF orientation of pictures
  # RTF to DOCX and DOC: LibreOffice run headless (soffice --convert-to)
  libreoffice-writer-nogui
  # previews of spreadsheets and presentations: converted to PDF the same way
  libreoffice-calc-nogui libreoffice-impress-nogui
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
