// GLib's headers come before Qt's: Qt's keyword macros clash with GLib's names.
#include <gsf/gsf.h>

#include "outlook/ExtSMMSG.h"

#include "text/CharsetConv.h"
#include "outlook/MailByteSource.h"
#include "model/MailFileState.h"
#include "mime/MimeMessage.h"
#include "outlook/OleDirectoryCheck.h"
#include "xFileUtil.h"

#include <QBuffer>

#include <QDateTime>
#include <QFile>
#include "FileNameBytes.h"
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

namespace {

// Limits that keep a damaged or hostile file from running away.
constexpr int kMaxChildren = 20000;
// Values of one multi-valued property kept at most; the rest are dropped.
constexpr qsizetype kMaxValues = 65536;

const char kPropStream[] = "__properties_version1.0";
const char kNameId[] = "__nameid_version1.0";

// Reads four bytes, which the caller makes sure are there: 03 00 FD 3F gives 0x3FFD0003. Going
// through unsigned char keeps a byte such as 0xFF from being sign-extended over the higher ones.
quint32 LE32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

void PutLE32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// Types whose value lies in the 8-byte field of an entry of the property stream. ptClsid is not
// one of them though its size is fixed: its 16 bytes do not fit there, so it has a stream of its
// own.
bool IsFixedType(quint16 type)
{
    switch (type) {
    case ptInt16: case ptInt32: case ptFloat: case ptDouble: case ptCurrency: case ptAppTime:
    case ptError: case ptBoolean: case ptInt64: case ptSysTime:
        return true;
    default:
        return false;
    }
}

// Eight upper-case digits, as the entry names are written: 0x1F gives "0000001F". The reader
// compares in lower case and converts this itself.
QByteArray Hex8(quint32 v)
{
    return QByteArray::number(v, 16).rightJustified(8, '0').toUpper();
}

// Takes over one reference and releases it at the end of the scope, also when a read throws.
template<class T>
struct TGObject
{
    T *P = nullptr;
    explicit TGObject(T *p = nullptr) : P(p) {}
    ~TGObject() { if (P) g_object_unref(P); }
    TGObject(const TGObject &) = delete;
    TGObject &operator=(const TGObject &) = delete;
};

// Where the storage being read lies: the compound file the values left
// where they lie keep open (none: every value is read into memory), and the
// names of the storages from the root down to it.
struct TReadPlace
{
    std::shared_ptr<const TCompoundFile> File;
    std::vector<QByteArray> Path;

    // The name is kept as the directory spells it, since OpenCompoundStream later looks it up with
    // libgsf.
    TReadPlace Below(const char *name) const
    {
        TReadPlace below{File, Path};
        below.Path.emplace_back(name);
        return below;
    }
};

[[noreturn]] void Unreadable(const char *name)
{
    throw EMsgStructureError(QStringLiteral("The stream \"%1\" of the MSG file cannot be read").arg(QString::fromUtf8(name)));
}

// A stream's bytes: every byte is read, or the item is refused with the
// reason (a value is never dropped without a word).
QByteArray ReadInput(GsfInput *input)
{
    const gsf_off_t size = gsf_input_size(input);
    const char *name = gsf_input_name(input) ? gsf_input_name(input) : "";
    if (size < 0)
        Unreadable(name);
    // Tested before the allocation, so a size claimed by a damaged directory cannot ask for more
    // memory than the bound.
    if (size > TMapiProperty::MaxHeldValueBytes)
        throw EMsgStructureError(QStringLiteral("The stream \"%1\" of the MSG file holds %2 bytes, more than the %3 MB "
                                                "a value of an item is read to")
                                     .arg(QString::fromUtf8(name))
                                     .arg(qint64(size))
                                     .arg(TMapiProperty::MaxHeldValueBytes >> 20));
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    // Either the read fills the whole uninitialised array or the item is refused. An empty stream
    // is not read at all: libgsf answers null for zero bytes, which would look like a failure.
    if (size > 0 && !gsf_input_read(input, size_t(size), reinterpret_cast<guint8 *>(data.data())))
        Unreadable(name);
    return data;
}

bool IsStorage(GsfInput *input)
{
    // libgsf's entries of a compound file are all GsfInfile objects; the number of children,
    // negative for a stream, tells them apart.
    return GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0;
}

// Bytes of one entry of the length stream of a variable-size multi-valued
// property: the length alone for strings, the length and a reserved word for
// binary values.
int LengthEntrySize(quint16 baseType)
{
    return baseType == ptString8 || baseType == ptUnicode ? 4 : 8;
}

// The stream Name of the storage, none when it has none.
std::optional<QByteArray> ReadChildStream(GsfInfile *dir, const char *name)
{
    // A null child has two meanings, no such entry or one that cannot be opened. The listing below
    // tells them apart: the first gives nullopt, the second throws.
    TGObject<GsfInput> child(gsf_infile_child_by_name(dir, name));
    if (!child.P) {
        // Listed, but its blocks cannot be read.
        for (int i = 0, n = gsf_infile_num_children(dir); i < n; ++i)
            if (const char *listed = gsf_infile_name_by_index(dir, i); listed && std::strcmp(listed, name) == 0)
                Unreadable(name);
        return std::nullopt;
    }
    // A storage of that name counts as no stream.
    if (IsStorage(child.P))
        return std::nullopt;
    return ReadInput(child.P);
}

// The value of a stream: an attachment's data (Data) is left where it lies
// when it is large and a file keeps it; any other value is read.
void ReadDataValue(TMapiProperty &prop, GsfInput *input, const TReadPlace &place, const char *name, bool data)
{
    const qint64 size = qint64(gsf_input_size(input));
    // A value of exactly LazyValueBytes is still read; one byte more and only its place is kept.
    // Without a file in the place nothing would keep the storage open, so even large data is read,
    // up to the bound of ReadInput.
    if (data && place.File && size > TMapiProperty::LazyValueBytes)
        prop.Source = std::make_shared<TCompoundStreamContent>(place.File, place.Below(name).Path, size);
    else
        prop.Data = ReadInput(input);
}

// Reads the property sets of one storage (a message, recipient or attachment)
// at Depth levels below the root.
bool ReadSet(GsfInfile *dir, TMapiPropertySet &set, int headerSize, int depth, TNamedPropertyStreams *named,
             const TReadPlace &place, bool attachment);

// The storage one level below Depth, or EMsgStructureError past the bound.
int Deeper(int depth)
{
    // The root is at depth 0 and a set may lie at MaxStorageDepth at most. The callers evaluate
    // this before they enter ReadSet, so the recursion ends here and not on the stack's limit.
    if (depth >= TExtSMMSGFile::MaxStorageDepth)
        throw EMsgStructureError(QStringLiteral("The MSG file nests its storages more than %1 levels deep")
                                     .arg(TExtSMMSGFile::MaxStorageDepth));
    return depth + 1;
}

// Two passes fill the set: the entries of the property stream give the fixed-size values, then the
// storage's children give the variable-size ones, the recipients, the attachments and the name
// map. A tag met twice keeps the later value, as Add replaces it.
void ReadProperties(GsfInfile *dir, TMapiPropertySet &set, int headerSize, int depth, TNamedPropertyStreams *named,
                    const TReadPlace &place, bool attachment)
{
    auto add = [&set](TMapiProperty prop) { set.Add(std::move(prop)); };
    // The fixed-size values, and the order of all properties, from the property stream.
    if (const auto stream = ReadChildStream(dir, kPropStream)) {
        // An entry is 16 bytes: tag, flags, value. One cut short at the end is left out: with a
        // header of 32 and a stream of 70 bytes, the entries at 32 and 48 are read and 64 is not.
        // A stream shorter than its header gives none.
        for (qsizetype pos = headerSize; pos + 16 <= stream->size(); pos += 16) {
            const char *e = stream->constData() + pos;
            TMapiProperty prop;
            prop.Tag = LE32(e);
            // The variable-size ones are read from their own streams below.
            if (IsFixedType(prop.Type())) {
                // All 8 bytes of the field are kept whatever the type's size, the same layout
                // SetInt32 and SetDate make.
                prop.Data = QByteArray(e + 8, 8);
                add(std::move(prop));
            }
        }
    }
    // A bound on the directory walk as a whole: 40000 entries, room for recipients and attachments
    // beyond the limit on either.
    const int n = std::min(gsf_infile_num_children(dir), kMaxChildren * 2);
    // The values of variable-size multi-valued properties are streams of
    // their own, found by name.
    QHash<QByteArray, int> childByName;
    // Keyed in lower case; of two names that differ in case only, the later index stays.
    for (int i = 0; i < n; ++i)
        if (const char *rawName = gsf_infile_name_by_index(dir, i))
            childByName.insert(QByteArray(rawName).toLower(), i);
    // A value stream that is missing, or is a storage, gives an empty value; one that is listed
    // but cannot be read refuses the item.
    auto readChild = [&](const QByteArray &lowerName) -> QByteArray {
        const int i = childByName.value(lowerName, -1);
        if (i < 0)
            return {};
        TGObject<GsfInput> child(gsf_infile_child_by_index(dir, i));
        if (!child.P)
            Unreadable(lowerName.constData());
        if (IsStorage(child.P))
            return {};
        return ReadInput(child.P);
    };
    int recipients = 0, attachments = 0;
    for (int i = 0; i < n; ++i) {
        const char *rawName = gsf_infile_name_by_index(dir, i);
        if (!rawName)
            continue;
        // Names in a compound file compare without regard to case.
        const QByteArray name = QByteArray(rawName).toLower();
        TGObject<GsfInput> child(gsf_infile_child_by_index(dir, i));
        if (!child.P) {
            // An entry whose blocks cannot be read (a storage always opens).
            Unreadable(rawName);
        }
        const bool storage = IsStorage(child.P);
        // The prefix is 12 characters and the tag 8 hex digits, 20 in all: "__substg1.0_0037001F"
        // gives 0x0037001F, id 0x0037 and type 0x001F. The value streams of a multi-valued
        // property have 9 more characters and so do not come in here.
        if (name.startsWith("__substg1.0_") && name.size() == 20) {
            bool ok = false;
            const quint32 tag = name.mid(12, 8).toUInt(&ok, 16);
            if (!ok)
                continue; // multi-valued parts ("-00000000") are not read
            TMapiProperty prop;
            // 0x3701 is the attachment's data property; in a message or a recipient the same id
            // gets no special treatment.
            prop.Tag = tag;
            // An attachment's data may be any size: it stays where it lies.
            const bool data = attachment && prop.Id() == 0x3701;
            if (prop.IsMultiValued()) {
                if (storage)
                    continue;
                const QByteArray stream = ReadInput(child.P);
                const int size = MapiValueSize(prop.BaseType());
                if (size > 0) {
                    // Fixed-size values one after the other in one stream.
                    const qsizetype count = std::min(stream.size() / size, kMaxValues);
                    for (qsizetype v = 0; v < count; ++v)
                        prop.Values.push_back(stream.mid(v * size, size));
                } else {
                    // A length stream, and one stream per value.
                    const qsizetype count = std::min(stream.size() / LengthEntrySize(prop.BaseType()), kMaxValues);
                    // A missing stream still adds an empty value, so the later ones keep their
                    // index.
                    for (qsizetype v = 0; v < count; ++v)
                        prop.Values.push_back(readChild(name + '-' + Hex8(quint32(v)).toLower()));
                }
            } else if (storage) {
                GsfInfile *sub = GSF_INFILE(child.P);
                // The kind of object is told by what its storage holds: a property stream makes it
                // an embedded message, otherwise a CONTENTS stream makes it an OLE object.
                TGObject<GsfInput> props(gsf_infile_child_by_name(sub, kPropStream));
                if (props.P) {
                    prop.Object = std::make_shared<TMapiPropertySet>();
                    prop.Object->CodePage = set.CodePage;
                    // 24 is the header size of an embedded message. No name map is passed down, so
                    // only the top level's map is read.
                    ReadSet(sub, *prop.Object, 24, Deeper(depth), nullptr, place.Below(rawName), false);
                } else if (TGObject<GsfInput> contents(gsf_infile_child_by_name(sub, "CONTENTS"));
                           contents.P && !IsStorage(contents.P)) {
                    // An OLE object: its "CONTENTS" stream is its data.
                    ReadDataValue(prop, contents.P, place.Below(rawName), "CONTENTS", data);
                    // Records that the value is the CONTENTS stream alone and not the storage
                    // around it.
                    prop.Unwrapped = true;
                } else if (data) {
                    // An object whose file is the storage itself: it is not
                    // handed out as empty.
                    set.Damage = QStringLiteral("The attachment's OLE object has no CONTENTS stream to save");
                }
            } else {
                ReadDataValue(prop, child.P, place, rawName, data);
            }
            // Also reached by an object without contents: the property is then in the set with no
            // data, and Damage says why.
            add(std::move(prop));
        } else if (storage && name.startsWith("__recip_version1.0_") && recipients < kMaxChildren) {
            auto sub = std::make_shared<TMapiPropertySet>();
            // Recipient and attachment storages have a header of 8 bytes. Their code page is
            // filled in by ReadSet of this set, once its own is known.
            ReadSet(GSF_INFILE(child.P), *sub, 8, Deeper(depth), nullptr, place.Below(rawName), false);
            set.Recipients.push_back(sub);
            ++recipients;
        } else if (storage && name.startsWith("__attach_version1.0_") && attachments < kMaxChildren) {
            auto sub = std::make_shared<TMapiPropertySet>();
            // The only call that passes true, so only the data directly in an attachment's storage
            // can be left in the file.
            ReadSet(GSF_INFILE(child.P), *sub, 8, Deeper(depth), nullptr, place.Below(rawName), true);
            set.Attachments.push_back(sub);
            ++attachments;
        } else if (storage && named && name == kNameId /* already lower case */) {
            GsfInfile *sub = GSF_INFILE(child.P);
            // A map without one of its streams is taken as having it empty; FindEntry and FindTag
            // then find nothing.
            named->Guids = ReadChildStream(sub, "__substg1.0_00020102").value_or(QByteArray());
            named->Entries = ReadChildStream(sub, "__substg1.0_00030102").value_or(QByteArray());
            named->Strings = ReadChildStream(sub, "__substg1.0_00040102").value_or(QByteArray());
        }
    }
}

// Reads the storage first and settles the code page afterwards. That order works because ptString8
// values are kept as bytes and decoded only when PropertyText is asked for them.
bool ReadSet(GsfInfile *dir, TMapiPropertySet &set, int headerSize, int depth, TNamedPropertyStreams *named,
             const TReadPlace &place, bool attachment)
{
    ReadProperties(dir, set, headerSize, depth, named, place, attachment);
    // Storage names carry the index; keep the recipients and attachments in it.
    // libgsf lists children sorted by name, and the names are fixed-width hex.
    if (const TMapiProperty *cp = set.Find(0x3FFD0003)) {
        const qint64 page = qint64(LE32(cp->Data.constData()));
        // A page without an iconv name is ignored, and the set keeps the page it came with: 0, or
        // the one of the set around it.
        if (!IconvNameOfCodePage(int(page)).isEmpty())
            set.CodePage = int(page);
    }
    // A page the attachment or recipient states itself wins over the message's.
    for (auto &a : set.Attachments)
        if (a->CodePage == 0)
            a->CodePage = set.CodePage;
    for (auto &r : set.Recipients)
        if (r->CodePage == 0)
            r->CodePage = set.CodePage;
    return true;
}

// Two bytes per UTF-16 unit in the machine's order, without a terminator: WriteSet accounts for
// that.
QByteArray Utf16Bytes(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// --- writing ---------------------------------------------------------------

// libgsf's output into a device of ours (a buffer, a temporary file, or a
// counter of the bytes); a write or seek the device refuses is remembered.
struct TDeviceOutput
{
    // First member, so that GsfOutput pointers can be cast to this type and back.
    GsfOutput Base;
    QIODevice *Device; // not owned
    // Once set it stays set; g_object_new starts it at zero. WriteItem looks at it at the end, as
    // the single writes are not tested.
    gboolean Failed;
};

struct TDeviceOutputClass
{
    GsfOutputClass Base;
};

gboolean DeviceOutputWrite(GsfOutput *output, size_t numBytes, const guint8 *data)
{
    auto *self = reinterpret_cast<TDeviceOutput *>(output);
    // A write that takes only part of the bytes counts as a failure too.
    if (self->Device->write(reinterpret_cast<const char *>(data), qint64(numBytes)) != qint64(numBytes))
        self->Failed = TRUE;
    return !self->Failed;
}

gboolean DeviceOutputSeek(GsfOutput *output, gsf_off_t offset, GSeekType whence)
{
    auto *self = reinterpret_cast<TDeviceOutput *>(output);
    // The device knows absolute positions only, so the offset is added to the output's current
    // position or its size: with G_SEEK_END, a size of 1024 and an offset of -512, the device goes
    // to 512.
    gsf_off_t pos = offset;
    if (whence == G_SEEK_CUR)
        pos += output->cur_offset;
    else if (whence == G_SEEK_END)
        pos += output->cur_size;
    if (pos < 0 || !self->Device->seek(qint64(pos)))
        self->Failed = TRUE;
    return !self->Failed;
}

gboolean DeviceOutputClose(GsfOutput *output)
{
    // Reports an earlier failure; the device itself stays open, as it belongs to the caller.
    return !reinterpret_cast<TDeviceOutput *>(output)->Failed;
}

void DeviceOutputClassInit(gpointer klass, gpointer)
{
    GsfOutputClass *output = GSF_OUTPUT_CLASS(klass);
    output->Write = DeviceOutputWrite;
    output->Seek = DeviceOutputSeek;
    output->Close = DeviceOutputClose;
}

GType DeviceOutputType()
{
    static const GType type =
        g_type_register_static_simple(GSF_OUTPUT_TYPE, "TarrowindDeviceOutput", sizeof(TDeviceOutputClass),
                                      DeviceOutputClassInit, sizeof(TDeviceOutput), nullptr, GTypeFlags(0));
    return type;
}

// Counts the bytes written at their offsets, keeping none.
class TCountingDevice : public QIODevice
{
public:
    TCountingDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    // A sequential device could not seek, and libgsf's writer goes back to places it has already
    // written.
    bool isSequential() const override { return false; }
    qint64 size() const override { return FEnd; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 n) override
    {
        // pos() is still the start of this write. The end only grows, so rewritten bytes are not
        // counted twice: 512 bytes at 0 and 1024 at 512 give 1536, and writing the first 512 again
        // leaves it at 1536.
        FEnd = std::max(FEnd, pos() + n);
        return n;
    }

private:
    qint64 FEnd = 0;
};

// How a set is written: its values (those left where they lie read in
// pieces), or only its size (those values written as zeros, not read).
struct TWriteMode
{
    bool CountOnly = false;
};

// A stream being written, closed and released however its writing ends.
struct TOpenOutput
{
    GsfOutput *P;
    explicit TOpenOutput(GsfOutput *p) : P(p) {}
    // An output must be closed before it is released, also when filling it threw.
    ~TOpenOutput()
    {
        if (P) {
            if (!gsf_output_is_closed(P))
                gsf_output_close(P);
            g_object_unref(P);
        }
    }
    TOpenOutput(const TOpenOutput &) = delete;
    TOpenOutput &operator=(const TOpenOutput &) = delete;
};

// Copies a value left where it lies into a stream, in pieces.
void WriteSource(GsfOutput *out, IPartContent &source, const TWriteMode &mode)
{
    const qint64 size = source.Size();
    // A piece is at least one byte and at most 1 MB. Its zeros are what a counting run writes,
    // since nothing is read into it then.
    QByteArray piece(qsizetype(std::min<qint64>(std::max<qint64>(size, 1), 1 << 20)), '\0');
    qint64 done = 0;
    std::unique_ptr<QIODevice> in;
    if (!mode.CountOnly)
        in = source.Open();
    while (done < size) {
        const qint64 want = std::min<qint64>(piece.size(), size - done);
        // Without a device to read, each round counts as complete, so the stream gets its full
        // length and the file's size comes out right.
        const qint64 n = in ? in->read(piece.data(), want) : want;
        // A source that ends before its stated size is an error, not a shorter stream: the entry
        // in the property stream already names the full size.
        if (n <= 0)
            throw EFileError(n < 0 ? in->errorString()
                                   : QStringLiteral("Only %1 of its %2 bytes could be read").arg(done).arg(size));
        gsf_output_write(out, size_t(n), reinterpret_cast<const guint8 *>(piece.constData()));
        done += n;
    }
}

// The entries of one storage, made in descending order of their names: libgsf
// keeps a storage's entries in a sorted list and finds a new one's place by
// walking the list from the front, so entries that come in descending order
// take one step each, not a walk past every entry made before.
class TStorageWriter
{
public:
    TStorageWriter(GsfOutfile *dir, const TWriteMode &mode) : FDir(dir), FMode(mode) {}

    // Only collects the entry; nothing reaches libgsf before Write().
    void Stream(QByteArray name, QByteArray data) { FEntries.push_back({std::move(name), std::move(data), {}, {}}); }
    // A value left where it lies, copied when it is written.
    void Stream(QByteArray name, std::shared_ptr<IPartContent> source)
    {
        FEntries.push_back({std::move(name), {}, std::move(source), {}});
    }
    // fill runs during Write(), so whatever it refers to must live until then.
    void Storage(QByteArray name, std::function<void(GsfOutfile *)> fill)
    {
        FEntries.push_back({std::move(name), {}, {}, std::move(fill)});
    }

    void Write()
    {
        // The pointers lead into FEntries, which no longer changes here. The keys are libgsf's
        // own, so the order agrees with that of its list; the shared_ptr frees them.
        std::vector<std::pair<std::shared_ptr<GsfMSOleSortingKey>, const TEntry *>> order;
        order.reserve(FEntries.size());
        for (const TEntry &e : FEntries)
            order.emplace_back(std::shared_ptr<GsfMSOleSortingKey>(gsf_msole_sorting_key_new(e.Name.constData()),
                                                                   gsf_msole_sorting_key_free),
                               &e);
        std::sort(order.begin(), order.end(), [](const auto &a, const auto &b) {
            return gsf_msole_sorting_key_cmp(a.first.get(), b.first.get()) > 0;
        });
        for (const auto &[key, e] : order) {
            // Closed at the end of each round, so an entry is complete before the next one is
            // made.
            TOpenOutput out(gsf_outfile_new_child(FDir, e->Name.constData(), e->Fill ? TRUE : FALSE));
            if (!out.P)
                continue;
            // The fill function writes its storage through a TStorageWriter of its own, so the
            // nesting of the sets is followed by recursion.
            if (e->Fill)
                e->Fill(GSF_OUTFILE(out.P));
            else if (e->Source)
                WriteSource(out.P, *e->Source, FMode);
            else if (!e->Data.isEmpty())
                gsf_output_write(out.P, size_t(e->Data.size()), reinterpret_cast<const guint8 *>(e->Data.constData()));
        }
    }

private:
    struct TEntry
    {
        QByteArray Name;
        QByteArray Data;
        std::shared_ptr<IPartContent> Source;
        std::function<void(GsfOutfile *)> Fill; // a storage's entries
    };
    GsfOutfile *FDir;
    // A reference: the mode must outlive the writer and the fill functions. WriteItem's callers
    // hold it for the whole call.
    const TWriteMode &FMode;
    std::vector<TEntry> FEntries;
};

// Entries of the storage a set is written to, its own ones only.
qsizetype StorageEntries(const TMapiPropertySet &set, bool named)
{
    // The 1 is the property stream. For two recipients, one attachment and the name map this
    // starts at 5; a ptUnicode property adds 1, an Int32 nothing, and a multi-valued string of
    // three values 4 (lengths and values), 10 in all.
    qsizetype n = 1 + qsizetype(set.Recipients.size() + set.Attachments.size()) + (named ? 1 : 0);
    for (const TMapiProperty &p : set.Props()) {
        if (p.IsMultiValued())
            n += 1 + (MapiValueSize(p.BaseType()) > 0 ? 0 : qsizetype(p.Values.size()));
        else if (!IsFixedType(p.Type()))
            ++n;
    }
    return n;
}

// Whether every storage of the set stays within what the reader reads back:
// libgsf's writer chains a storage's entries one after the other, and the
// reader refuses chains beyond the walk's depth.
bool FitsReadBack(const TMapiPropertySet &set, bool named)
{
    if (StorageEntries(set, named) >= TOleDirectoryCheck::MaxWalkDepth)
        return false;
    for (const auto &r : set.Recipients)
        if (!FitsReadBack(*r, false))
            return false;
    for (const auto &a : set.Attachments) {
        // Only the top level has a name map, so the sets below are counted without one.
        if (!FitsReadBack(*a, false))
            return false;
        for (const TMapiProperty &p : a->Props())
            if (p.Object && !FitsReadBack(*p.Object, false))
                return false;
    }
    return true;
}

// Builds the property stream while it collects the entries of the variable-size values, then
// writes everything at once. headerKind is the header's size in bytes: 32 for the top level, 24
// for an embedded message, 8 for a recipient or an attachment.
void WriteSet(GsfOutfile *dir, const TMapiPropertySet &set, int headerKind, const TNamedPropertyStreams *named,
              const TWriteMode &mode)
{
    TStorageWriter out(dir, mode);
    QByteArray props;
    if (headerKind == 32) {
        props.append(QByteArray(8, '\0'));
        // First the next free recipient and attachment numbers, then the counts. Both pairs are
        // equal because the storages are numbered from 0 without gaps: with 3 recipients the next
        // number is 3.
        PutLE32(props, quint32(set.Recipients.size()));
        PutLE32(props, quint32(set.Attachments.size()));
        PutLE32(props, quint32(set.Recipients.size()));
        PutLE32(props, quint32(set.Attachments.size()));
        props.append(QByteArray(8, '\0'));
    } else if (headerKind == 24) {
        props.append(QByteArray(8, '\0'));
        PutLE32(props, quint32(set.Recipients.size()));
        PutLE32(props, quint32(set.Attachments.size()));
        PutLE32(props, quint32(set.Recipients.size()));
        PutLE32(props, quint32(set.Attachments.size()));
    } else {
        props.append(QByteArray(8, '\0'));
    }
    for (const TMapiProperty &p : set.Props()) {
        PutLE32(props, p.Tag);
        PutLE32(props, 6); // readable and writable
        const QByteArray streamName = "__substg1.0_" + Hex8(p.Tag);
        if (p.IsMultiValued()) {
            const quint16 base = p.BaseType();
            const int size = MapiValueSize(base);
            QByteArray stream;
            if (size > 0) {
                // The values lie one after the other without lengths, so each must have exactly
                // the type's size: a 4-byte type cuts an 8-byte value and pads a 2-byte one with
                // zeros.
                for (const QByteArray &v : p.Values)
                    stream += v.left(size) + QByteArray(size - std::min<qsizetype>(v.size(), size), '\0');
            } else {
                const int terminator = base == ptUnicode ? 2 : base == ptString8 ? 1 : 0;
                for (size_t v = 0; v < p.Values.size(); ++v) {
                    QByteArray value = p.Values[v];
                    // The strings of a multi-valued property carry their terminator in the stream,
                    // and the length counts it: "Hi" as ptUnicode becomes 6 bytes. One that is
                    // there already is not doubled.
                    if (terminator && !value.endsWith(QByteArray(terminator, '\0')))
                        value.append(QByteArray(terminator, '\0'));
                    PutLE32(stream, quint32(value.size()));
                    // The reserved word after the length of a binary value; the reader divides by
                    // the same entry size to count the values.
                    if (LengthEntrySize(base) == 8)
                        PutLE32(stream, 0);
                    out.Stream(streamName + '-' + Hex8(quint32(v)), value);
                }
            }
            // For a multi-valued property the entry gives the size of this stream, not that of the
            // values in their own streams.
            PutLE32(props, quint32(stream.size()));
            PutLE32(props, 0);
            out.Stream(streamName, stream);
        } else if (IsFixedType(p.Type())) {
            // Cut or filled to 8 bytes, so that every entry stays 16 long; one odd entry would
            // shift all those after it.
            QByteArray v = p.Data.left(8);
            v.append(QByteArray(8 - v.size(), '\0'));
            props.append(v);
        } else if (p.Type() == ptObject) {
            // An object has no length of its own here, so the field is filled with ones.
            PutLE32(props, 0xFFFFFFFF);
            PutLE32(props, 0);
            // p belongs to the set and not to the loop, so the reference still holds when
            // out.Write() runs below.
            out.Storage(streamName, [&p, &mode](GsfOutfile *sub) {
                if (p.Object) {
                    WriteSet(sub, *p.Object, 24, nullptr, mode);
                } else {
                    // A storage with CONTENTS and no property stream is what ReadProperties takes
                    // for an OLE object, so the data comes back the same way.
                    TStorageWriter contents(sub, mode);
                    if (p.Source)
                        contents.Stream("CONTENTS", p.Source);
                    else
                        contents.Stream("CONTENTS", p.Data);
                    contents.Write();
                }
            });
        } else {
            const int terminator = p.Type() == ptUnicode ? 2 : p.Type() == ptString8 ? 1 : 0;
            // The length counts a terminator that is not added to the stream: the text "Hi" set
            // through SetString is 4 bytes in the stream and 6 in the entry.
            PutLE32(props, quint32(p.ValueSize() + terminator));
            PutLE32(props, 0);
            if (p.Source)
                out.Stream(streamName, p.Source);
            else
                out.Stream(streamName, p.Data);
        }
    }
    // Added after the loop, when the stream has an entry for each property. TStorageWriter puts it
    // in its sorted place.
    out.Stream(kPropStream, props);
    for (size_t i = 0; i < set.Recipients.size(); ++i)
        out.Storage("__recip_version1.0_#" + Hex8(quint32(i)),
                    [r = set.Recipients[i].get(), &mode](GsfOutfile *sub) { WriteSet(sub, *r, 8, nullptr, mode); });
    for (size_t i = 0; i < set.Attachments.size(); ++i)
        out.Storage("__attach_version1.0_#" + Hex8(quint32(i)),
                    [a = set.Attachments[i].get(), &mode](GsfOutfile *sub) { WriteSet(sub, *a, 8, nullptr, mode); });
    if (named) {
        out.Storage(kNameId, [named, &mode](GsfOutfile *sub) {
            TStorageWriter map(sub, mode);
            map.Stream("__substg1.0_00020102", named->Guids);
            map.Stream("__substg1.0_00030102", named->Entries);
            map.Stream("__substg1.0_00040102", named->Strings);
            map.Write();
        });
    }
    out.Write();
}

} // namespace

void InitializeMsgLibrary()
{
    static std::once_flag once;
    // A second thread waits here until the first has finished, so no caller uses libgsf half set
    // up.
    std::call_once(once, [] {
        InitializeMimeLibrary(); // GLib's types, shared with GMime
        gsf_init();
    });
}

// --- property look-up -------------------------------------------------------

void TMapiPropertySet::Add(TMapiProperty prop)
{
    // A tag that is there already gets its new value in the old place, so the order and both
    // indexes stay right.
    if (const auto it = FByTag.constFind(prop.Tag); it != FByTag.cend()) {
        FProps[size_t(*it)] = std::move(prop);
        return;
    }
    const qsizetype at = qsizetype(FProps.size());
    FByTag.insert(prop.Tag, at);
    // The first property with an id keeps it: if 0x0037001E was added before 0x0037001F, a search
    // of any type finds the former.
    if (!FById.contains(prop.Id()))
        FById.insert(prop.Id(), at);
    // The indexes hold positions, so they survive the vector's growth. A pointer from Find does
    // not: it must not be used after a later Add.
    FProps.push_back(std::move(prop));
}

void TMapiPropertySet::Reserve(qsizetype more)
{
    // Makes room only; a negative number counts as none.
    const qsizetype total = qsizetype(FProps.size()) + std::max<qsizetype>(more, 0);
    FProps.reserve(size_t(total));
    FByTag.reserve(total);
}

const TMapiProperty *TMapiPropertySet::Find(quint32 tag, bool anyType, bool withSub) const
{
    // With anyType only the upper 16 bits of the tag count. The set's own properties come first,
    // before those of any set below.
    const qsizetype at = anyType ? FById.value(quint16(tag >> 16), -1) : FByTag.value(tag, -1);
    if (at >= 0)
        return &FProps[size_t(at)];
    if (!withSub)
        return nullptr;
    // Depth first, and the first hit ends the search: the recipients, then each attachment with
    // its embedded objects and its recipients.
    for (const auto &r : Recipients)
        if (const TMapiProperty *p = r->Find(tag, anyType, true))
            return p;
    for (const auto &a : Attachments) {
        // Searched without its sub-sets, because the two loops that follow go through them.
        if (const TMapiProperty *p = a->Find(tag, anyType, false))
            return p;
        for (const TMapiProperty &ap : a->Props())
            if (ap.Object)
                if (const TMapiProperty *p = ap.Object->Find(tag, anyType, true))
                    return p;
        for (const auto &r : a->Recipients)
            if (const TMapiProperty *p = r->Find(tag, anyType, true))
                return p;
    }
    return nullptr;
}

// The size of one value in a multi-valued stream; 0 means variable size, which makes reader and
// writer use a length stream and one stream per value.
int MapiValueSize(quint16 type)
{
    switch (type) {
    case ptInt16: case ptBoolean: return 2;
    case ptInt32: case ptFloat: case ptError: return 4;
    case ptDouble: case ptCurrency: case ptAppTime: case ptInt64: case ptSysTime: return 8;
    case ptClsid: return 16;
    default: return 0;
    }
}

QStringList TMapiPropertySet::PropertyTexts(const TMapiProperty &p) const
{
    if (!p.IsMultiValued())
        return {PropertyText(p)};
    QStringList texts;
    for (const QByteArray &v : p.Values) {
        TMapiProperty one;
        // Each value becomes a single-valued property of the base type, so PropertyText converts
        // it by the usual rules.
        one.Tag = p.Tag & ~quint32(ptMultiValued);
        one.Data = v;
        // Values of a multi-valued property are stored in their own size; the zeros bring them to
        // the 8 bytes of a fixed value, so an Int16 gets six.
        if (const int size = MapiValueSize(p.BaseType()); size > 0 && size < 8)
            one.Data.append(QByteArray(8 - size, '\0'));
        texts.append(PropertyText(one));
    }
    return texts;
}

QString TMapiPropertySet::PropertyText(const TMapiProperty &p) const
{
    // PropertyTexts comes back here with single values only, so the two call each other one level
    // deep.
    if (p.IsMultiValued())
        return PropertyTexts(p).join(QStringLiteral("; "));
    switch (p.Type()) {
    case ptUnicode: {
        // An odd last byte is dropped by the division. Only zeros at the end are removed, as
        // terminators; one inside the text stays.
        QString s = QString::fromUtf16(reinterpret_cast<const char16_t *>(p.Data.constData()), p.Data.size() / 2);
        while (s.endsWith(QChar(0)))
            s.chop(1);
        return s;
    }
    case ptString8: {
        QByteArray b = p.Data;
        while (b.endsWith('\0'))
            b.chop(1);
        // Without a known code page the bytes are read in the ANSI charset.
        return CodePage > 0 ? DecodeCodePageLenient(b, CodePage) : AnsiToString(b);
    }
    case ptInt16:
        // Put together unsigned and only then made signed: the bytes FE FF give 0xFFFE, shown as
        // -2.
        return QString::number(qint16(quint16(quint8(p.Data[0])) | quint16(quint8(p.Data[1])) << 8));
    case ptInt32:
    case ptError:
        // Error codes are signed as well: 0x80004005 reads as "-2147467259".
        return QString::number(qint32(LE32(p.Data.constData())));
    case ptBoolean:
        return p.Data.at(0) ? QStringLiteral("1") : QStringLiteral("0");
    case ptInt64:
        return QString::number(qint64(quint64(LE32(p.Data.constData())) | quint64(LE32(p.Data.constData() + 4)) << 32));
    case ptBinary:
        return AnsiToString(p.Data);
    default:
        // Dates, floating-point numbers, currency and class ids have no text here; GetDate reads a
        // date.
        return QString();
    }
}

QString TMapiPropertySet::GetString(quint32 tag, bool anyType, bool withSub) const
{
    const TMapiProperty *p = Find(tag, anyType, withSub);
    return p ? PropertyText(*p) : QString();
}

QStringList TMapiPropertySet::GetStrings(quint32 tag, bool anyType, bool withSub) const
{
    const TMapiProperty *p = Find(tag, anyType, withSub);
    return p ? PropertyTexts(*p) : QStringList();
}

QByteArray TMapiPropertySet::GetBytes(quint32 tag, bool anyType, bool withSub) const
{
    const TMapiProperty *p = Find(tag, anyType, withSub);
    return p ? p->Value() : QByteArray();
}

QByteArray TMapiProperty::Value() const
{
    // Nothing is kept: each call for a value left in the file opens and reads it again, within the
    // bound for values held in memory.
    return Source ? ReadWholeContent(*Source, MaxHeldValueBytes) : Data;
}

std::optional<qint64> TMapiPropertySet::GetInteger(quint32 tag, bool anyType, bool withSub) const
{
    const TMapiProperty *p = Find(tag, anyType, withSub);
    if (!p)
        return std::nullopt;
    // Numbers and texts both go through PropertyText and are parsed as decimal: " 42 " in a text
    // gives 42, "42a" or an empty text nothing. Other types give nothing rather than 0.
    switch (p->Type()) {
    case ptInt16: case ptInt32: case ptError: case ptBoolean: case ptInt64: {
        bool ok = false;
        const qint64 v = PropertyText(*p).toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    case ptString8: case ptUnicode: {
        bool ok = false;
        const qint64 v = PropertyText(*p).trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(v) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

TDateTime FileTimeToDateTime(quint64 fileTime)
{
    // 0 stands for no date, as do the largest signed value and those above it.
    if (fileTime == 0 || fileTime >= 0x7FFFFFFFFFFFFFFFULL)
        return 0;
    // 100-ns ticks since 1601-01-01 UTC.
    const qint64 msecs = qint64(fileTime / 10000) - 11644473600000LL;
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
    if (!utc.isValid())
        return 0;
    const QDateTime local = utc.toLocalTime();
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
    // The local clock reading is labelled as UTC, so that every day between the two has 24 hours
    // and a change to summer time does not shift the fraction.
    const QDateTime asUtc(local.date(), local.time(), QTimeZone::utc());
    return double(base.msecsTo(asUtc)) / 86400000.0;
}

quint64 DateTimeToFileTime(TDateTime value)
{
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), QTimeZone::utc());
    // Rounded, not cut: a time of day is seldom exact as a fraction of a day, and cutting could
    // lose a millisecond.
    const QDateTime asUtc = base.addMSecs(qint64(std::llround(value * 86400000.0)));
    // The same clock reading, now taken as local time; toMSecsSinceEpoch applies the zone's offset
    // for that date.
    const QDateTime local(asUtc.date(), asUtc.time());
    const qint64 msecs = local.toMSecsSinceEpoch();
    return quint64(msecs + 11644473600000LL) * 10000;
}

TDateTime TMapiPropertySet::GetDate(quint32 tag, bool anyType, bool withSub) const
{
    const TMapiProperty *p = Find(tag, anyType, withSub);
    // A missing property, another type or a short value gives 0, the same as no date.
    if (!p || p->Type() != ptSysTime || p->Data.size() < 8)
        return 0;
    return FileTimeToDateTime(quint64(LE32(p->Data.constData())) | quint64(LE32(p->Data.constData() + 4)) << 32);
}

// The bytes are taken as stored, with no conversion, and replace a value of the same tag.
void TMapiPropertySet::Set(quint32 tag, const QByteArray &data)
{
    TMapiProperty p;
    p.Tag = tag;
    p.Data = data;
    Add(std::move(p));
}

void TMapiPropertySet::SetValues(quint32 tag, std::vector<QByteArray> values)
{
    TMapiProperty p;
    // The flag is added here, so the tag may come with or without it; Find needs it with the flag.
    p.Tag = tag | ptMultiValued;
    p.Values = std::move(values);
    Add(std::move(p));
}

void TMapiPropertySet::SetString(quint32 tag, const QString &text)
{
    switch (tag & 0xFFFF) {
    case ptUnicode: Set(tag, Utf16Bytes(text)); break;
    case ptString8: Set(tag, StringToAnsi(text)); break;
    // For any other type, such as binary, the text goes in as UTF-8.
    default: Set(tag, text.toUtf8()); break;
    }
}

void TMapiPropertySet::SetInt32(quint32 tag, qint32 value)
{
    QByteArray b;
    PutLE32(b, quint32(value));
    // Fills the 8-byte field of a fixed value.
    b.append(QByteArray(4, '\0'));
    Set(tag, b);
}

void TMapiPropertySet::SetDate(quint32 tag, TDateTime value)
{
    const quint64 ft = DateTimeToFileTime(value);
    QByteArray b;
    // The low half first, as GetDate reads it.
    PutLE32(b, quint32(ft & 0xFFFFFFFF));
    PutLE32(b, quint32(ft >> 32));
    Set(tag, b);
}

void TMapiPropertySet::Clear()
{
    FProps.clear();
    // Both indexes go together with the properties; a position left in them would lead past the
    // end of the empty list.
    FByTag.clear();
    FById.clear();
    Recipients.clear();
    Attachments.clear();
    CodePage = 0;
    Damage.clear();
    Named.reset();
}

// --- the MSG file -----------------------------------------------------------

void TExtSMMSGFile::Clear()
{
    // A new set instead of an emptied one: whoever still holds the old Root keeps its content.
    Root = std::make_shared<TMapiPropertySet>();
    Named = TNamedPropertyStreams{};
}

namespace {

bool LoadSet(_GsfInfile *storage, TMapiPropertySet &root, TNamedPropertyStreams &named, const TReadPlace &place)
{
    if (!storage)
        return false;
    TGObject<GsfInput> props(gsf_infile_child_by_name(storage, kPropStream));
    // Without a property stream the storage is no item: false, not an error.
    if (!props.P)
        return false;
    // A storage of an embedded message has the shorter header; the top level
    // is the only one with the named-property map.
    TGObject<GsfInput> nameid(gsf_infile_child_by_name(storage, kNameId));
    ReadSet(storage, root, nameid.P ? 32 : 24, 0, &named, place, false);
    return true;
}

} // namespace

// No file is named in the place, so every value is read into memory and nothing refers to the
// storage afterwards. No lock is taken here; that is left to the caller.
bool TExtSMMSGFile::LoadFromStorage(_GsfInfile *storage)
{
    Clear();
    try {
        return LoadSet(storage, *Root, Named, TReadPlace{});
    } catch (...) {
        Clear();
        throw;
    }
}

bool TExtSMMSGFile::LoadFromCompound(const std::shared_ptr<const TCompoundFile> &file)
{
    Clear();
    // A file that was refused throws with its reason, while one that could not be opened for
    // another cause only gives false.
    if (!file->Refusal().isEmpty())
        throw EMsgStructureError(file->Refusal());
    if (!file->IsOpen())
        return false;
    try {
        // Held for the whole load and not recursive, so nothing below LoadSet may open a value
        // left in the file: that takes the same lock.
        std::lock_guard<std::mutex> lock(file->Lock());
        return LoadSet(file->Root(), *Root, Named, TReadPlace{file, {}});
    } catch (...) {
        // The lock is gone by now. What was read so far is dropped, so a failed load leaves an
        // empty item.
        Clear();
        throw;
    }
}

bool TExtSMMSGFile::LoadFromBytes(const QByteArray &data)
{
    // Held by shared_ptr, since large attachments may keep the file and its bytes alive after this
    // call.
    return LoadFromCompound(std::make_shared<TCompoundFile>(data));
}

bool TExtSMMSGFile::LoadFromFile(const QString &fileName)
{
    const auto state = TMailFileState::Take(fileName);
    if (!state) {
        Clear();
        return false;
    }
    return LoadFromCompound(std::make_shared<TCompoundFile>(TMailByteSource::OfFile(state)));
}

std::optional<quint32> TExtSMMSGFile::FindEntry(quint32 tag) const
{
    const quint32 id = tag >> 16;
    // Named properties have ids from 0x8000 on, and the rest is the index into the entries of 8
    // bytes: the tag 0x8003001F has index 3, at byte 24. The first four bytes are answered.
    if (id < 0x8000)
        return std::nullopt;
    const int index = int(id - 0x8000);
    if (index >= EntryCount())
        return std::nullopt;
    return LE32(Named.Entries.constData() + index * 8);
}

quint32 TExtSMMSGFile::FindTag(quint32 entryId) const
{
    // The way back from FindEntry; the first match wins. Index 0x7FFF gives id 0xFFFF, the last
    // that fits into 16 bits. The tag comes with type ptUnicode, so for a property of another type
    // look it up by id; 0 means not found.
    for (int i = 0; i < EntryCount() && i < 0x8000; ++i)
        if (LE32(Named.Entries.constData() + i * 8) == entryId)
            return (quint32(0x8000 + i) << 16) | ptUnicode;
    return 0;
}

namespace {

// Writes the set as an MSG file into Out: false when the set cannot be
// written, EFileError when a value cannot be read or Out refuses bytes.
bool WriteItem(const TMapiPropertySet &set, const TNamedPropertyStreams &named, QIODevice &out, const TWriteMode &mode)
{
    // Decided before anything is written, so the device is untouched when the answer is false.
    if (!FitsReadBack(set, true))
        return false;
    InitializeMsgLibrary();
    auto *sink = reinterpret_cast<TDeviceOutput *>(g_object_new(DeviceOutputType(), nullptr));
    // Set before libgsf gets the sink, as every write and seek goes straight to the device.
    sink->Device = &out;
    GsfOutfile *root = gsf_outfile_msole_new(GSF_OUTPUT(sink));
    bool failed = false;
    try {
        WriteSet(root, set, 32, &named, mode);
    } catch (...) {
        // The output is closed and both references are released before the error goes on; what the
        // device holds by then is not a complete file.
        gsf_output_close(GSF_OUTPUT(root));
        g_object_unref(root);
        g_object_unref(sink);
        throw;
    }
    failed = !gsf_output_close(GSF_OUTPUT(root)); // closes the sink too
    // Read before the sink is released. This is where a refused write comes to light, as
    // WriteSource and TStorageWriter do not test theirs.
    failed = failed || sink->Failed;
    g_object_unref(root);
    g_object_unref(sink);
    if (failed)
        throw EFileError(out.errorString().isEmpty() ? QStringLiteral("The item cannot be written") : out.errorString());
    return true;
}

} // namespace

bool CanWriteMsgFile(const TMapiPropertySet &set)
{
    // The same test as WriteItem makes, with the name map counted, so the two agree.
    return FitsReadBack(set, true);
}

// The device must be open for writing and able to seek; offsets count from its start.
bool WriteMsgFile(const TMapiPropertySet &set, const TNamedPropertyStreams &named, QIODevice &out)
{
    return WriteItem(set, named, out, TWriteMode{});
}

QByteArray WriteMsgFile(const TMapiPropertySet &set, const TNamedPropertyStreams &named)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // An empty array means the set has too many entries; a value that cannot be read throws
    // instead.
    if (!WriteItem(set, named, buffer, TWriteMode{}))
        return {};
    return buffer.data();
}

qint64 MsgFileSize(const TMapiPropertySet &set, const TNamedPropertyStreams &named)
{
    TCountingDevice counter;
    // The full writing code runs, so libgsf's own tables and padding are counted too, while values
    // left in a file are not read. -1 when the set cannot be written.
    if (!WriteItem(set, named, counter, TWriteMode{true}))
        return -1;
    return counter.size();
}

bool IsCompoundFile(const QByteArray &data)
{
    // The signature is compared first, so data without it does not get as far as the directory
    // check.
    return data.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")) && TCompoundFile(data).IsOpen();
}

std::optional<QByteArray> ReadCompoundStream(const QByteArray &data, const char *name)
{
    const TCompoundFile file(data);
    if (!file.IsOpen())
        return std::nullopt;
    // Declared after the file, so it is released before the file and its mutex are destroyed.
    std::lock_guard<std::mutex> lock(file.Lock());
    try {
        return ReadChildStream(file.Root(), name);
    } catch (const EMsgStructureError &) {
        return std::nullopt; // not a stream of an object to read
    }
}
