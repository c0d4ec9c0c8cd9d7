#pragma once
// The implementation of the XML node faces over the tree of xXML.h.
//
// Ownership: a face holds its node as a shared_ptr that shares ownership of
// the whole tree (made with the aliasing constructor from the tree's own
// shared_ptr), so a face, an attribute list or a node list keeps the tree it
// was made from alive, also after its store has dropped or reread it. Faces
// made from a face inherit that. A face made from a plain pointer owns
// nothing: its tree must outlive it. A node that is taken out of a living
// tree (Remove, Delete, Clear of an ancestor) is freed all the same, and its
// faces must not be used any more.
#include "xXML.h"
#include "xXMLIntf.h"

// Used inside the implementation only: the tree node behind a face. Every
// operation that takes an IXMLNode reaches its node through this; a face of
// another implementation is not accepted.
class IDelphiXMLNode
{
public:
    virtual ~IDelphiXMLNode() = default;
    virtual TxmlNode *Get_TXMLNode() const = 0;
    // The node, sharing the ownership of its tree that the face holds.
    virtual std::shared_ptr<TxmlNode> Get_SharedNode() const = 0;
    virtual void Set_TXMLNode(std::shared_ptr<TxmlNode> node) = 0;
};

// A new face of a node that shares the ownership of its tree; none for none.
IXMLNodePtr WrapXMLNode(std::shared_ptr<TxmlNode> node);
// A new face of a node of a tree that the caller keeps alive; none for none.
IXMLNodePtr WrapXMLNode(TxmlNode *node);
inline IXMLNodePtr WrapXMLNode(std::nullptr_t) { return nullptr; }
// A face of a node of the same tree as holder (and sharing its ownership).
IXMLNodePtr WrapXMLNode(const std::shared_ptr<TxmlNode> &holder, TxmlNode *node);
// The tree node behind a face of this implementation; none otherwise.
TxmlNode *UnwrapXMLNode(const IXMLNodePtr &node);
// The same, sharing the ownership of the tree that the face holds.
std::shared_ptr<TxmlNode> UnwrapXMLNodeShared(const IXMLNodePtr &node);

class TXMLNodeWrap : public IXMLNode, public IDelphiXMLNode
{
public:
    explicit TXMLNodeWrap(std::shared_ptr<TxmlNode> node) : FNode(std::move(node)) {}

    TxmlNode *Get_TXMLNode() const override { return FNode.get(); }
    std::shared_ptr<TxmlNode> Get_SharedNode() const override { return FNode; }
    void Set_TXMLNode(std::shared_ptr<TxmlNode> node) override;

    // The node at a "\"-separated path below this one, nothing created.
    IXMLNodePtr GetNodeByName(const QString &name) const;

    QString GetPath() const override;
    IXMLNodePtr GetNode(int index) const override;
    QString GetName() const override;
    void SetName(const QString &value) override;
    QString GetValues(const QString &name) override;
    void SetValues(const QString &name, const QString &value) override;
    bool GetValueBool(const QString &name) override;
    void SetValueBool(const QString &name, bool value) override;
    int GetValueInt(const QString &name) override;
    void SetValueInt(const QString &name, int value) override;
    QString GetValue() const override;
    void SetValue(const QString &value) override;
    IAttributeListPtr GetAttr() override;
    IXMLNodePtr GetParent() const override;
    void SetParent(const IXMLNodePtr &node) override;
    TDateTime GetValueDate(const QString &name) const override;
    void SetValueDate(const QString &name, TDateTime value) override;
    bool ValueExists(const QString &name) const override;
    int Count() const override;
    void Clear() override;
    IXMLNodePtr Insert(int index) override;
    void Delete(int index) override;
    void Delete(const QString &name) override;
    void Remove() override;
    void Swap(const IXMLNodePtr &node) override;
    IXMLNodePtr FindNode(const QString &nodeName, bool bCreate = false) override;
    IXMLNodePtr FindNodeByAttr(const QString &nodeName, const QString &attr, const QString &value,
                               bool bCreate = false) override;
    IXMLNodePtr FindNodeByAttrRecursive(const QString &nodeName, const QString &attr,
                                        const QString &value) override;
    quint64 GetEnumValue(const QString &name, const QString &enumNames, quint64 def) const override;
    void SetEnumValue(const QString &name, const QString &enumNames, quint64 value) override;
    int GetOrdValue(const QString &name, const QString &enumNames, int def) const override;
    void SetOrdValue(const QString &name, const QString &enumNames, int value) override;
    IXMLNodePtr Add() override;
    IXMLNodePtr Add(const QString &name) override;
    void CopyNode(const IXMLNodePtr &node, bool addNode) override;
    void AddFile(const QString &fileName, const QString &attrName) override;
    void SaveToFile(const QString &fileName) override;
    void LoadFromFile(const QString &fileName) override;
    bool IsName(const QString &name) const override;
    INodeListPtr List(const QString &name) override;
    void Assign(const IXMLNodePtr &node) override;
    void Sort(const QString &attrName, bool desc) override;

private:
    IXMLNodePtr Wrap(TxmlNode *node) const { return WrapXMLNode(FNode, node); }
    std::shared_ptr<TxmlNode> FNode; // shares the tree's ownership, see above
    IAttributeListPtr FAttr;
};

class TAttributeList : public IAttributeList
{
public:
    explicit TAttributeList(std::shared_ptr<TxmlNode> node) : FNode(std::move(node)) {}
    void SetText(const QString &value) override;
    QString GetText() const override;
    QString GetValue(const QString &name) const override;
    void SetValue(const QString &name, const QString &value) override;
    QString GetItem(int index) const override;
    QString GetName(int index) const override;
    int Count() const override;
    bool IsEmpty() const override { return Count() == 0; }
    void Clear() override;

private:
    // The record at a position; none for a position outside the list.
    const TAttrRec *Item(int index) const;
    std::shared_ptr<TxmlNode> FNode;
};

class TNodeListWrap : public INodeList
{
public:
    TNodeListWrap(std::shared_ptr<TxmlNode> root, const QString &name) : FRoot(std::move(root)), FName(name) {}

    class TEnumerator : public INodeEnumerator
    {
    public:
        TEnumerator(std::shared_ptr<TxmlNode> root, const QString &name) : FRoot(std::move(root)), FName(name) {}
        bool MoveNext() override;
        IXMLNodePtr GetCurrent() const override;
        void Reset() override { FCurrentIndex = -1; }

    private:
        std::shared_ptr<TxmlNode> FRoot;
        QString FName;
        int FCurrentIndex = -1;
    };

    INodeEnumeratorPtr GetEnumerator() override { return GetGenericEnumerator(); }
    INodeEnumeratorPtr GetGenericEnumerator() override;
    IXMLNodePtr GetNode(int index) override;
    int Count() override;
    bool IsEmpty() const override;

private:
    const IxmlNodeListPtr &Snapshot();
    std::shared_ptr<TxmlNode> FRoot;
    QString FName;
    IxmlNodeListPtr FList;
};
