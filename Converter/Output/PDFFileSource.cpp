/*
 * Serves qpdf the bytes of a file by position through a pool of open handles shared by all
 * sources. Position and size live in the source itself, so the pool may close a handle between two
 * reads and open it again without losing anything. The constructor opens the file once to report a
 * failure early and to note its size. One mutex guards the pool; the position of a source has no
 * lock of its own.
 */
#include "PDFFileSource.h"
#include "FileNameBytes.h"

#include <QFile>
#include <QMutex>
#include <cstring>
#include <list>
#include <stdexcept>
#include <unordered_map>

namespace {

// The open files of all sources, the most recently read first.
struct TOpenFiles
{
    QMutex Lock;
    std::list<const TPDFFileSource *> Order;
    std::unordered_map<const TPDFFileSource *, std::pair<std::unique_ptr<QFile>, std::list<const TPDFFileSource *>::iterator>>
        Files;

    // Lock must be held, here and in Open. An unknown source is ignored: the pool may have dropped
    // its file before the destructor calls this.
    void Close(const TPDFFileSource *Source)
    {
        const auto found = Files.find(Source);
        if (found == Files.end())
            return;
        Order.erase(found->second.second);
        Files.erase(found);
    }

    // The source's file, open and first in line; none when it cannot be
    // opened.
    QFile *Open(const TPDFFileSource *Source, const QString &FileName)
    {
        const auto found = Files.find(Source);
        if (found != Files.end()) {
            // Splicing moves the list node without invalidating the iterator kept in Files.
            Order.splice(Order.begin(), Order, found->second.second);
            return found->second.first.get();
        }
        // Room is made before opening: with 48 files open, the one at the back of Order is closed
        // first.
        while (int(Files.size()) >= TPDFFileSource::MaxOpenFiles && !Order.empty())
            Close(Order.back());
        auto file = std::make_unique<QFile>(FileName);
        if (!file->open(QIODevice::ReadOnly))
            return nullptr;
        Order.push_front(Source);
        QFile *result = file.get();
        Files.emplace(Source, std::make_pair(std::move(file), Order.begin()));
        return result;
    }
};

TOpenFiles &OpenFiles()
{
    static TOpenFiles files;
    return files;
}

} // namespace

TPDFFileSource::TPDFFileSource(const QString &FileName)
    : FName(EncodeFileName(FileName).toStdString()), FFileName(FileName)
{
    TOpenFiles &files = OpenFiles();
    QMutexLocker locker(&files.Lock);
    QFile *file = files.Open(this, FFileName);
    // Open records nothing when it fails, so this throw, after which no destructor runs, leaves no
    // dangling key in the pool.
    if (!file)
        throw std::runtime_error("cannot open " + FName);
    FSize = file->size();
}

TPDFFileSource::~TPDFFileSource()
{
    TOpenFiles &files = OpenFiles();
    QMutexLocker locker(&files.Lock);
    files.Close(this);
}

void TPDFFileSource::seek(qpdf_offset_t offset, int whence)
{
    qpdf_offset_t base = 0;
    if (whence == SEEK_CUR)
        base = FPosition;
    else if (whence == SEEK_END)
        base = FSize;
    if (base + offset < 0)
        throw std::runtime_error(FName + ": seek before the start of the file");
    FPosition = base + offset;
}

size_t TPDFFileSource::read(char *buffer, size_t length)
{
    last_offset = FPosition;
    TOpenFiles &files = OpenFiles();
    QMutexLocker locker(&files.Lock);
    QFile *file = files.Open(this, FFileName);
    if (!file)
        throw std::runtime_error("cannot open " + FName);
    if (FPosition >= FSize)
        return 0;
    // The handle may have been reopened since the last read and stand at 0, so the position is set
    // each time.
    if (!file->seek(FPosition))
        throw std::runtime_error(FName + ": cannot seek");
    const qint64 got = file->read(buffer, qint64(length));
    if (got < 0)
        throw std::runtime_error(FName + ": cannot read");
    FPosition += got;
    return size_t(got);
}

void TPDFFileSource::unreadCh(char)
{
    if (FPosition > 0)
        --FPosition;
}

// Returns the offset of the first line break and leaves the position after the whole run of
// breaks. From 0 in "ab\r\n\ncd" it returns 2 and stops at 5; with no break left it returns the
// position reached.
qpdf_offset_t TPDFFileSource::findAndSkipNextEOL()
{
    char buffer[8192];
    while (true) {
        const qpdf_offset_t start = tell();
        const size_t got = read(buffer, sizeof buffer);
        if (got == 0)
            return tell();
        const char *cr = static_cast<const char *>(memchr(buffer, '\r', got));
        const char *lf = static_cast<const char *>(memchr(buffer, '\n', got));
        const char *eol = cr && lf ? std::min(cr, lf) : cr ? cr : lf;
        if (!eol)
            continue;
        const qpdf_offset_t result = start + (eol - buffer);
        // Past the end of line and any further line breaks.
        seek(result + 1, SEEK_SET);
        char ch = 0;
        while (read(&ch, 1) == 1) {
            if (ch != '\r' && ch != '\n') {
                unreadCh(ch);
                break;
            }
        }
        return result;
    }
}
