// GLib's headers come before Qt's: Qt's keyword macros clash with GLib's names.
#include <gsf/gsf.h>
#include <gsf/gsf-input-impl.h>

#include "outlook/CompoundFile.h"

#include "outlook/ExtSMMSG.h"
#include "outlook/MailByteSource.h"
#include "outlook/OleDirectoryCheck.h"
#include "xFileUtil.h"

namespace {

// --- libgsf's input over a byte source ------------------------------------

// A GsfInput that reads a TMailByteSource at its offsets (the source reads
// the file where it lies); libgsf asks for a header or a block at a time,
// and for a stream's piece at once where its blocks follow each other.
struct TSourceInput
{
    // The parent instance comes first, so that one pointer serves as GsfInput and as TSourceInput
    // in the casts below.
    GsfInput Base;
    // A pointer to a shared_ptr: GObject hands out zeroed memory and runs no C++ constructor or
    // destructor for a member.
    std::shared_ptr<const TMailByteSource> *Source; // owned
    guint8 *Buffer; // what a read without a buffer of the caller's answers
    size_t BufferSize;
};

struct TSourceInputClass
{
    GsfInputClass Base;
};

// Set when the class is initialised; SourceInputFinalize needs it to chain up.
GObjectClass *SourceInputParent = nullptr;
GsfInput *NewSourceInput(std::shared_ptr<const TMailByteSource> source);

void SourceInputFinalize(GObject *object)
{
    auto *self = reinterpret_cast<TSourceInput *>(object);
    delete self->Source;
    self->Source = nullptr;
    g_free(self->Buffer);
    self->Buffer = nullptr;
    SourceInputParent->finalize(object);
}

// Answers the bytes at the input's cur_offset, or null when they cannot all be read. The offset is
// not moved here: gsf_input_read does that after a successful read.
const guint8 *SourceInputRead(GsfInput *input, size_t numBytes, guint8 *buffer)
{
    auto *self = reinterpret_cast<TSourceInput *>(input);
    if (!buffer) {
        // The buffer only grows, and its old bytes are not kept: a pointer answered from it holds
        // until the next read without a buffer. When the allocation fails its size becomes 0, so a
        // later read tries again.
        if (self->BufferSize < numBytes) {
            g_free(self->Buffer);
            self->Buffer = static_cast<guint8 *>(g_try_malloc(numBytes));
            self->BufferSize = self->Buffer ? numBytes : 0;
            if (!self->Buffer)
                return nullptr;
        }
        buffer = self->Buffer;
    }
    if (!ReadExactly(**self->Source, reinterpret_cast<char *>(buffer), qsizetype(numBytes), input->cur_offset))
        return nullptr;
    return buffer;
}

gboolean SourceInputSeek(GsfInput *, gsf_off_t, GSeekType)
{
    // FALSE is success for a libgsf seek.
    return FALSE; // every read says where it reads
}

// The copy shares the byte source but has a buffer and a position of its own.
GsfInput *SourceInputDup(GsfInput *input, GError **)
{
    return NewSourceInput(*reinterpret_cast<TSourceInput *>(input)->Source);
}

void SourceInputClassInit(gpointer klass, gpointer)
{
    SourceInputParent = static_cast<GObjectClass *>(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->finalize = SourceInputFinalize;
    GsfInputClass *input = GSF_INPUT_CLASS(klass);
    input->Read = SourceInputRead;
    input->Seek = SourceInputSeek;
    input->Dup = SourceInputDup;
}

GType SourceInputType()
{
    // A type name can be registered once only; the static makes the first call do it, also between
    // threads.
    static const GType type =
        g_type_register_static_simple(GSF_INPUT_TYPE, "TarrowindSourceInput", sizeof(TSourceInputClass),
                                      SourceInputClassInit, sizeof(TSourceInput), nullptr, GTypeFlags(0));
    return type;
}

GsfInput *NewSourceInput(std::shared_ptr<const TMailByteSource> source)
{
    auto *self = reinterpret_cast<TSourceInput *>(g_object_new(SourceInputType(), nullptr));
    self->Source = new std::shared_ptr<const TMailByteSource>(std::move(source));
    // gsf_input_read refuses a read past this size, so it is set before the input is handed out.
    gsf_input_set_size(GSF_INPUT(self), gsf_off_t((*self->Source)->Size()));
    return GSF_INPUT(self);
}

// --- a stream as a device -------------------------------------------------

class TCompoundStreamDevice : public QIODevice
{
public:
    // Takes over the caller's reference to the input; the destructor gives it back.
    TCompoundStreamDevice(std::shared_ptr<const TCompoundFile> file, GsfInput *input)
        : FFile(std::move(file)), FInput(input), FSize(qint64(gsf_input_size(input)))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~TCompoundStreamDevice() override
    {
        // The lock ends with this body, before the member FFile is released, so the mutex is not
        // destroyed while it is held.
        std::lock_guard<std::mutex> lock(FFile->Lock());
        g_object_unref(FInput);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // With 5000 bytes and a position of 4096, a request for 4096 bytes is cut to 904; at the
        // end it becomes 0.
        const qint64 n = qMin(maxSize, FSize - pos());
        if (n <= 0)
            return 0;
        std::lock_guard<std::mutex> lock(FFile->Lock());
        // The device's own position counts, so each read seeks first. gsf_input_seek answers TRUE
        // on failure, gsf_input_read null.
        if (gsf_input_seek(FInput, gsf_off_t(pos()), G_SEEK_SET)
            || !gsf_input_read(FInput, size_t(n), reinterpret_cast<guint8 *>(data))) {
            // The blocks the stream's chain names are not there (any more).
            setErrorString(FFile->Source()->FailureReason());
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<const TCompoundFile> FFile;
    GsfInput *FInput;
    qint64 FSize;
};

} // namespace

TCompoundFile::TCompoundFile(std::shared_ptr<const TMailByteSource> source) : FSource(std::move(source))
{
    const TOleDirectoryCheck check = TOleDirectoryCheck::Run(*FSource);
    if (check.Result != TOleDirectoryCheck::Ok) {
        FRefusal = check.Refusal();
        return;
    }
    InitializeMsgLibrary();
    FInput = NewSourceInput(FSource);
    // FFile stays null when libgsf does not accept the file; IsOpen then says no, and the input is
    // still released by the destructor.
    FFile = gsf_infile_msole_new(FInput, nullptr);
}

TCompoundFile::TCompoundFile(const QByteArray &data) : TCompoundFile(TMailByteSource::OfBytes(data)) {}

TCompoundFile::~TCompoundFile()
{
    if (FFile)
        g_object_unref(FFile);
    if (FInput)
        g_object_unref(FInput);
}

// Walks one name at a time from the root. The lock is held for the whole walk; the device's
// constructor takes none, as the mutex is not recursive.
std::unique_ptr<QIODevice> OpenCompoundStream(const std::shared_ptr<const TCompoundFile> &File,
                                              const std::vector<QByteArray> &Path)
{
    const auto missing = [&Path] {
        return EFileError(QStringLiteral("The stream \"%1\" of the compound file cannot be read")
                              .arg(QString::fromUtf8(Path.empty() ? QByteArray() : Path.back())));
    };
    if (!File->IsOpen() || Path.empty())
        throw missing();
    std::lock_guard<std::mutex> lock(File->Lock());
    GsfInfile *dir = File->Root();
    // The loop releases each directory it leaves; this extra reference keeps the file's own one on
    // its root.
    g_object_ref(dir);
    GsfInput *input = nullptr;
    for (size_t i = 0; i < Path.size(); ++i) {
        input = gsf_infile_child_by_name(dir, Path[i].constData());
        g_object_unref(dir);
        dir = nullptr;
        if (!input)
            throw missing();
        const bool storage = GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0;
        // Every name but the last must be a storage, the last a stream: with two names, i = 0
        // needs a storage and i = 1 a stream.
        if (storage != (i + 1 < Path.size())) {
            g_object_unref(input);
            throw missing();
        }
        if (storage) {
            // The reference moves from input to dir, and the next round releases it.
            dir = GSF_INFILE(input);
            input = nullptr;
        }
    }
    return std::make_unique<TCompoundStreamDevice>(File, input);
}
