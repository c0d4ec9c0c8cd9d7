#pragma once
// The reference-counted face of the XML tree: IXMLNode for one node,
// IAttributeList for its attributes and INodeList for the children of one
// name. A face never owns its node: the tree belongs to whoever created its
// top node, and a face of a node that the tree has freed must not be used.
// Two faces of one node are different objects; compare nodes by unwrapping
// them (UnwrapXMLNode in XMLImpl.h).
#include "xDateFormat.h"

#include <QString>
#include <memory>

class IXMLNode;
class IAttributeList;
class INodeList;
using IXMLNodePtr = std::shared_ptr<IXMLNode>;
using IAttributeListPtr = std::shared_ptr<IAttributeList>;
using INodeListPtr = std::shared_ptr<INodeList>;

class IAttributeList
{
public:
    virtual ~IAttributeList() = default;
    // Lines of name "=" value; existing names are overwritten, others appended.
    virtual void SetText(const QString &value) = 0;
    // name="escaped value" pairs separated by single blanks.
    virtual QString GetText() const = 0;
    virtual QString GetValue(const QString &name) const = 0;
    virtual void SetValue(const QString &name, const QString &value) = 0;
    // name "=" value at a position, unescaped.
    virtual QString GetItem(int index) const = 0;
    virtual QString GetName(int index) const = 0;
    virtual int Count() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual void Clear() = 0;
};

// Walks the live children of one name; starts before the first.
class INodeEnumerator
{
public:
    virtual ~INodeEnumerator() = default;
    virtual bool MoveNext() = 0;
    virtual IXMLNodePtr GetCurrent() const = 0;
    virtual void Reset() = 0;
};
using INodeEnumeratorPtr = std::shared_ptr<INodeEnumerator>;

class INodeList
{
public:
    virtual ~INodeList() = default;
    virtual INodeEnumeratorPtr GetEnumerator() = 0;
    virtual INodeEnumeratorPtr GetGenericEnumerator() = 0;
    // From the snapshot taken on the first call of Count or GetNode.
    virtual IXMLNodePtr GetNode(int index) = 0;
    virtual int Count() = 0;
    // Asked of the live child list at the time of the call.
    virtual bool IsEmpty() const = 0;

    // Range loop: for (IXMLNodePtr node : *list).
    class Iterator
    {
    public:
        explicit Iterator(INodeEnumeratorPtr e) : FEnum(std::move(e)), FMore(FEnum && FEnum->MoveNext()) {}
        IXMLNodePtr operator*() const { return FEnum->GetCurrent(); }
        Iterator &operator++() { FMore = FEnum->MoveNext(); return *this; }
        bool operator!=(const Iterator &) const { return FMore; }

    private:
        INodeEnumeratorPtr FEnum;
        bool FMore;
    };
    Iterator begin() { return Iterator(GetEnumerator()); }
    Iterator end() { return Iterator(nullptr); }
};

class IXMLNode
{
public:
    virtual ~IXMLNode() = default;
    virtual QString GetPath() const = 0;
    virtual IXMLNodePtr GetNode(int index) const = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString &value) = 0;
    virtual QString GetValues(const QString &name) = 0;
    virtual void SetValues(const QString &name, const QString &value) = 0;
    virtual bool GetValueBool(const QString &name) = 0;
    virtual void SetValueBool(const QString &name, bool value) = 0;
    virtual int GetValueInt(const QString &name) = 0;
    virtual void SetValueInt(const QString &name, int value) = 0;
    virtual QString GetValue() const = 0;
    virtual void SetValue(const QString &value) = 0;
    virtual IAttributeListPtr GetAttr() = 0;
    virtual IXMLNodePtr GetParent() const = 0;
    virtual void SetParent(const IXMLNodePtr &node) = 0;
    virtual TDateTime GetValueDate(const QString &name) const = 0;
    virtual void SetValueDate(const QString &name, TDateTime value) = 0;
    virtual bool ValueExists(const QString &name) const = 0;
    virtual int Count() const = 0;
    virtual void Clear() = 0;
    virtual IXMLNodePtr Insert(int index) = 0;
    virtual void Delete(int index) = 0;
    virtual void Delete(const QString &name) = 0;
    // Frees the node; this face must not be used afterwards.
    virtual void Remove() = 0;
    virtual void Swap(const IXMLNodePtr &node) = 0;
    virtual IXMLNodePtr FindNode(const QString &nodeName, bool bCreate = false) = 0;
    virtual IXMLNodePtr FindNodeByAttr(const QString &nodeName, const QString &attr, const QString &value,
                                       bool bCreate = false) = 0;
    virtual IXMLNodePtr FindNodeByAttrRecursive(const QString &nodeName, const QString &attr,
                                                const QString &value) = 0;
    virtual quint64 GetEnumValue(const QString &name, const QString &enumNames, quint64 def) const = 0;
    virtual void SetEnumValue(const QString &name, const QString &enumNames, quint64 value) = 0;
    virtual int GetOrdValue(const QString &name, const QString &enumNames, int def) const = 0;
    virtual void SetOrdValue(const QString &name, const QString &enumNames, int value) = 0;
    virtual IXMLNodePtr Add() = 0;
    virtual IXMLNodePtr Add(const QString &name) = 0;
    virtual void CopyNode(const IXMLNodePtr &node, bool addNode) = 0;
    virtual void AddFile(const QString &fileName, const QString &attrName) = 0;
    virtual void SaveToFile(const QString &fileName) = 0;
    virtual void LoadFromFile(const QString &fileName) = 0;
    virtual bool IsName(const QString &name) const = 0;
    virtual INodeListPtr List(const QString &name) = 0;
    virtual void Assign(const IXMLNodePtr &node) = 0;
    virtual void Sort(const QString &attrName, bool desc) = 0;
};
