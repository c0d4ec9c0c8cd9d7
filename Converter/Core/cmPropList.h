#pragma once
// Saved properties: the published properties (Q_PROPERTY) of an options class
// that are saved into and loaded from a settings store by name, copied between
// option classes, bound by wizard pages and set by command-line keys. One walk
// over the meta-object serves all of them, in declaration order, inherited
// properties first.
//
// How a class marks its properties:
// - not saved: `STORED false` on the Q_PROPERTY (the CmdIgnore mark), a name
//   beginning with "cmd" or "wizard", a read-only non-object property, or a
//   name in the object's ";"-separated ignore list;
// - secret: Q_CLASSINFO("Secret", "Name1;Name2") in the class. A secret is
//   copied between objects but never written to a settings file or a log.
//
// Text forms in the store: enumerations by member name, sets as member names
// separated by "," ("<empty>" for the empty set), Booleans "True"/"False",
// numbers in decimal with "." as decimal separator, characters by their code,
// an empty 8-bit string (QByteArray) as "<#0>".
#include "XMLIniIntf.h"
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class TxmlNode;

// A place the walk writes values to and reads them from: the open key of a
// settings store, with sub-keys for nested objects.
class IPropertyStore
{
public:
    virtual ~IPropertyStore() = default;
    // The value of that name in the open key; empty when it is missing.
    virtual QString ReadValue(const QString &Name) = 0;
    virtual void WriteValue(const QString &Name, const QString &Value) = 0;
    // Opens the sub-key Name of the open key (made when CanCreate); false, with
    // the open key unchanged, when it is missing.
    virtual bool EnterKey(const QString &Name, bool CanCreate) = 0;
    // Reopens the key that was open before the last successful EnterKey.
    virtual void LeaveKey() = 0;
    // Drops every value and sub-key of the open key; a store that cannot
    // keeps them.
    virtual void ClearKey() {}
    // The element of the open key in a store kept as XML, for options that
    // keep part of themselves as XML; none in other stores.
    virtual TxmlNode *KeyNode() { return nullptr; }
};

// A store kept in memory: keys and value names compare without regard to case,
// as in the XML settings store. Copies between objects go through it.
class TMemPropertyStore : public IPropertyStore
{
public:
    TMemPropertyStore();
    ~TMemPropertyStore() override;
    QString ReadValue(const QString &Name) override;
    void WriteValue(const QString &Name, const QString &Value) override;
    bool EnterKey(const QString &Name, bool CanCreate) override;
    void LeaveKey() override;
    void ClearKey() override;
    // True when the open key holds a value of that name (even an empty one).
    bool HasValue(const QString &Name) const;
    // Names of the values of the open key, in the order they were first written.
    QStringList ValueNames() const;

private:
    struct TNode;
    std::unique_ptr<TNode> FRoot;
    std::vector<TNode *> FPath; // open key last; nodes belong to FRoot's tree
};

// The open key of a settings store as a property store; sub-keys are opened
// below it and left again through the store's bookmarks.
class TXMLIniPropertyStore : public IPropertyStore
{
public:
    explicit TXMLIniPropertyStore(IXMLIni &Ini) : FIni(Ini) {}
    QString ReadValue(const QString &Name) override { return FIni.ReadString(Name, QString()); }
    void WriteValue(const QString &Name, const QString &Value) override { FIni.WriteString(Name, Value); }
    bool EnterKey(const QString &Name, bool CanCreate) override;
    void LeaveKey() override;
    void ClearKey() override { FIni.SectionClear(); }
    TxmlNode *KeyNode() override;

private:
    IXMLIni &FIni; // not owned
    std::vector<TXMLIniBookmark> FOpened;
};

// Job options objects save and load themselves with their own list and rules;
// the walk hands a nested job options object to it.
class IOptionsPersist
{
public:
    virtual ~IOptionsPersist() = default;
    virtual void SaveProps(IPropertyStore &Store, bool WithSecrets) const = 0;
    virtual void LoadProps(IPropertyStore &Store) = 0;
};

// The saved-property list of a class: property names in declaration order.
struct TPropList
{
    QList<QByteArray> Names;
};
using TPropListRef = std::shared_ptr<const TPropList>;

// The process-wide cache of the saved-property lists of the job options
// classes, by class name (letter case ignored). The lists live as long as the
// process.
class TPropertyHash
{
public:
    void Add(const QString &ClassName, TPropListRef List);
    TPropListRef Get(const QString &ClassName) const;

private:
    QHash<QString, TPropListRef> FHash;
};
TPropertyHash &PropertyHash();

// The list of a job options object: properties that are writable or object
// references, lack the CmdIgnore mark, do not begin with "wizard" or "cmd" and
// are not named in IgnoreProps. Built on the first call for the class, then
// taken from the cache.
TPropListRef JobPropList(const QObject &Obj, const QString &IgnoreProps);
// The list of any other persistent object: writable or object-reference
// properties without the CmdIgnore mark (no name rules). Cached per class.
TPropListRef NestedPropList(const QMetaObject &Meta);

bool IsSecretProperty(const QMetaObject &Meta, const QByteArray &Name);
// The object held by an object-reference property; null for other kinds.
QObject *PropertyObject(const QObject &Obj, const QMetaProperty &Prop);

// The store text of one property (the forms above).
QString PropertyToText(const QObject &Obj, const QMetaProperty &Prop);
// Assigns a property from its store text. An empty text changes nothing;
// false when the text cannot be assigned (the value is then unchanged).
bool PropertyFromText(QObject &Obj, const QMetaProperty &Prop, const QString &Text);

// The walk. Nested job options objects save and load themselves; any other
// nested object goes through its NestedPropList; both under a sub-key named
// after the property. Secrets are written only when WithSecrets is true.
void SavePropList(const QObject &Obj, const TPropList &List, IPropertyStore &Store, bool WithSecrets);
// Missing values and values that cannot be assigned leave the property as it
// is; a missing sub-key leaves the whole nested object as it is.
void LoadPropList(QObject &Obj, const TPropList &List, IPropertyStore &Store);
void SaveNestedObject(const QObject &Obj, IPropertyStore &Store, bool WithSecrets);
void LoadNestedObject(QObject &Obj, IPropertyStore &Store);
// Copies the properties of Dest's own nested list from Source, by name and
// through their text forms (secrets included).
void AssignByNames(const QObject &Source, QObject &Dest);
