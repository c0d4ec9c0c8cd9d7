#include "model/MailFileState.h"

#include "FileNameBytes.h"
#include "FileReadStop.h"

#include <QCoreApplication>
#include <QThread>

#include <openssl/evp.h>

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads up to n bytes at offset at, as many as there are.
qsizetype ReadFully(int fd, char *to, qsizetype n, qint64 at)
{
    qsizetype got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, to + got, size_t(n - got), off_t(at + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return got > 0 ? got : -1;
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

bool OnWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The digests of the files proven lately, each with the identity, size and
// times it was proven under: a state taken again of a file that still has
// them (a mail shown again) takes its digest without reading the file.
// Times that every write moves (the change time no tool sets back) mean
// the same bytes, as they do for one state.
template <typename TTimes>
struct TKnownProof
{
    quint64 Device = 0, Inode = 0;
    TTimes Times;
    QByteArray Digest;
};

template <typename TTimes>
std::deque<TKnownProof<TTimes>> &KnownProofs(std::unique_lock<std::mutex> &Lock)
{
    static std::mutex mutex;
    static std::deque<TKnownProof<TTimes>> known;
    Lock = std::unique_lock<std::mutex>(mutex);
    return known;
}

// As many files as a user shows in a while; a digest is a few bytes.
constexpr size_t KnownProofsKept = 256;

} // namespace

TMailFileState::TTimes TMailFileState::TimesOf(const struct stat &St)
{
    TTimes t;
    t.Size = qint64(St.st_size);
    t.ModifiedSecs = qint64(St.st_mtim.tv_sec);
    t.ModifiedNSecs = qint64(St.st_mtim.tv_nsec);
    t.ChangedSecs = qint64(St.st_ctim.tv_sec);
    t.ChangedNSecs = qint64(St.st_ctim.tv_nsec);
    return t;
}

QByteArray TMailFileState::Digest(int Fd, qint64 Bytes, const std::function<bool()> &Stopped)
{
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    QByteArray piece(qsizetype(qMin<qint64>(Bytes, qint64(1) << 20)), Qt::Uninitialized);
    for (qint64 at = 0; at < Bytes;) {
        if (FileReadsStopped() || (Stopped && Stopped()))
            return {};
        const qsizetype n = ReadFully(Fd, piece.data(), qsizetype(qMin<qint64>(piece.size(), Bytes - at)), at);
        if (n <= 0 || EVP_DigestUpdate(ctx.get(), piece.constData(), size_t(n)) != 1)
            return {};
        at += n;
    }
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(digest.data()), &length) != 1)
        return {};
    digest.resize(int(length));
    return digest;
}

QString MailFileChangeText(const QString &Path, const char *What)
{
    return QStringLiteral("The mail file \"%1\" was %2 since it was shown")
        .arg(DisplayFileName(Path), QLatin1String(What));
}

std::shared_ptr<TMailFileState> TMailFileState::Take(const QString &Path, int Fd)
{
    if (Fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const int own = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    std::shared_ptr<TMailFileState> state(new TMailFileState());
    state->FPath = Path;
    state->FFd = own;
    state->FDevice = quint64(st.st_dev);
    state->FInode = quint64(st.st_ino);
    state->FSize = qint64(st.st_size);
    state->FTaken = TimesOf(st);
    state->FHead.resize(qMin<qint64>(HeadBytes, state->FSize));
    const qsizetype got = ReadFully(own, state->FHead.data(), state->FHead.size(), 0);
    state->FHead.resize(qMax<qsizetype>(0, got));
    std::unique_lock<std::mutex> lock;
    for (const auto &known : KnownProofs<TTimes>(lock)) {
        if (known.Device == state->FDevice && known.Inode == state->FInode && known.Times == state->FTaken) {
            state->FDigest = known.Digest;
            state->FKept = true;
            break;
        }
    }
    return state;
}

void TMailFileState::Keep(const QByteArray &Digest, const TTimes &Times) const
{
    {
        std::lock_guard<std::mutex> lock(FProving);
        if (FDigest.isEmpty())
            FDigest = Digest;
        FKept = true;
    }
    std::unique_lock<std::mutex> lock;
    auto &known = KnownProofs<TTimes>(lock);
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (it->Device == FDevice && it->Inode == FInode) {
            known.erase(it);
            break;
        }
    }
    known.push_back({FDevice, FInode, Times, Digest});
    if (known.size() > KnownProofsKept)
        known.pop_front();
}

void TMailFileState::ProveRead(qint64 At, const char *Data, qsizetype N) const
{
    if (!FProveAsRead || FKept)
        return;
    std::lock_guard<std::mutex> lock(FHashing);
    if (FHashGivenUp || FHashedBytes >= FSize || N <= 0)
        return;
    if (At > FHashedBytes) {
        // Bytes skipped: this read proves nothing.
        FHashGivenUp = true;
        FHashed.reset();
        return;
    }
    const qint64 skip = FHashedBytes - At;
    if (skip >= N)
        return;
    if (!FHashed) {
        FHashed.reset(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        if (!FHashed || EVP_DigestInit_ex(FHashed.get(), EVP_sha256(), nullptr) != 1) {
            FHashGivenUp = true;
            FHashed.reset();
            return;
        }
    }
    const qint64 n = qMin<qint64>(N - skip, FSize - FHashedBytes);
    if (EVP_DigestUpdate(FHashed.get(), Data + skip, size_t(n)) != 1) {
        FHashGivenUp = true;
        FHashed.reset();
        return;
    }
    FHashedBytes += n;
    if (FHashedBytes < FSize)
        return;
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    const bool made =
        EVP_DigestFinal_ex(FHashed.get(), reinterpret_cast<unsigned char *>(digest.data()), &length) == 1;
    FHashed.reset();
    digest.resize(int(length));
    // The bytes hashed are the bytes taken only while the times are as
    // taken now that the last was read: every write since the state was
    // taken (before or between the reads) moved the change time.
    struct stat st {};
    if (made && ::fstat(FFd, &st) == 0 && TimesOf(st) == FTaken)
        Keep(digest, FTaken);
}

qint64 TMailFileState::ProvenUpTo() const
{
    if (!FProveAsRead || FKept)
        return -1;
    std::lock_guard<std::mutex> lock(FHashing);
    return FHashGivenUp || FHashedBytes >= FSize ? -1 : FHashedBytes;
}

std::shared_ptr<TMailFileState> TMailFileState::Take(const QString &Path)
{
    int fd;
    do
        fd = ::open(EncodeFileName(Path).constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    auto state = Take(Path, fd);
    ::close(fd);
    return state;
}

void TMailFileState::KeepProof(const std::function<bool()> &Stopped) const
{
    if (FKept)
        return;
    // The bytes as they are now are the bytes taken only while the times
    // (the change time above all, which every write moves) are as taken,
    // before and after they are read.
    const auto unchanged = [this] {
        struct stat st {};
        return ::fstat(FFd, &st) == 0 && TimesOf(st) == FTaken;
    };
    if (!unchanged())
        return;
    const QByteArray digest = Digest(FFd, FSize, Stopped);
    if (digest.isEmpty() || !unchanged())
        return;
    Keep(digest, FTaken);
}

bool TMailFileState::ProofKept() const
{
    return FKept;
}

bool TMailFileState::ChangeIsQuick() const
{
    if (FSize <= ProofBytes)
        return true;
    struct stat held {};
    if (::fstat(FFd, &held) != 0)
        return true;
    const TTimes times = TimesOf(held);
    if (times == FTaken)
        return true;
    std::lock_guard<std::mutex> lock(FProving);
    return FDigest.isEmpty() || (FProven && times == *FProven) || (FDisproven && times == *FDisproven);
}

TMailFileState::~TMailFileState()
{
    if (FFd >= 0)
        ::close(FFd);
}

QString TMailFileState::Change() const
{
    struct stat now {};
    struct stat held {};
    if (::stat(EncodeFileName(FPath).constData(), &now) != 0)
        return MailFileChangeText(FPath, "deleted");
    // Another file under the name: the one read may be gone or linked
    // elsewhere, but it is no longer the file the name stands for.
    if (quint64(now.st_dev) != FDevice || quint64(now.st_ino) != FInode)
        return MailFileChangeText(FPath, "replaced");
    if (::fstat(FFd, &held) != 0)
        return MailFileChangeText(FPath, "deleted");
    const TTimes times = TimesOf(held);
    if (times == FTaken)
        return QString();
    {
        std::lock_guard<std::mutex> lock(FProving);
        if (FProven && times == *FProven)
            return QString();
        if (FDisproven && times == *FDisproven)
            return MailFileChangeText(FPath, "changed");
    }
    // The same file, its times moved since: cut short when it is shorter
    // and what is left of its start is as it was; changed when its bytes
    // differ otherwise (written inside, at its start too, or anew: it is
    // still the file, not another one put in its place).
    QByteArray head(qMin<qint64>(FHead.size(), times.Size), Qt::Uninitialized);
    const qsizetype got = ReadFully(FFd, head.data(), head.size(), 0);
    const bool sameStart = got == head.size() && head == FHead.left(head.size());
    if (times.Size < FSize && sameStart)
        return MailFileChangeText(FPath, "cut short");
    if (!sameStart)
        return MailFileChangeText(FPath, "changed");
    // Touched (a backup or sync tool sets the times, a mode was changed):
    // the same bytes are the file shown. Proven only over the whole file,
    // and only while nothing wrote it meanwhile; a large file is not read
    // on the window's thread, which would freeze for as long.
    QByteArray proof;
    {
        std::lock_guard<std::mutex> lock(FProving);
        proof = FDigest;
    }
    if (times.Size == FSize && !proof.isEmpty() && (FSize <= ProofBytes || !OnWindowThread())) {
        const QByteArray now = Digest(FFd, FSize);
        struct stat after {};
        if (!now.isEmpty() && ::fstat(FFd, &after) == 0 && TimesOf(after) == times) {
            {
                std::lock_guard<std::mutex> lock(FProving);
                if (now == proof)
                    FProven = times;
                else
                    FDisproven = times;
            }
            if (now == proof) {
                // Shown again, the file touched is known to hold these bytes.
                Keep(proof, times);
                return QString();
            }
        }
    }
    return MailFileChangeText(FPath, "changed");
}

qsizetype TMailFileState::ReadAt(char *To, qsizetype N, qint64 At) const
{
    if (FileReadsStopped())
        return -1;
    return ReadFully(FFd, To, N, At);
}
