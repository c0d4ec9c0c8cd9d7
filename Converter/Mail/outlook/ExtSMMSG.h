#pragma once
// MAPI property sets of an Outlook item, read from and written to MSG
// compound files over libgsf: the message's own properties, one set per
// recipient and per attachment, embedded messages as sub-sets, and the
// named-property map. The TNEF reader fills the same sets.
#include "outlook/CompoundFile.h"
#include "Exceptions.h"
#include "model/MailMsgIntf.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

struct _GsfInfile;
struct _GsfInput;

// Property types.
enum : quint16 {
    ptInt16 = 0x0002, ptInt32 = 0x0003, ptFloat = 0x0004, ptDouble = 0x0005, ptCurrency = 0x0006,
    ptAppTime = 0x0007, ptError = 0x000A, ptBoolean = 0x000B, ptObject = 0x000D, ptInt64 = 0x0014,
    ptString8 = 0x001E, ptUnicode = 0x001F, ptSysTime = 0x0040, ptClsid = 0x0048, ptBinary = 0x0102,
    ptMultiValued = 0x1000, // flag: the property holds a list of values of the base type
};

// Bytes of one value of a fixed-size type (0 for the variable-size ones).
int MapiValueSize(quint16 type);

class TMapiPropertySet;

struct TMapiProperty
{
    quint32 Tag = 0;
    QByteArray Data;                          // raw value: 8 bytes for fixed types
    // A value left where it lies in the file it was read from (an
    // attachment's data above LazyValueBytes), read anew, in pieces, each
    // time it is asked for; Data is then empty.
    std::shared_ptr<IPartContent> Source;
    std::shared_ptr<TMapiPropertySet> Object; // an embedded message (type 0x000D)
    // The value is already the "CONTENTS" stream of an OLE object's storage
    // (an MSG file stores the object as a storage): nothing to unwrap.
    bool Unwrapped = false;
    // The values of a multi-valued property, each as raw bytes of the base
    // type (fixed-size ones at their own size, strings with their terminator).
    std::vector<QByteArray> Values;
    quint16 Id() const { return quint16(Tag >> 16); }
    quint16 Type() const { return quint16(Tag & 0xFFFF); }
    bool IsMultiValued() const { return Tag & ptMultiValued; }
    quint16 BaseType() const { return quint16(Tag & 0xFFFF & ~ptMultiValued); }
    // Bytes of the value, also of one left where it lies.
    qint64 ValueSize() const { return Source ? Source->Size() : Data.size(); }
    // The value whole: Data, or the value read from where it lies (EFileError
    // when it cannot be read, or holds more than MaxHeldValueBytes).
    QByteArray Value() const;

    // Attachment data above this size is left where it lies.
    static constexpr qint64 LazyValueBytes = qint64(1) << 20;
    // Any other value is read into memory up to this size; a larger one is
    // no value a mail item holds, and the item is refused with the reason
    // (EMsgStructureError) rather than read without it.
    static constexpr qint64 MaxHeldValueBytes = qint64(256) << 20;
};

// The streams of the named-property map, kept as read so that an embedded
// message saved on its own carries them too.
struct TNamedPropertyStreams
{
    QByteArray Guids;   // __substg1.0_00020102
    QByteArray Entries; // __substg1.0_00030102: 8-byte entries
    QByteArray Strings; // __substg1.0_00040102
};

class TMapiPropertySet
{
public:
    std::vector<std::shared_ptr<TMapiPropertySet>> Recipients;
    std::vector<std::shared_ptr<TMapiPropertySet>> Attachments;
    // Code page of the 8-bit strings, 0 = the system's 8-bit code page.
    int CodePage = 0;
    // Why the set is not whole (a TNEF stream that ends inside an
    // attachment's attributes); empty when it is. A TNEF stream's own set
    // tells so when the stream ends inside one of its attributes.
    QString Damage;
    // The named-property map of an embedded message that names its
    // properties itself (one of a TNEF stream): its named ids refer to this
    // map, not to its item's. None when they are its item's.
    std::shared_ptr<const TNamedPropertyStreams> Named;

    // The properties in the order they were first added.
    const std::vector<TMapiProperty> &Props() const { return FProps; }
    // Adds a property, or replaces the one of the same tag in its place.
    void Add(TMapiProperty prop);
    // Makes room for that many more properties.
    void Reserve(qsizetype more);

    // Any type: only the property id is compared (the first property of
    // that id counts). With sub-objects: when the set itself has no match,
    // its recipients, attachments and embedded messages in order, depth
    // first. Look-ups in the set itself take constant time, whatever its size.
    const TMapiProperty *Find(quint32 tag, bool anyType = false, bool withSub = false) const;
    // The value as text (strings by their type, numbers in decimal), "" when
    // missing; the values of a multi-valued property joined by "; ".
    QString GetString(quint32 tag, bool anyType = false, bool withSub = false) const;
    // Each value as text: the values of a multi-valued property, else the one
    // value; empty when missing.
    QStringList GetStrings(quint32 tag, bool anyType = false, bool withSub = false) const;
    // The value's bytes; a value left where it lies is read whole (EFileError
    // when it cannot be).
    QByteArray GetBytes(quint32 tag, bool anyType = false, bool withSub = false) const;
    std::optional<qint64> GetInteger(quint32 tag, bool anyType = false, bool withSub = false) const;
    // A date-time property as TDateTime in local time, 0 when missing.
    TDateTime GetDate(quint32 tag, bool anyType = false, bool withSub = false) const;

    void Set(quint32 tag, const QByteArray &data);
    void SetString(quint32 tag, const QString &text); // by the tag's type
    void SetInt32(quint32 tag, qint32 value);
    void SetDate(quint32 tag, TDateTime value);       // value in local time
    void SetValues(quint32 tag, std::vector<QByteArray> values); // a multi-valued property
    void Clear();

    // Text of a property by its type.
    QString PropertyText(const TMapiProperty &prop) const;
    QStringList PropertyTexts(const TMapiProperty &prop) const;

private:
    std::vector<TMapiProperty> FProps;
    QHash<quint32, qsizetype> FByTag; // tag -> position
    QHash<quint16, qsizetype> FById;  // id -> position of the first property of that id
};

// An MSG compound file whose structure goes beyond what can be read safely
// (entries nested too deeply, too many in one storage): reported instead of
// read, so that such a file fails with a reason rather than bringing the
// reader down.
class EMsgStructureError : public Exception
{
public:
    using Exception::Exception;
};

// The property value of a FILETIME as TDateTime (local time), 0 for none.
TDateTime FileTimeToDateTime(quint64 fileTime);
quint64 DateTimeToFileTime(TDateTime value);

// The MSG file of an item: its property sets, loaded from a compound file.
// Attachment data above TMapiProperty::LazyValueBytes is left where it lies
// in the file (the property's Source keeps the file open).
class TExtSMMSGFile
{
public:
    std::shared_ptr<TMapiPropertySet> Root = std::make_shared<TMapiPropertySet>();
    TNamedPropertyStreams Named;

    // False, leaving the item empty, when the data is not an MSG compound
    // file; EMsgStructureError for one nested beyond the reader's bounds
    // (storages MaxStorageDepth deep, or a directory libgsf cannot walk
    // safely: see TOleDirectoryCheck), for a value larger than
    // TMapiProperty::MaxHeldValueBytes, or a stream that cannot be read.
    bool LoadFromFile(const QString &fileName);
    bool LoadFromBytes(const QByteArray &data);
    bool LoadFromCompound(const std::shared_ptr<const TCompoundFile> &file);
    // Every value read into memory (a storage no TCompoundFile holds).
    bool LoadFromStorage(_GsfInfile *storage);

    // Storages below the root that are read at the most: a recipient, an
    // attachment and an embedded message each go one level down.
    static constexpr int MaxStorageDepth = 64;
    void Clear();

    int EntryCount() const { return int(Named.Entries.size() / 8); }
    // The numeric name of a named property tag (id 0x8000 and above), or none.
    std::optional<quint32> FindEntry(quint32 tag) const;
    // The tag (of type 0x001F) of the named property whose numeric name is
    // EntryID, 0 when none.
    quint32 FindTag(quint32 entryId) const;
};

// Writes a property set as an MSG compound file (recipients, attachments and
// embedded messages included); the named-property streams go with it. A set
// with a storage of more entries than the reader would read back
// (TOleDirectoryCheck) is not written: the result is empty.
QByteArray WriteMsgFile(const TMapiPropertySet &set, const TNamedPropertyStreams &named);
// Whether the set can be written as an MSG file (see WriteMsgFile).
bool CanWriteMsgFile(const TMapiPropertySet &set);
// The same into a device, values left where they lie copied in pieces, so
// that an item of any size is written without being held: false when the
// set cannot be written (CanWriteMsgFile), EFileError when a value cannot be
// read or the device refuses bytes. The device must be able to seek.
bool WriteMsgFile(const TMapiPropertySet &set, const TNamedPropertyStreams &named, QIODevice &out);
// Bytes of the MSG file WriteMsgFile would write, without reading the values
// left where they lie; -1 when the set cannot be written.
qint64 MsgFileSize(const TMapiPropertySet &set, const TNamedPropertyStreams &named);

// Whether the bytes are an OLE compound file that libgsf can open.
bool IsCompoundFile(const QByteArray &data);
// The stream Name of an OLE compound file, or none.
std::optional<QByteArray> ReadCompoundStream(const QByteArray &data, const char *name);

// Initialises GLib's type system for libgsf and GMime once per process.
void InitializeMsgLibrary();
