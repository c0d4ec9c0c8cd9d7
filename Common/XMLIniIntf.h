#pragma once
// The settings store over one XML file: a key is an element reached by a
// "\"-separated path of element names, the values of a key are its
// attributes, and a list is a child element whose "Item" children hold one
// line each. All reads and writes go through the open key.
#include "Exceptions.h"
#include "xTypes.h"
#include "xXMLIntf.h"

#include <QString>
#include <memory>

// Raised when an operation that needs an open key finds none, or finds the
// top node open (values cannot be stored on the top node).
class IniException : public Exception
{
public:
    using Exception::Exception;
};

// The open key as an opaque handle, valid as long as its element lives; 0 is
// "no key open".
using TXMLIniBookmark = quintptr;

class IXMLIni
{
public:
    virtual ~IXMLIni() = default;
    virtual void SetFileName(const QString &fileName) = 0;
    virtual QString GetFileName() const = 0;
    virtual bool GetReadOnly() const = 0;
    virtual void SetKeyNode(const IXMLNodePtr &node) = 0;
    virtual IXMLNodePtr GetKeyNode() const = 0;
    virtual IXMLNodePtr GetCurrent() const = 0;
    virtual IXMLNodePtr GetRoot() const = 0;
    virtual void SetRoot(const IXMLNodePtr &node) = 0;
    virtual void SetReadOnly(bool value) = 0;
    virtual TXMLIniBookmark GetBookmark() const = 0;
    virtual void SetBookmark(TXMLIniBookmark value) = 0;
    virtual void SectionClear() = 0;
    virtual void SectionDelete() = 0;
    virtual int SectionCount() const = 0;
    virtual bool Flush() = 0;
    virtual void Reload() = 0;
    virtual bool Check() const = 0;
    virtual void AddItem() = 0;
    virtual void MergeFileName() = 0;
    virtual bool FindKey(const QString &key) = 0;
    virtual bool OpenKey(const QString &key, bool canCreate, int index = -1) = 0;
    virtual bool OpenKey(const QString &key, const QString &selector, bool canCreate) = 0;
    virtual IXMLNodePtr MoveKey(const QString &fromKey, const QString &toKey) = 0;
    virtual void WriteString(const QString &name, const QString &value) = 0;
    virtual QString ReadString(const QString &name, const QString &def) const = 0;
    virtual void WriteInteger(const QString &name, int value) = 0;
    virtual int ReadInteger(const QString &name, int def) const = 0;
    virtual void WriteBool(const QString &name, bool value) = 0;
    virtual bool ReadBool(const QString &name, bool def) const = 0;
    virtual TRect ReadRect(const QString &name, const TRect &def) const = 0;
    virtual void WriteRect(const QString &name, const TRect &value) = 0;
    virtual TPoint ReadPoint(const QString &name, const TPoint &def) const = 0;
    virtual void WritePoint(const QString &name, const TPoint &value) = 0;
    virtual void WriteList(const QString &name, const QString &text, int limit = 0) = 0;
    virtual QString ReadList(const QString &name) const = 0;
    virtual int ReadOrdValue(const QString &name, const QString &enumNames, int def) const = 0;
    virtual void WriteOrdValues(const QString &name, const QString &enumNames, int value) = 0;
    virtual void Sort() = 0;
};
using IXMLIniPtr = std::shared_ptr<IXMLIni>;
