// Feeds arbitrary bytes to the routines of file names as bytes: decoding
// and encoding must give back exactly the bytes; shown names and case
// folding must keep the raw bytes apart; a name that the disk can hold is
// made in a private folder and must be listed, read and removed by those
// bytes. The same input read as UTF-16 text (any units, lone surrogates
// too) must encode without harm.
#include "FileNameBytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

void Check(bool ok, const char *what, const QByteArray &bytes)
{
    if (ok)
        return;
    std::fprintf(stderr, "%s fails for the name %s\n", what, bytes.toHex(' ').constData());
    std::abort();
}

bool HasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString name = DecodeFileName(bytes);
    Check(EncodeFileName(name) == bytes, "decoding and encoding back", bytes);
    Check(!HasLoneSurrogate(DisplayFileName(name)), "the shown name", bytes);
    const QString folded = FoldFileNameCase(name);
    Check(HasRawNameBytes(folded) == HasRawNameBytes(name), "case folding", bytes);
    (void)DecodeFileName(EncodeFileName(folded));

    // Any UTF-16 text.
    const QString units = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    const QByteArray encoded = EncodeFileName(units);
    Check(EncodeFileName(DecodeFileName(encoded)) == encoded, "encoding any text", bytes);

    // On disk, when the bytes are one name the disk can hold.
    if (bytes.isEmpty() || bytes.size() > 255 || bytes.contains('/') || bytes.contains('\0') || bytes == "."
        || bytes == "..")
        return 0;
    static QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray native = folder + '/' + bytes;
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 0;
    const bool written = ::write(fd, "mail", 4) == 4;
    ::close(fd);
    const QString path = DecodeFileName(folder) + u'/' + name;
    Check(written && IsFilePath(path) && FileStatusOf(path).Size == 4, "the status of the file", bytes);
    {
        TFolderReader reader(DecodeFileName(folder));
        QString entry;
        bool found = false;
        while (reader.Next(entry))
            found = found || (entry == name && reader.NameBytes() == bytes);
        Check(found, "listing the folder", bytes);
    }
    {
        QString error;
        auto file = OpenFileForReading(path, &error);
        Check(file && file->readAll() == "mail", "reading the file", bytes);
    }
    Check(RemoveFilePath(path) == 0 && !PathExists(path), "removing the file", bytes);
    return 0;
}
