/*
 * Puts the interface faces over the TxmlNode tree. TXMLNodeWrap forwards its work to FNode; nodes
 * that come back are wrapped with FNode as holder, so they share the tree's ownership, and faces
 * passed in are turned back into tree nodes by UnwrapXMLNode. Attribute and node lists hold the
 * same kind of shared pointer. A node list has two ways through the children: its enumerator
 * searches the tree at each step, while access by index and Count use a list fetched once.
 */
#include "XMLImpl.h"

IXMLNodePtr WrapXMLNode(std::shared_ptr<TxmlNode> node)
{
    // The test looks at the stored pointer, not at ownership, so a node without an owner still
    // gets its face. Null gives no face, which lets callers pass on the result of a failed lookup.
    return node ? std::make_shared<TXMLNodeWrap>(std::move(node)) : nullptr;
}

IXMLNodePtr WrapXMLNode(TxmlNode *node)
{
    // No control block: the face owns nothing.
    return WrapXMLNode(std::shared_ptr<TxmlNode>(std::shared_ptr<TxmlNode>(), node));
}

IXMLNodePtr WrapXMLNode(const std::shared_ptr<TxmlNode> &holder, TxmlNode *node)
{
    // The aliasing constructor points at node but counts on holder's control block: the face keeps
    // the whole tree alive and never deletes the node itself.
    return node ? WrapXMLNode(std::shared_ptr<TxmlNode>(holder, node)) : nullptr;
}

TxmlNode *UnwrapXMLNode(const IXMLNodePtr &node)
{
    // A cross-cast between the two bases of TXMLNodeWrap. It yields null for a null face as well
    // as for one of another implementation, so callers must expect a null node.
    const auto inner = std::dynamic_pointer_cast<IDelphiXMLNode>(node);
    return inner ? inner->Get_TXMLNode() : nullptr;
}

std::shared_ptr<TxmlNode> UnwrapXMLNodeShared(const IXMLNodePtr &node)
{
    const auto inner = std::dynamic_pointer_cast<IDelphiXMLNode>(node);
    return inner ? inner->Get_SharedNode() : nullptr;
}

// --- TXMLNodeWrap -------------------------------------------------------------

void TXMLNodeWrap::Set_TXMLNode(std::shared_ptr<TxmlNode> node)
{
    // The cached attribute list is bound to the old node and has to go with it. A list handed out
    // earlier goes on serving the old node.
    if (node != FNode) {
        FNode = std::move(node);
        FAttr.reset();
    }
}

IXMLNodePtr TXMLNodeWrap::GetNodeByName(const QString &name) const
{
    return Wrap(FNode->GetNode(name, false));
}

QString TXMLNodeWrap::GetPath() const { return FNode->GetPath(); }
IXMLNodePtr TXMLNodeWrap::GetNode(int index) const { return Wrap(FNode->GetNodes(index)); }
QString TXMLNodeWrap::GetName() const { return FNode->Name(); }
void TXMLNodeWrap::SetName(const QString &value) { FNode->SetName(value); }
QString TXMLNodeWrap::GetValues(const QString &name) { return GetAttr()->GetValue(name); }
void TXMLNodeWrap::SetValues(const QString &name, const QString &value) { GetAttr()->SetValue(name, value); }

bool TXMLNodeWrap::GetValueBool(const QString &name)
{
    const QString s = GetValues(name);
    // "1" and "True" in any case count as true, any other text, also an empty one, as false.
    // SetValueBool writes "True", which reads back here.
    return s == u'1' || s.compare(QLatin1StringView("True"), Qt::CaseInsensitive) == 0;
}

void TXMLNodeWrap::SetValueBool(const QString &name, bool value)
{
    SetValues(name, value ? QStringLiteral("True") : QStringLiteral("False"));
}

int TXMLNodeWrap::GetValueInt(const QString &name) { return FNode->GetValueInt(name); }
void TXMLNodeWrap::SetValueInt(const QString &name, int value) { FNode->SetValueInt(name, value); }
QString TXMLNodeWrap::GetValue() const { return FNode->Value(); }
void TXMLNodeWrap::SetValue(const QString &value) { FNode->SetValue(value); }

IAttributeListPtr TXMLNodeWrap::GetAttr()
{
    // Made on first use and then handed out again on each call, until Set_TXMLNode changes the
    // node.
    if (!FAttr)
        FAttr = std::make_shared<TAttributeList>(FNode);
    return FAttr;
}

IXMLNodePtr TXMLNodeWrap::GetParent() const { return Wrap(FNode->Parent()); }

void TXMLNodeWrap::SetParent(const IXMLNodePtr &node)
{
    // A null or foreign face reaches the tree node as a null parent.
    FNode->SetParent(UnwrapXMLNode(node));
}

TDateTime TXMLNodeWrap::GetValueDate(const QString &name) const { return FNode->GetValueDate(name); }
void TXMLNodeWrap::SetValueDate(const QString &name, TDateTime value) { FNode->SetValueDate(name, value); }
bool TXMLNodeWrap::ValueExists(const QString &name) const { return FNode->ValueExists(name); }
int TXMLNodeWrap::Count() const { return FNode->Count(); }
void TXMLNodeWrap::Clear() { FNode->Clear(); }
IXMLNodePtr TXMLNodeWrap::Insert(int index) { return Wrap(FNode->Insert(index)); }
void TXMLNodeWrap::Delete(int index) { FNode->Delete(index); }
void TXMLNodeWrap::Delete(const QString &name) { FNode->Delete(name); }

void TXMLNodeWrap::Remove()
{
    FNode->Remove();
}

void TXMLNodeWrap::Swap(const IXMLNodePtr &node)
{
    TxmlNode *other = UnwrapXMLNode(node);
    TxmlNode *parent = FNode->Parent();
    // Only two different children of the same parent can change places; anything else is silently
    // ignored.
    if (!other || !parent || other->Parent() != parent || other == FNode.get())
        return;
    int i = FNode->Index();
    int j = other->Index();
    // The second move below relies on i being the smaller index, as only then does the first move
    // push that node one place on.
    if (i > j)
        std::swap(i, j);
    // With A B C D, i = 1 and j = 3, the first move gives A D B C. B now stands at 2, and moving
    // it to 3 gives A D C B.
    parent->Move(j, i);     // the later one to the earlier place
    parent->Move(i + 1, j); // the earlier one, now one further, to the later place
}

IXMLNodePtr TXMLNodeWrap::FindNode(const QString &nodeName, bool bCreate)
{
    return Wrap(FNode->GetNode(nodeName, bCreate));
}

IXMLNodePtr TXMLNodeWrap::FindNodeByAttr(const QString &nodeName, const QString &attr, const QString &value,
                                         bool bCreate)
{
    TxmlNode *found = FNode->GetNodeAttr(nodeName, attr, value);
    if (!found && bCreate) {
        // Add takes the name of one direct child, so a path can be searched for but not created;
        // this raises before anything is added.
        if (nodeName.contains(u'\\'))
            throw Exception(QStringLiteral("not implemented"));
        found = FNode->Add(nodeName);
        // Gives the new node the value that was searched for, so that a later lookup with the same
        // arguments can match it.
        found->SetValues(attr, value);
    }
    return Wrap(found);
}

IXMLNodePtr TXMLNodeWrap::FindNodeByAttrRecursive(const QString &nodeName, const QString &attr,
                                                  const QString &value)
{
    return Wrap(FNode->FindNodeByAttrRecursive(nodeName, attr, value));
}

quint64 TXMLNodeWrap::GetEnumValue(const QString &name, const QString &enumNames, quint64 def) const
{
    return FNode->GetEnumValue(name, enumNames, def);
}

void TXMLNodeWrap::SetEnumValue(const QString &name, const QString &enumNames, quint64 value)
{
    FNode->SetEnumValue(name, enumNames, value);
}

int TXMLNodeWrap::GetOrdValue(const QString &name, const QString &enumNames, int def) const
{
    return FNode->GetOrdValue(name, enumNames, def);
}

void TXMLNodeWrap::SetOrdValue(const QString &name, const QString &enumNames, int value)
{
    FNode->SetOrdValue(name, enumNames, value);
}

IXMLNodePtr TXMLNodeWrap::Add() { return Wrap(FNode->Add()); }
IXMLNodePtr TXMLNodeWrap::Add(const QString &name) { return Wrap(FNode->Add(name)); }
void TXMLNodeWrap::CopyNode(const IXMLNodePtr &node, bool addNode) { FNode->CopyNode(UnwrapXMLNode(node), addNode); }
void TXMLNodeWrap::AddFile(const QString &fileName, const QString &attrName) { FNode->AddFile(fileName, attrName); }
void TXMLNodeWrap::SaveToFile(const QString &fileName) { FNode->SaveToFile(fileName); }
void TXMLNodeWrap::LoadFromFile(const QString &fileName) { FNode->LoadFromFile(fileName); }
bool TXMLNodeWrap::IsName(const QString &name) const { return FNode->IsName(name); }
// Nothing is searched yet: the list keeps the node and the name and looks when it is first asked.
INodeListPtr TXMLNodeWrap::List(const QString &name) { return std::make_shared<TNodeListWrap>(FNode, name); }
void TXMLNodeWrap::Assign(const IXMLNodePtr &node) { FNode->Assign(UnwrapXMLNode(node)); }
void TXMLNodeWrap::Sort(const QString &attrName, bool desc) { FNode->Sort(attrName, desc); }

// --- TAttributeList -----------------------------------------------------------

void TAttributeList::SetText(const QString &value)
{
    QString text = value;
    text.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n")).replace(u'\r', u'\n');
    // Each non-empty line is one attribute, split at its first "=": "a=b=c" sets a to "b=c", and a
    // line without "=" sets an attribute with an empty value. Nothing is cleared first, so
    // attributes that the text does not name stay.
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(u'=');
        FNode->SetValues(eq < 0 ? line : line.left(eq), eq < 0 ? QString() : line.mid(eq + 1));
    }
}

QString TAttributeList::GetText() const { return FNode->AttrText(); }
QString TAttributeList::GetValue(const QString &name) const { return FNode->GetValues(name); }
void TAttributeList::SetValue(const QString &name, const QString &value) { FNode->SetValues(name, value); }

const TAttrRec *TAttributeList::Item(int index) const
{
    // Called for its side effect only, and it has to come before Attr() is read.
    FNode->Value(); // decodes the attributes
    const TStrAttrHash *attrs = FNode->Attr();
    // The result points at the node's own record rather than a copy; GetItem and GetName copy what
    // they need from it at once.
    return attrs && index >= 0 && index < attrs->Count() ? &attrs->GetItem(index) : nullptr;
}

QString TAttributeList::GetItem(int index) const
{
    const TAttrRec *rec = Item(index);
    // Gives the "name=value" form that SetText reads. A position outside the list gives an empty
    // string, not an error.
    return rec ? rec->Name + u'=' + rec->Value : QString();
}

QString TAttributeList::GetName(int index) const
{
    const TAttrRec *rec = Item(index);
    return rec ? rec->Name : QString();
}
int TAttributeList::Count() const { return FNode->Attr() ? FNode->Attr()->Count() : 0; }
void TAttributeList::Clear() { FNode->ClearValues(); }

// --- TNodeListWrap ------------------------------------------------------------

bool TNodeListWrap::TEnumerator::MoveNext()
{
    // FindNode takes the position by reference and moves it to the match. Working on a copy leaves
    // the enumerator on its last node when the search fails. Positions count all children, not
    // just matches: for children a, b, a and the name "a" they are 0 and then 2.
    int index = FCurrentIndex;
    if (!FRoot || !FRoot->FindNode(FName, index))
        return false;
    FCurrentIndex = index;
    return true;
}

IXMLNodePtr TNodeListWrap::TEnumerator::GetCurrent() const
{
    // Null before the first MoveNext. The child is fetched again by position at each call, so
    // inserting or deleting earlier siblings during a loop changes which node this returns.
    return FRoot && FCurrentIndex >= 0 ? WrapXMLNode(FRoot, FRoot->GetNodes(FCurrentIndex)) : nullptr;
}

INodeEnumeratorPtr TNodeListWrap::GetGenericEnumerator()
{
    // Each enumerator has its own position, so nested loops over one list do not disturb each
    // other.
    return std::make_shared<TEnumerator>(FRoot, FName);
}

const IxmlNodeListPtr &TNodeListWrap::Snapshot()
{
    // Fetched at the first GetNode or Count and kept for the life of this object; the root is not
    // asked again, so index and count stay consistent with each other. Call List on the face again
    // for a fresh result.
    if (!FList)
        FList = FRoot->List(FName);
    return FList;
}

IXMLNodePtr TNodeListWrap::GetNode(int index) { return WrapXMLNode(FRoot, Snapshot()->GetNode(index)); }
int TNodeListWrap::Count() { return Snapshot()->Count(); }

bool TNodeListWrap::IsEmpty() const
{
    // Starts before the first child and needs just one match. It asks the tree directly and leaves
    // FList unfilled, so its answer can differ from Count() once the children have changed.
    int index = -1;
    return FRoot->FindNode(FName, index) == nullptr;
}
