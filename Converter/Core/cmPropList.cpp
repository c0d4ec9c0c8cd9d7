/*
 * Carries the properties of a QObject to and from a store of named texts, finding them through
 * Qt's meta-object. SavePropList turns the listed properties into text with PropertyToText, and
 * LoadPropList hands stored text to PropertyFromText; a property that refers to an object is
 * walked in a sub-key of its own. The store is either a tree in memory or a key of the settings.
 * The lists that steer the walk are built once per class and shared through process-wide caches.
 * LeaveKey undoes the last successful EnterKey, so the walk calls it only after EnterKey has
 * returned true.
 */
#include "cmPropList.h"
#include "XMLImpl.h"
#include <QLocale>
#include <QMetaEnum>
#include <QVariant>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// In-memory store

struct TMemPropertyStore::TNode
{
    // A list rather than a hash, so that ValueNames can report the order of first writing; lookups
    // are linear.
    QList<std::pair<QString, QString>> Values;
    // Each node is allocated on its own, so its address stays the same when this list grows. FPath
    // holds such raw addresses.
    QList<std::pair<QString, std::shared_ptr<TNode>>> Keys;

    qsizetype FindValue(const QString &name) const
    {
        for (qsizetype i = 0; i < Values.size(); ++i)
            if (Values[i].first.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    TNode *FindKey(const QString &name) const
    {
        for (const auto &k : Keys)
            if (k.first.compare(name, Qt::CaseInsensitive) == 0)
                return k.second.get();
        return nullptr;
    }
};

TMemPropertyStore::TMemPropertyStore() : FRoot(std::make_unique<TNode>())
{
    // The root is the bottom of the path and is never popped, so FPath.back() is valid in every
    // method.
    FPath.push_back(FRoot.get());
}

// Defined here because deleting FRoot needs the complete TNode, which the header only declares.
TMemPropertyStore::~TMemPropertyStore() = default;

QString TMemPropertyStore::ReadValue(const QString &Name)
{
    const TNode *node = FPath.back();
    const qsizetype i = node->FindValue(Name);
    // A missing value gives an empty text, which PropertyFromText takes as "leave the property
    // alone".
    return i < 0 ? QString() : node->Values[i].second;
}

void TMemPropertyStore::WriteValue(const QString &Name, const QString &Value)
{
    TNode *node = FPath.back();
    const qsizetype i = node->FindValue(Name);
    // Writing an existing name again keeps its position and its first spelling; only the text is
    // replaced.
    if (i < 0)
        node->Values.append({Name, Value});
    else
        node->Values[i].second = Value;
}

bool TMemPropertyStore::EnterKey(const QString &Name, bool CanCreate)
{
    TNode *node = FPath.back();
    TNode *sub = node->FindKey(Name);
    if (!sub) {
        if (!CanCreate)
            return false;
        auto made = std::make_shared<TNode>();
        // The raw pointer is taken before ownership moves into Keys; the move does not relocate
        // the node.
        sub = made.get();
        node->Keys.append({Name, std::move(made)});
    }
    FPath.push_back(sub);
    return true;
}

void TMemPropertyStore::LeaveKey()
{
    if (FPath.size() > 1)
        FPath.pop_back();
}

void TMemPropertyStore::ClearKey()
{
    // The open key is the last entry of FPath, so no entry of the path points into the sub-keys
    // destroyed here.
    FPath.back()->Values.clear();
    FPath.back()->Keys.clear();
}

bool TMemPropertyStore::HasValue(const QString &Name) const
{
    return FPath.back()->FindValue(Name) >= 0;
}

QStringList TMemPropertyStore::ValueNames() const
{
    QStringList names;
    for (const auto &v : FPath.back()->Values)
        names << v.first;
    return names;
}

// ---------------------------------------------------------------------------
// Settings store

bool TXMLIniPropertyStore::EnterKey(const QString &Name, bool CanCreate)
{
    // The position is taken before OpenKey, so that a failed attempt can be undone and a
    // successful one can be left later.
    const TXMLIniBookmark before = FIni.GetBookmark();
    if (FIni.OpenKey(u'\\' + Name, CanCreate)) {
        FOpened.push_back(before);
        return true;
    }
    FIni.SetBookmark(before);
    return false;
}

TxmlNode *TXMLIniPropertyStore::KeyNode()
{
    return UnwrapXMLNode(FIni.GetKeyNode());
}

void TXMLIniPropertyStore::LeaveKey()
{
    if (FOpened.empty())
        return;
    // Bookmarks are restored last in, first out, which brings nested keys back in the reverse
    // order of their opening.
    FIni.SetBookmark(FOpened.back());
    FOpened.pop_back();
}

// ---------------------------------------------------------------------------
// Lists and their cache

void TPropertyHash::Add(const QString &ClassName, TPropListRef List)
{
    FHash.insert(ClassName.toLower(), std::move(List));
}

TPropListRef TPropertyHash::Get(const QString &ClassName) const
{
    // An unknown class gives a null reference, which JobPropList takes as the sign to build the
    // list.
    return FHash.value(ClassName.toLower());
}

TPropertyHash &PropertyHash()
{
    static TPropertyHash instance;
    return instance;
}

namespace {

// Both markers exist because an empty text means "no change" on loading. Without them a saved
// empty set or empty byte string could not replace a value that is not empty.
const QString kEmptySet = QStringLiteral("<empty>");
const QString kEmptyString8 = QStringLiteral("<#0>");

bool IsObjectProperty(const QMetaProperty &prop)
{
    return prop.metaType().flags().testFlag(QMetaType::PointerToQObject);
}

// The properties of QObject itself (objectName) are no options.
int FirstOwnProperty()
{
    // Property indexes count inherited properties first, so the count of QObject's own properties
    // is the index of the first one declared by a derived class.
    return QObject::staticMetaObject.propertyCount();
}

bool StartsWithNoCasePropList(const char *name, const char *prefix)
{
    // Only the name is lowered, so the prefix must be passed in lower case.
    return QByteArray(name).toLower().startsWith(QByteArray(prefix));
}

TPropListRef BuildList(const QMetaObject &meta, bool jobRules, const QString &ignoreProps)
{
    // Names are trimmed and lowered once here to match the lowered property name below: " Foo;BAR"
    // gives "foo" and "bar".
    QStringList ignored;
    if (jobRules)
        for (const QString &n : ignoreProps.split(u';', Qt::SkipEmptyParts))
            ignored << n.trimmed().toLower();
    auto list = std::make_shared<TPropList>();
    for (int i = FirstOwnProperty(); i < meta.propertyCount(); ++i) {
        const QMetaProperty prop = meta.property(i);
        if (!prop.isReadable() || !prop.isStored())
            continue;
        // A read-only object reference stays in the list because loading fills the object it
        // points to and never assigns the pointer.
        if (!prop.isWritable() && !IsObjectProperty(prop))
            continue;
        if (jobRules) {
            if (StartsWithNoCasePropList(prop.name(), "wizard") || StartsWithNoCasePropList(prop.name(), "cmd"))
                continue;
            if (ignored.contains(QString::fromLatin1(prop.name()).toLower()))
                continue;
        }
        list->Names.append(QByteArray(prop.name()));
    }
    return list;
}

QHash<const QMetaObject *, TPropListRef> &NestedCache()
{
    // Separate from PropertyHash because the same class can have a different list under the job
    // rules. The key is the address of the meta-object, not the class name.
    static QHash<const QMetaObject *, TPropListRef> cache;
    return cache;
}

// Enumeration and set values travel as int; a QVariant of an enumeration
// type converts to and from int.
bool ReadEnumValue(const QObject &obj, const QMetaProperty &prop, int &value)
{
    QVariant v = prop.read(&obj);
    if (!v.isValid())
        return false;
    // The bytes of the enumeration are copied straight out of the variant. raw starts at 0, so
    // bytes beyond the size of the type are defined, and the size test keeps the copy inside raw.
    if (v.metaType().flags().testFlag(QMetaType::IsEnumeration) && v.metaType().sizeOf() <= int(sizeof(qint64))) {
        qint64 raw = 0;
        std::memcpy(&raw, v.constData(), size_t(v.metaType().sizeOf()));
        if (v.metaType().sizeOf() < int(sizeof(qint64)))
            raw = qint32(raw);
        value = int(raw);
        return true;
    }
    bool ok = false;
    // On failure value may already be overwritten with 0, so callers must go by the result.
    value = v.toInt(&ok);
    return ok;
}

bool WriteEnumValue(QObject &obj, const QMetaProperty &prop, int value)
{
    // The variant is created with the property's exact type, so its buffer has the right size for
    // the copy and the write needs no conversion.
    QVariant v(prop.metaType());
    if (v.metaType().flags().testFlag(QMetaType::IsEnumeration) && v.metaType().sizeOf() <= int(sizeof(qint64))) {
        // Widening to 64 bits extends the sign, so a negative value stays correct in an 8-byte
        // enumeration.
        const qint64 raw = value;
        std::memcpy(v.data(), &raw, size_t(v.metaType().sizeOf()));
        return prop.write(&obj, v);
    }
    return prop.write(&obj, QVariant(value));
}

int EnumKeyValue(const QMetaEnum &en, const QString &key, bool &ok)
{
    const QString k = key.trimmed();
    for (int i = 0; i < en.keyCount(); ++i)
        if (k.compare(QLatin1String(en.key(i)), Qt::CaseInsensitive) == 0) {
            ok = true;
            return en.value(i);
        }
    // The returned 0 can also be a real member value, so only ok tells the two apart.
    ok = false;
    return 0;
}

bool IsSingleBit(int v)
{
    // v & (v - 1) clears the lowest set bit: 4 & 3 is 0, so 4 passes; 6 & 5 is 4, so 6 does not.
    return v != 0 && (v & (v - 1)) == 0;
}

QString SetToText(const QMetaEnum &en, int value)
{
    QStringList names;
    for (int i = 0; i < en.keyCount(); ++i) {
        const int bit = en.value(i);
        // Members that are zero or combine several bits are passed over. With A=1, B=2 and AB=3,
        // the value 3 becomes "A,B" and not "A,B,AB".
        if (IsSingleBit(bit) && (value & bit) == bit)
            names << QString::fromLatin1(en.key(i));
    }
    return names.isEmpty() ? kEmptySet : names.join(u',');
}

bool TextToSet(const QMetaEnum &en, QString text, int &value)
{
    text = text.trimmed();
    // Surrounding brackets are optional: "[A, B]" reads like "A,B", and "[]" gives the empty set.
    if (text.startsWith(u'['))
        text.remove(0, 1);
    if (text.endsWith(u']'))
        text.chop(1);
    int result = 0;
    for (const QString &name : text.split(u',', Qt::SkipEmptyParts)) {
        if (name.trimmed().isEmpty())
            continue;
        bool ok = false;
        const int bit = EnumKeyValue(en, name, ok);
        // One unknown name rejects the whole text. value is assigned only after the loop, so it is
        // still untouched here.
        if (!ok)
            return false;
        result |= bit;
    }
    value = result;
    return true;
}

bool IsString8(const QMetaProperty &prop)
{
    return prop.metaType().id() == QMetaType::QByteArray;
}

bool IsIntegerType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool IsFloatType(int id)
{
    return id == QMetaType::Double || id == QMetaType::Float;
}

bool IsCharType(int id)
{
    return id == QMetaType::QChar || id == QMetaType::Char || id == QMetaType::Char16;
}

} // namespace

TPropListRef JobPropList(const QObject &Obj, const QString &IgnoreProps)
{
    const QString className = QString::fromLatin1(Obj.metaObject()->className());
    // The cache key is the class name alone, so IgnoreProps counts only in the call that builds
    // the list. Objects of one class must therefore pass the same ignore list.
    if (TPropListRef list = PropertyHash().Get(className))
        return list;
    TPropListRef list = BuildList(*Obj.metaObject(), true, IgnoreProps);
    PropertyHash().Add(className, list);
    return list;
}

TPropListRef NestedPropList(const QMetaObject &Meta)
{
    auto &cache = NestedCache();
    auto it = cache.constFind(&Meta);
    if (it != cache.constEnd())
        return *it;
    TPropListRef list = BuildList(Meta, false, QString());
    cache.insert(&Meta, list);
    return list;
}

bool IsSecretProperty(const QMetaObject &Meta, const QByteArray &Name)
{
    // The count includes class infos of base classes. Going through all of them lets a derived
    // class add its own "Secret" entry without hiding an inherited one.
    for (int i = 0; i < Meta.classInfoCount(); ++i) {
        const QMetaClassInfo info = Meta.classInfo(i);
        if (qstrcmp(info.name(), "Secret") != 0)
            continue;
        for (const QByteArray &n : QByteArray(info.value()).split(';'))
            if (n.trimmed().compare(Name, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

QObject *PropertyObject(const QObject &Obj, const QMetaProperty &Prop)
{
    if (!IsObjectProperty(Prop))
        return nullptr;
    // The result is also null when the reference is empty, so callers test it before use.
    return Prop.read(&Obj).value<QObject *>();
}

QString PropertyToText(const QObject &Obj, const QMetaProperty &Prop)
{
    // Enumerations are handled before the type ids are compared, because they have ids of their
    // own that none of the tests below match.
    if (Prop.isEnumType()) {
        int value = 0;
        if (!ReadEnumValue(Obj, Prop, value))
            return QString();
        const QMetaEnum en = Prop.enumerator();
        if (Prop.isFlagType())
            return SetToText(en, value);
        // valueToKey returns null for a value without a member; the number is written instead.
        const char *key = en.valueToKey(value);
        return key ? QString::fromLatin1(key) : QString::number(value);
    }
    const QVariant v = Prop.read(&Obj);
    const int id = Prop.metaType().id();
    if (id == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (IsString8(Prop)) {
        const QByteArray bytes = v.toByteArray();
        // Latin-1 maps each byte to one character, so bytes 128 to 255 also survive the way back
        // through toLatin1.
        return bytes.isEmpty() ? kEmptyString8 : QString::fromLatin1(bytes);
    }
    if (IsCharType(id))
        return QString::number(id == QMetaType::QChar ? v.value<QChar>().unicode() : v.toUInt());
    // The shortest form that reads back as the same double: 0.1 is written as "0.1", without a
    // tail of rounding digits.
    if (IsFloatType(id))
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (IsIntegerType(id))
        return v.toString();
    if (id == QMetaType::QString)
        return v.toString();
    return v.toString();
}

bool PropertyFromText(QObject &Obj, const QMetaProperty &Prop, const QString &Text)
{
    // Having nothing to assign counts as success, so a missing value is not reported as a bad one.
    if (Text.isEmpty() || !Prop.isWritable())
        return true;
    const int id = Prop.metaType().id();
    if (Prop.isEnumType()) {
        const QMetaEnum en = Prop.enumerator();
        int value = 0;
        if (Prop.isFlagType()) {
            // The marker is tested first because TextToSet would look for a member called
            // "<empty>" and fail.
            if (Text.trimmed() == kEmptySet)
                value = 0;
            else if (!TextToSet(en, Text, value))
                return false;
        } else {
            bool ok = false;
            value = EnumKeyValue(en, Text, ok);
            if (!ok)
                return false;
        }
        return WriteEnumValue(Obj, Prop, value);
    }
    // This has to come before the string branches, which would store the marker's four characters.
    // A variant built from the type alone holds its default value, here an empty string.
    if (Text.compare(kEmptyString8, Qt::CaseInsensitive) == 0
        && (IsString8(Prop) || id == QMetaType::QString))
        return Prop.write(&Obj, QVariant(Prop.metaType()));
    if (id == QMetaType::Bool) {
        const QString t = Text.trimmed();
        if (t.compare(u"true", Qt::CaseInsensitive) == 0 || t == u"1")
            return Prop.write(&Obj, true);
        if (t.compare(u"false", Qt::CaseInsensitive) == 0 || t == u"0")
            return Prop.write(&Obj, false);
        return false;
    }
    if (IsString8(Prop))
        return Prop.write(&Obj, Text.toLatin1());
    if (id == QMetaType::QString)
        return Prop.write(&Obj, Text);
    if (IsCharType(id)) {
        bool ok = false;
        uint code = Text.trimmed().toUInt(&ok);
        // Text that is no number, or a code beyond 16 bits, gives character 0: "65" writes the
        // letter A, "70000" writes 0.
        if (!ok || code > 0xFFFF)
            code = 0;
        return id == QMetaType::QChar ? Prop.write(&Obj, QVariant::fromValue(QChar(char16_t(code))))
                                      : Prop.write(&Obj, QVariant(code));
    }
    if (IsFloatType(id)) {
        QString t = Text.trimmed();
        // A decimal comma is accepted too: "1,5" reads as 1.5. Grouped digits are not, since
        // "1,234.5" becomes "1.234.5" and fails.
        t.replace(u',', u'.');
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            return false;
        return Prop.write(&Obj, d);
    }
    if (IsIntegerType(id)) {
        bool ok = false;
        QVariant v;
        // Unsigned types are parsed as unsigned because their upper half, such as
        // 18446744073709551615, does not fit a signed 64-bit number.
        if (id == QMetaType::ULongLong || id == QMetaType::ULong || id == QMetaType::UInt) {
            const qulonglong n = Text.trimmed().toULongLong(&ok);
            v = QVariant(n);
        } else {
            const qlonglong n = Text.trimmed().toLongLong(&ok);
            v = QVariant(n);
        }
        if (!ok || !v.convert(Prop.metaType()))
            return false;
        return Prop.write(&Obj, v);
    }
    // An object cannot be made from text; LoadPropList goes into its sub-key instead of coming
    // here.
    if (IsObjectProperty(Prop))
        return false;
    QVariant v(Text);
    if (!v.convert(Prop.metaType()))
        return false;
    return Prop.write(&Obj, v);
}

namespace {

void SaveObjectUnder(QObject &sub, const QString &name, IPropertyStore &store, bool withSecrets)
{
    // When the key was not opened, LeaveKey must not run either, or it would close the parent's
    // key and the remaining properties would land one level too high.
    if (!store.EnterKey(name, true))
        return;
    // The cast goes by the actual class of the object, so an object with its own rules gets them
    // even when the property is declared with a base type.
    if (auto *persist = dynamic_cast<IOptionsPersist *>(&sub))
        persist->SaveProps(store, withSecrets);
    else
        SaveNestedObject(sub, store, withSecrets);
    store.LeaveKey();
}

void LoadObjectUnder(QObject &sub, const QString &name, IPropertyStore &store)
{
    // Loading never creates keys, so reading leaves the store's structure as it was.
    if (!store.EnterKey(name, false))
        return;
    if (auto *persist = dynamic_cast<IOptionsPersist *>(&sub))
        persist->LoadProps(store);
    else
        LoadNestedObject(sub, store);
    store.LeaveKey();
}

} // namespace

namespace {
// Calls fn(prop, key) for every listed name the object's class has.
template <class Fn> void ForEachListed(const QObject &obj, const TPropList &list, Fn fn)
{
    const QMetaObject &meta = *obj.metaObject();
    for (const QByteArray &name : list.Names) {
        const int index = meta.indexOfProperty(name.constData());
        // The list may come from another class, as in AssignByNames, so names this object lacks
        // are skipped.
        if (index >= 0)
            fn(meta.property(index), QString::fromLatin1(name));
    }
}
} // namespace

void SavePropList(const QObject &Obj, const TPropList &List, IPropertyStore &Store, bool WithSecrets)
{
    ForEachListed(Obj, List, [&](const QMetaProperty &prop, const QString &key) {
        if (IsObjectProperty(prop)) {
            // An empty reference has nothing to save.
            if (QObject *sub = PropertyObject(Obj, prop))
                SaveObjectUnder(*sub, key, Store, WithSecrets);
        } else if (WithSecrets || !IsSecretProperty(*Obj.metaObject(), prop.name())) {
            Store.WriteValue(key, PropertyToText(Obj, prop));
        }
    });
}

void LoadPropList(QObject &Obj, const TPropList &List, IPropertyStore &Store)
{
    ForEachListed(Obj, List, [&](const QMetaProperty &prop, const QString &key) {
        if (IsObjectProperty(prop)) {
            if (QObject *sub = PropertyObject(Obj, prop))
                LoadObjectUnder(*sub, key, Store);
            return;
        }
        try {
            // The result is ignored on purpose of the walk: one text that cannot be assigned does
            // not keep the properties after it from loading.
            PropertyFromText(Obj, prop, Store.ReadValue(key));
        } catch (...) {
            // A setter that rejects the value keeps the current one.
        }
    });
}

void SaveNestedObject(const QObject &Obj, IPropertyStore &Store, bool WithSecrets)
{
    SavePropList(Obj, *NestedPropList(*Obj.metaObject()), Store, WithSecrets);
}

void LoadNestedObject(QObject &Obj, IPropertyStore &Store)
{
    // The temporary list reference lives until the call returns, so the list stays valid for the
    // whole walk.
    LoadPropList(Obj, *NestedPropList(*Obj.metaObject()), Store);
}

void AssignByNames(const QObject &Source, QObject &Dest)
{
    TMemPropertyStore store;
    // Saving and loading both work in this key. It is not left again because the store ends with
    // the function.
    store.EnterKey(QStringLiteral("props"), true);
    // The returned reference object is gone after this statement, but the cache still holds the
    // list, so own remains valid.
    const TPropList &own = *NestedPropList(*Dest.metaObject());
    // The names of Dest's list, with Source's values where Source has them.
    SavePropList(Source, own, store, true);
    // A name that Source lacks has no value in the store and reads as empty, so Dest keeps its
    // own. Going through text also lets types differ: an int 5 becomes "5" and loads into a
    // double.
    LoadPropList(Dest, own, store);
}
