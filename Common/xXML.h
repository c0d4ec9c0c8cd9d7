#pragma once
// The in-house XML document model: a tree of TxmlNode elements with ordered
// attributes, one text value per element, comments, lookups by name, path and
// attribute values, typed attribute access, deep copy and merge; and its text
// side, the tolerant reader TxmlParser and the fixed-format writer.
//
// Text read from a file is stored raw and decoded once, on the first access
// to a node's value or attributes (Prepare). The writer escapes only prepared
// nodes, so a node that was read and never touched goes back out as it came
// in.
#include "Exceptions.h"
#include "xDateFormat.h"
#include <QFlags>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QIODevice;
class TxmlNode;


// Raised for input that the tolerant reader refuses: nesting deeper than
// the reader's bound.
class EXMLError : public Exception
{
public:
    using Exception::Exception;
};

enum TxmlNodeType { xnText = 0, xnComment = 1 };

enum TFindNodeOption { fnRecursive = 0x1 };
Q_DECLARE_FLAGS(TFindNodeOptions, TFindNodeOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFindNodeOptions)

enum TWriteXMLOptionType {
    wxoUseDefComment = 0x1,
    wxoWriteXMLHeader = 0x2,
    wxoWriteEmptyAttributes = 0x4,
    wxoCloseInvalidTags = 0x8,
    wxoWriteSelf = 0x10,
};
Q_DECLARE_FLAGS(TWriteXMLOptions, TWriteXMLOptionType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TWriteXMLOptions)

// The set every writer call of the program uses.
inline constexpr TWriteXMLOptions DefaultWriteXMLOptions =
    TWriteXMLOptions(wxoUseDefComment | wxoWriteXMLHeader | wxoCloseInvalidTags);

// The banner comment text written under the declaration.
extern const QString XMLBannerText;

// Deepest element nesting the reader accepts.
inline constexpr int MaxXMLDepth = 1000;

// ---------------------------------------------------------------------------
// Range-loop adaptor for the enumerators (MoveNext / GetCurrent). Each step
// asks the enumerator again, so a list that grows while it is walked is seen.
template <class TEnum>
class TEnumRange
{
public:
    explicit TEnumRange(TEnum e) : FEnum(std::move(e)) {}
    struct Sentinel {};
    class Iterator
    {
    public:
        explicit Iterator(TEnum *e) : FEnum(e), FMore(e->MoveNext()) {}
        auto operator*() const { return FEnum->GetCurrent(); }
        Iterator &operator++() { FMore = FEnum->MoveNext(); return *this; }
        bool operator!=(Sentinel) const { return FMore; }

    private:
        TEnum *FEnum;
        bool FMore;
    };
    Iterator begin() { return Iterator(&FEnum); }
    Sentinel end() { return {}; }

private:
    TEnum FEnum;
};

// ---------------------------------------------------------------------------
struct TAttrRec
{
    QString Name;
    QString Value;
};

// The ordered attributes of one node. Names are compared without regard to
// letter case; insertion order is the written order.
class TStrAttrHash
{
public:
    void Clear();
    void Add(const QString &key, const QString &value); // appends, no duplicate check
    void Put(const QString &key, const QString &value); // replaces or appends
    QString Get(const QString &key) const;              // empty when absent
    TAttrRec *GetAttr(const QString &key);               // none when absent
    const TAttrRec *GetAttr(const QString &key) const;
    TAttrRec &GetItem(int index) { return FList[size_t(index)]; }
    const TAttrRec &GetItem(int index) const { return FList[size_t(index)]; }
    TAttrRec &Items(int index) { return GetItem(index); }
    int Count() const { return int(FList.size()); }
    int Capacity() const { return int(FList.capacity()); }
    void Assign(const TStrAttrHash &hash);
    int IndexOf(const QString &key) const; // -1 when absent
    void Remove(int index);

private:
    void Grow();
    std::vector<TAttrRec> FList;
};

// ---------------------------------------------------------------------------
// A snapshot list of nodes; it does not own them.
class IxmlNodeList;
using IxmlNodeListPtr = std::shared_ptr<IxmlNodeList>;

class TxmlNodeListEnumerator
{
public:
    explicit TxmlNodeListEnumerator(IxmlNodeListPtr list) : FList(std::move(list)) {}
    bool MoveNext();
    TxmlNode *GetCurrent() const;
    TxmlNode *Current() const { return GetCurrent(); }

private:
    IxmlNodeListPtr FList;
    int FIndex = -1;
};

class IxmlNodeList
{
public:
    virtual ~IxmlNodeList() = default;
    virtual TxmlNode *GetNode(int index) const = 0;
    virtual int Count() const = 0;
    virtual TxmlNodeListEnumerator GetEnumerator() = 0;
};

// Range loop over an IxmlNodeList: for (TxmlNode *n : Range(list)).
TEnumRange<TxmlNodeListEnumerator> Range(const IxmlNodeListPtr &list);

class TxmlNodeList : public IxmlNodeList, public std::enable_shared_from_this<TxmlNodeList>
{
public:
    TxmlNodeList(const TxmlNode *parent, const QString &name, bool recurse);
    TxmlNode *GetNode(int index) const override;
    int Count() const override { return int(FItems.size()); }
    TxmlNodeListEnumerator GetEnumerator() override;

private:
    void Collect(const TxmlNode *parent, const QString &name, bool recurse);
    std::vector<TxmlNode *> FItems;
};

// Walks a node's live child list.
class TxmlNodeEnumerator
{
public:
    explicit TxmlNodeEnumerator(const TxmlNode *node) : FNode(node) {}
    bool MoveNext();
    TxmlNode *GetCurrent() const;
    TxmlNode *Current() const { return GetCurrent(); }

private:
    const TxmlNode *FNode;
    int FIndex = -1;
};

// ---------------------------------------------------------------------------
class TxmlNode
{
public:
    // A node without a parent (counted as closed); the caller owns it.
    TxmlNode();
    explicit TxmlNode(const QString &name);
    ~TxmlNode();
    TxmlNode(const TxmlNode &) = delete;
    TxmlNode &operator=(const TxmlNode &) = delete;

    // A new node appended to the parent's children (not counted as closed);
    // the parent owns it.
    static TxmlNode *Create(TxmlNode *parent);

    // --- properties
    const QString &Name() const { return FName; }
    void SetName(const QString &name) { FName = name; }
    QString Value() const;                // decoded (runs Prepare)
    void SetValue(const QString &value);  // stored as given
    const QString &RawValue() const { return FValue; }
    QString Values(const QString &name) const { return GetValues(name); }
    bool Valid() const { return FValid; }
    void SetValid(bool valid) { FValid = valid; }
    int LineNumber() const { return FLineNumber; }
    TxmlNodeType NodeType() const { return FNodeType; }
    void SetNodeType(TxmlNodeType type) { FNodeType = type; }
    TxmlNode *Parent() const { return FParent; }
    bool Prepared() const { return FPrepared; }
    const TStrAttrHash *Attr() const { return FAttr.get(); }

    // --- children
    int Count() const { return int(FNodes.size()); }
    TxmlNode *GetNodes(int index) const;
    TxmlNode *Nodes(int index) const { return GetNodes(index); }

    // --- lookup and navigation
    TxmlNode *FindNode(const QString &nodeName, TFindNodeOptions options = {}) const;
    TxmlNode *Find(const QString &nodeName) const { return FindNode(nodeName); }
    TxmlNode *FindNode(const QString &nodeName, int &index) const;
    TxmlNode *GetNode(const QString &nodePath, bool bCreate = false);
    TxmlNode *OpenNode(const QString &nodeName);
    TxmlNode *GetNodeAttr(const QString &nodePath, const QString &attr, const QString &value) const;
    TxmlNode *FindNodeByAttr(const QString &nodeName, const QString &attr, const QString &value) const;
    TxmlNode *FindNodeByAttr2(const QString &nodeName, const QString &attr, const QString &value) const;
    // attrLines: lines of name "=" value; every one must match.
    TxmlNode *FindNode(const QString &nodeName, const QStringList &attrLines) const;
    TxmlNode *FindNodeByAttrRecursive(const QString &nodeName, const QString &attr, const QString &value) const;
    // The child that matches another node (same name, and the attribute or
    // all attributes equal).
    TxmlNode *FindNode(const TxmlNode *node, const QString &attrName) const;
    bool IsName(const QString &name) const;
    // This node is ancestor or lies below it.
    bool IsInSubtreeOf(const TxmlNode *ancestor) const;
    QString GetPath() const;
    TxmlNode *GetNextSibling() const;
    TxmlNode *GetPrevSibling() const;
    int Index(bool bSameName = false) const;
    IxmlNodeListPtr List(const QString &name, bool bRecurse = false) const;
    TxmlNodeEnumerator GetEnumerator() const { return TxmlNodeEnumerator(this); }
    TEnumRange<TxmlNodeEnumerator> Children() const { return TEnumRange(GetEnumerator()); }

    // --- changing the tree
    TxmlNode *Add();                        // unnamed, counted as closed
    TxmlNode *Add(const QString &nodeName); // named
    TxmlNode *AddNode(const QString &nodeName) { return Add(nodeName); }
    TxmlNode *Add(TxmlNode *node);          // moves a node that has a parent under this one
    TxmlNode *Add(std::unique_ptr<TxmlNode> node); // adopts a free node
    TxmlNode *Insert(int index);
    void Delete(int index);
    void Delete(const QString &name);
    void Delete(TxmlNode *node);
    void Remove();
    void Clear();
    void Move(int iFrom, int iTo);
    void SetParent(TxmlNode *value);
    std::unique_ptr<TxmlNode> Detach();     // takes the node out of its parent, caller owns it
    void Sort(const QString &attrName, bool desc) { Q_UNUSED(attrName) Q_UNUSED(desc) }
    bool Check() const;

    // --- copying and merging
    void Assign(const TxmlNode *node);
    void CopyNode(const TxmlNode *node, bool addNode);
    void Merge(TxmlNode *node, const QString &attrName);
    void AddFile(const QString &fileName, const QString &attrName);
    void LoadFromFile(const QString &fileName, const QString &encoding = {});

    // --- attributes and typed values
    QString GetValues(const QString &name) const;
    void SetValues(const QString &name, const QString &value);
    bool ValueExists(const QString &name) const;
    void DeleteValue(const QString &name);
    void ClearValues();
    QString AttrText() const;
    bool GetValueBool(const QString &name) const;
    bool ValueBool(const QString &name) const { return GetValueBool(name); }
    void SetValueBool(const QString &name, bool value);
    int GetValueInt(const QString &name) const;
    int ValueInt(const QString &name) const { return GetValueInt(name); }
    void SetValueInt(const QString &name, int value);
    quint64 GetEnumValue(const QString &name, const QString &enumNames, quint64 def) const;
    void SetEnumValue(const QString &name, const QString &enumNames, quint64 value);
    int GetOrdValue(const QString &name, const QString &enumNames, int def) const;
    void SetOrdValue(const QString &name, const QString &enumNames, int value);
    TDateTime GetValueDate(const QString &name) const;
    TDateTime ValueDate(const QString &name) const { return GetValueDate(name); }
    void SetValueDate(const QString &name, TDateTime value);
    void ReadList(QStringList &strings) const;
    void WriteList(const QStringList &strings, int count = 0);
    QString OutDentValue() const;

    // --- writing
    // The writer's text is always UTF-8 under a declaration that says so
    // (see DecodeXMLText for how files are read); encoding is not used.
    void SaveToStream(QIODevice *stream, const QString &encoding = {},
                      TWriteXMLOptions options = DefaultWriteXMLOptions);
    void SaveToFile(const QString &fileName, const QString &encoding = {},
                    TWriteXMLOptions options = DefaultWriteXMLOptions);
    void SaveToStrings(QStringList &list, int level, TWriteXMLOptions options);
    // The lines the writer makes (declaration and banner per the options).
    QStringList SaveToLines(TWriteXMLOptions options = DefaultWriteXMLOptions);

private:
    friend class TxmlParser;
    friend class TxmlWriter;
    void Prepare() const;
    void AttachChild(std::unique_ptr<TxmlNode> child, int index = -1);
    std::unique_ptr<TxmlNode> TakeChild(TxmlNode *child);
    int ChildIndex(const TxmlNode *child) const;
    TStrAttrHash &AttrList();
    void CopyChildFrom(const TxmlNode *src);
    TxmlNode *FindNodeRecursive(const QString &nodeName) const;

    mutable bool FPrepared = false;
    mutable QString FValue;
    QString FName;
    TxmlNodeType FNodeType = xnText;
    TxmlNode *FParent = nullptr;
    bool FValid = true;
    int FLineNumber = -1;
    std::vector<std::unique_ptr<TxmlNode>> FNodes;
    mutable std::unique_ptr<TStrAttrHash> FAttr;
};

// ---------------------------------------------------------------------------
// The tolerant reader. It never fails on malformed text; what it cannot
// place goes into the nearest open element or the top node. Nesting deeper
// than MaxXMLDepth raises EXMLError.
class TxmlParser
{
public:
    explicit TxmlParser(TxmlNode *root = nullptr);
    ~TxmlParser();
    TxmlNode *Root() const { return FRoot; }
    // The created top node "Root" when none was given (caller takes it).
    std::unique_ptr<TxmlNode> TakeRoot();
    const QString &Encoding() const { return FEncoding; }
    // False when the last input was not a whole document: elements left
    // open, close tags without an open element, stray text at the top, a
    // parse that stopped early, or a file that exists but cannot be read.
    bool WellFormed() const { return FWellFormed; }

    void LoadFromFile(const QString &fileName);
    void LoadFromStream(QIODevice *stream);
    void LoadFromBytes(const QByteArray &bytes);
    void SaveToFile(const QString &fileName);

private:
    void Parse(const QString &text);
    QString FEncoding;
    TxmlNode *FRoot = nullptr;
    std::unique_ptr<TxmlNode> FOwnedRoot;
    bool FWellFormed = true;
};

std::unique_ptr<TxmlNode> LoadXMLFile(const QString &fileName);
std::unique_ptr<TxmlNode> LoadXMLStream(QIODevice *stream);

// "&#n;" below 128, "&amp;", "&lt;", "&gt;", "&quot;" and "&nbsp;" decoded;
// everything else copied.
QString DecodeXMLEntities(const QString &text);
// '"', '&', '<' and '>' as entities; the text ends at its first NUL.
QString EncodeXMLEntities(const QString &text);
// An attribute value as the writer puts it between double quotes: the
// entities above, and line breaks, tabs and other control characters, and
// blanks at either end, as character references, so that the reader (which
// turns line breaks into blanks and trims values) gives the text back as
// it was.
QString EncodeXMLAttribute(const QString &text);

// The encoding of XML files. Writing: UTF-8, always, with a declaration
// that names it. Reading (DecodeXMLText): a byte-order mark or a declared
// encoding wins; a file without either (a legacy file, or one made by hand)
// is UTF-8 when its bytes are valid UTF-8, else the legacy 8-bit code page
// (windows-1252).
QString DecodeXMLText(const QByteArray &bytes);

// Every "&" removed; of two adjacent ones the second stays.
QString RemoveAmpersands(const QString &text);

// Integer text as the settings read it: optional blanks and sign, decimal,
// or hexadecimal after "$", "x" or "0x". False when it is not one.
bool XMLStrToInt(const QString &text, int &value);

// Small helpers shared by the tree and its reader and writer.
namespace xmlInternal {
// Element and attribute names: case-insensitive, Unicode letters folded.
bool SameName(const QString &a, const QString &b);
inline bool IsCtl(QChar c) { return c.unicode() <= 32; }
// Characters with codes up to 32 trimmed from both ends.
QString TrimCtl(const QString &s);
bool HasNonBlank(const QString &s);
} // namespace xmlInternal
