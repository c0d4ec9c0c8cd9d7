/*
 * Implements an in-memory XML tree: entity coding, attribute lists, node search, typed attribute
 * access, copying and merging. A parent owns its children through unique pointers, and the raw
 * pointers handed out stay usable until that node or one of its ancestors is freed. Value and
 * attribute texts may be held undecoded; Prepare decodes a node once, and FPrepared records which
 * form the node is in. Code that touches FValue or FAttr directly must therefore call Prepare
 * first or carry the flag along with the texts. The typed getters and setters go through GetValues
 * and SetValues, which do this themselves.
 */
#include "xXML.h"

#include "xDateFormat.h"
#include "xToken.h"

#include <QDate>
#include <QFile>
#include <QTime>

#include <algorithm>
#include <cmath>

const QString XMLBannerText = QStringLiteral("created by Veltranix XML package");

// ===========================================================================
// Helpers shared with the reader and writer

bool xmlInternal::SameName(const QString &a, const QString &b)
{
    // Qt folds letters beyond ASCII here, while SameTextLower folds A to Z and nothing else.
    // Lookups built on the two can therefore differ for names with accented letters.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString xmlInternal::TrimCtl(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && IsCtl(s[b]))
        ++b;
    while (e > b && IsCtl(s[e - 1]))
        --e;
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

bool xmlInternal::HasNonBlank(const QString &s)
{
    // An empty text has no such character and gives false.
    return std::any_of(s.begin(), s.end(), [](QChar c) { return !IsCtl(c); });
}

namespace {

using namespace xmlInternal;

// Name lists are split at commas and semicolons, stored values at blanks as well. A name in a set
// must therefore have no blank inside, or GetEnumValue cannot match it.
const TCharSet EnumNameDelims{u',', u';'};
const TCharSet EnumWordDelims{u' ', u',', u';'};

// Values compared after removing "&", ASCII letters folded.
bool SameAmpText(const QString &a, const QString &b)
{
    return SameTextLower(RemoveAmpersands(a), RemoveAmpersands(b));
}

// The position in the result is the bit number or ordinal used by the enum accessors. Adjacent
// delimiters count as one, so "a,,b" gives b the index 1.
QStringList EnumNameList(const QString &enumNames)
{
    QStringList names;
    const int n = WordCount(enumNames, EnumNameDelims);
    for (int i = 1; i <= n; ++i)
        names << ExtractWord(i, enumNames, EnumNameDelims).trimmed();
    return names;
}

// Lines "name=value" of an attribute selector.
QList<TAttrRec> ParseAttrLines(const QStringList &lines)
{
    QList<TAttrRec> result;
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        // Splits at the first "=", so "a=b=c" means attribute a with value "b=c". A line without
        // "=" asks for an empty value.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            result.append({line, QString()});
        else
            result.append({line.left(eq), line.mid(eq + 1)});
    }
    return result;
}

// An empty pair list matches any node. GetValues gives an empty text for a missing attribute, so a
// pair with an empty value also matches a node that lacks the attribute.
bool MatchAttrList(const TxmlNode *node, const QList<TAttrRec> &pairs)
{
    for (const TAttrRec &p : pairs)
        if (!SameAmpText(node->GetValues(p.Name), p.Value))
            return false;
    return true;
}

// Day zero of the TDateTime scale; dates are held as days since then, with the time of day as the
// fraction.
QDate BaseDate() { return QDate(1899, 12, 30); }

} // namespace

// ===========================================================================
// Free text routines

QString RemoveAmpersands(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Drops the marker and keeps what follows it: "&File" becomes "File", and a lone "&" at
        // the end vanishes.
        if (text[i] == u'&') {
            // The scan moves on after a deletion, so of "&&" the second stays.
            if (i + 1 < text.size())
                result += text[++i];
            continue;
        }
        result += text[i];
    }
    return result;
}

// Accepts leading spaces, one sign and then decimal digits, or hexadecimal digits after "$", "x"
// or "0x"; "-$10" gives -16. Trailing blanks or any other character make it fail. On failure value
// is left untouched, so callers set their default beforehand.
bool XMLStrToInt(const QString &text, int &value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return false;
    quint64 acc = 0;
    // The negative decimal limit is one higher so that -2147483648 can be read. Testing against
    // the limit after each digit also keeps acc far from overflowing its 64 bits.
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < n; ++i) {
        // isDigit accepts digits of other scripts as well, hence the extra test for codes below
        // 128 before the subtraction.
        const int d = QChar(text[i]).isDigit() && text[i].unicode() < 128
                          ? text[i].unicode() - '0'
                          : (base == 16 && text[i].unicode() < 128 && std::isxdigit(text[i].unicode())
                                 ? std::tolower(text[i].unicode()) - 'a' + 10
                                 : -1);
        if (d < 0)
            return false;
        acc = acc * quint64(base) + quint64(d);
        if (acc > limit)
            return false;
    }
    // Hexadecimal texts may fill all 32 bits; they wrap as the value's bit pattern.
    const qint64 v = base == 16 ? qint64(qint32(quint32(acc))) : qint64(acc);
    value = int(negative ? -v : v);
    return true;
}

// Works in one pass and does not look again at what it has put out, so "&amp;lt;" becomes "&lt;"
// and not "<". Decoding the same text twice would change it, which is why Prepare guards this call
// with a flag.
QString DecodeXMLEntities(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto startsAt = [&](qsizetype pos, QLatin1StringView what) {
        return QStringView(text).mid(pos).startsWith(what);
    };
    while (i < n) {
        const QChar c = text[i];
        if (c != u'&') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && text[i + 1] == u'#') {
            // Without a semicolon the rest of the text is taken as the number, so a closing "&#65"
            // still gives "A".
            qsizetype semi = text.indexOf(u';', i + 2);
            const qsizetype end = semi < 0 ? n : semi;
            QString number = text.mid(i + 2, end - i - 2);
            // XMLStrToInt knows "$" as a hexadecimal prefix: "&#x41;" is read as "$41", which is
            // 65.
            if (number.startsWith(u'x') || number.startsWith(u'X'))
                number = u'$' + number.mid(1);
            int v = 0;
            // XMLStrToInt would accept a leading blank or sign, so these are ruled out here first.
            if (!number.isEmpty() && number[0] != u' ' && number[0] != u'-' && number[0] != u'+'
                && XMLStrToInt(number, v) && v >= 0) {
                const qsizetype next = semi < 0 ? n : semi + 1;
                // Codes from 128 up are not converted; the whole reference is copied as it stands,
                // so "&#65;" gives "A" while "&#228;" stays "&#228;".
                if (v < 128)
                    out += QChar(char16_t(v));
                else
                    out += text.mid(i, next - i);
                i = next;
                continue;
            }
            out += c;
            ++i;
            continue;
        }
        struct Entity { QLatin1StringView Name; QChar Char; };
        static const Entity entities[] = {
            {QLatin1StringView("&amp;"), u'&'},  {QLatin1StringView("&lt;"), u'<'},
            {QLatin1StringView("&gt;"), u'>'},   {QLatin1StringView("&quot;"), u'"'},
            {QLatin1StringView("&nbsp;"), u' '},
        };
        bool done = false;
        for (const Entity &e : entities) {
            if (startsAt(i, e.Name)) {
                out += e.Char;
                i += e.Name.size();
                done = true;
                break;
            }
        }
        // An "&" that starts none of the listed entities is kept as an ordinary character, and the
        // scan goes on right behind it.
        if (!done) {
            out += c;
            ++i;
        }
    }
    return out;
}

// The text ends at an embedded zero character. The apostrophe is not escaped, so an attribute
// written with this must stand in double quotes, as AttrText does.
QString EncodeXMLEntities(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case 0: return out;
        case '"': out += QLatin1StringView("&quot;"); break;
        case '&': out += QLatin1StringView("&amp;"); break;
        case '<': out += QLatin1StringView("&lt;"); break;
        case '>': out += QLatin1StringView("&gt;"); break;
        default: out += c;
        }
    }
    return out;
}

QString EncodeXMLAttribute(const QString &text)
{
    // Entities are encoded first; done afterwards, the "&" of the numeric references added below
    // would be escaped again.
    QString out = EncodeXMLEntities(text);
    // Characters with codes up to 32 at the ends are trimmed on reading, and
    // control characters inside are turned into blanks by the reader (line
    // breaks) or by other parsers' attribute rules (tabs).
    qsizetype lead = 0;
    while (lead < out.size() && IsCtl(out[lead]))
        ++lead;
    qsizetype tail = out.size();
    while (tail > lead && IsCtl(out[tail - 1]))
        --tail;
    QString result;
    result.reserve(out.size());
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        // Blanks are encoded at the ends and left alone inside: " a b" becomes "&#32;a b". Prepare
        // trims an attribute before decoding it, so such an encoded blank survives reading. In a
        // text made of blanks alone, lead reaches the end and each one is encoded.
        if (c < 32 || (c == 32 && (i < lead || i >= tail)))
            result += QStringLiteral("&#%1;").arg(int(c));
        else
            result += out[i];
    }
    return result;
}

// ===========================================================================
// TStrAttrHash

void TStrAttrHash::Clear() { FList.clear(); }

// Capacities up to 8 grow by 4, those from 9 to 64 by 16, and larger ones by a quarter, for
// example from 100 to 125.
void TStrAttrHash::Grow()
{
    const size_t cap = FList.capacity();
    const size_t delta = cap > 64 ? cap / 4 : (cap < 9 ? 4 : 16);
    FList.reserve(cap + delta);
}

// Does not look for an existing key. After a duplicate, the lookups keep finding the earlier
// entry; Put is the variant that replaces. Growing moves the records, so pointers from GetAttr
// must not be kept across this call.
void TStrAttrHash::Add(const QString &key, const QString &value)
{
    if (FList.size() == FList.capacity())
        Grow();
    FList.push_back({key, value});
}

void TStrAttrHash::Put(const QString &key, const QString &value)
{
    // An existing entry keeps its place and the spelling of its name; just the value changes.
    if (TAttrRec *rec = GetAttr(key))
        rec->Value = value;
    else
        Add(key, value);
}

int TStrAttrHash::IndexOf(const QString &key) const
{
    for (size_t i = 0; i < FList.size(); ++i)
        if (SameName(FList[i].Name, key))
            return int(i);
    return -1;
}

// Gives the same empty text for a missing key and for an empty value; IndexOf tells the two apart.
QString TStrAttrHash::Get(const QString &key) const
{
    const int i = IndexOf(key);
    return i < 0 ? QString() : FList[size_t(i)].Value;
}

TAttrRec *TStrAttrHash::GetAttr(const QString &key)
{
    const int i = IndexOf(key);
    return i < 0 ? nullptr : &FList[size_t(i)];
}

const TAttrRec *TStrAttrHash::GetAttr(const QString &key) const
{
    const int i = IndexOf(key);
    return i < 0 ? nullptr : &FList[size_t(i)];
}

void TStrAttrHash::Assign(const TStrAttrHash &hash)
{
    if (&hash != this)
        FList = hash.FList;
}

// The index must be within the list, since erase does not check it. Callers take it from IndexOf
// after testing for -1.
void TStrAttrHash::Remove(int index)
{
    FList.erase(FList.begin() + index);
}

// ===========================================================================
// Node lists and enumerators

bool TxmlNodeListEnumerator::MoveNext()
{
    // The count is read again on each step. At the end FIndex stays on the last item instead of
    // moving past it.
    if (!FList || FIndex + 1 >= FList->Count())
        return false;
    ++FIndex;
    return true;
}

TxmlNode *TxmlNodeListEnumerator::GetCurrent() const
{
    return FList && FIndex >= 0 ? FList->GetNode(FIndex) : nullptr;
}

TEnumRange<TxmlNodeListEnumerator> Range(const IxmlNodeListPtr &list)
{
    return TEnumRange(TxmlNodeListEnumerator(list));
}

// Takes a snapshot of plain pointers when it is built. The list does not own the nodes, so they
// must outlive it, and nodes added later do not appear. A null parent gives an empty list.
TxmlNodeList::TxmlNodeList(const TxmlNode *parent, const QString &name, bool recurse)
{
    if (parent)
        Collect(parent, name, recurse);
}

void TxmlNodeList::Collect(const TxmlNode *parent, const QString &name, bool recurse)
{
    for (int i = 0; i < parent->Count(); ++i) {
        TxmlNode *child = parent->GetNodes(i);
        if (child->IsName(name))
            FItems.push_back(child);
        // Descends below matching nodes too, so nested nodes of the same name are found, with the
        // outer one listed before the inner.
        if (recurse)
            Collect(child, name, true);
    }
}

TxmlNode *TxmlNodeList::GetNode(int index) const
{
    return index >= 0 && size_t(index) < FItems.size() ? FItems[size_t(index)] : nullptr;
}

// shared_from_this needs the list to be held by a shared pointer, which TxmlNode::List provides.
// The enumerator is handed that pointer, so a list made in a loop header can be walked.
TxmlNodeListEnumerator TxmlNodeList::GetEnumerator()
{
    return TxmlNodeListEnumerator(shared_from_this());
}

bool TxmlNodeEnumerator::MoveNext()
{
    if (!FNode || FIndex + 1 >= FNode->Count())
        return false;
    ++FIndex;
    return true;
}

TxmlNode *TxmlNodeEnumerator::GetCurrent() const
{
    return FNode && FIndex >= 0 ? FNode->GetNodes(FIndex) : nullptr;
}

// ===========================================================================
// TxmlNode: structure

TxmlNode::TxmlNode() = default;

TxmlNode::TxmlNode(const QString &name) : FName(name) {}

TxmlNode::~TxmlNode()
{
    // Free deep subtrees without deep recursion: hand the grandchildren to
    // this node's own list first.
    while (!FNodes.empty()) {
        std::unique_ptr<TxmlNode> child = std::move(FNodes.back());
        FNodes.pop_back();
        for (auto &grand : child->FNodes)
            FNodes.push_back(std::move(grand));
        // The child now has no children left, so its own destructor finds nothing to do when it is
        // freed at the end of this pass.
        child->FNodes.clear();
    }
}

// The parent owns the new node, which is appended to its children; the returned pointer is for
// access and must not be deleted. A null parent throws, and the node just made is freed on the way
// out.
TxmlNode *TxmlNode::Create(TxmlNode *parent)
{
    auto node = std::make_unique<TxmlNode>();
    TxmlNode *raw = node.get();
    if (parent) {
        raw->FValid = false;
        parent->AttachChild(std::move(node));
        return raw;
    }
    // A free node must be owned by its caller: use the constructor.
    throw Exception(QStringLiteral("A node without a parent is created by its owner"));
}

// Takes over ownership and sets the back pointer. An index that is negative or beyond the last
// child appends. There is no test for cycles here; SetParent and the owning form of Add make it
// before they call.
void TxmlNode::AttachChild(std::unique_ptr<TxmlNode> child, int index)
{
    child->FParent = this;
    if (index < 0 || size_t(index) >= FNodes.size())
        FNodes.push_back(std::move(child));
    else
        FNodes.insert(FNodes.begin() + index, std::move(child));
}

int TxmlNode::ChildIndex(const TxmlNode *child) const
{
    for (size_t i = 0; i < FNodes.size(); ++i)
        if (FNodes[i].get() == child)
            return int(i);
    return -1;
}

// Hands ownership to the caller and clears the parent pointer. The result is null if the node is
// not a direct child.
std::unique_ptr<TxmlNode> TxmlNode::TakeChild(TxmlNode *child)
{
    const int i = ChildIndex(child);
    if (i < 0)
        return nullptr;
    std::unique_ptr<TxmlNode> owned = std::move(FNodes[size_t(i)]);
    // Moving the pointer out leaves a null slot, which has to go because the loops over FNodes use
    // their entries without a test.
    FNodes.erase(FNodes.begin() + i);
    owned->FParent = nullptr;
    return owned;
}

// A node counts as part of its own subtree, so the cycle tests also refuse to place a node below
// itself directly.
bool TxmlNode::IsInSubtreeOf(const TxmlNode *ancestor) const
{
    for (const TxmlNode *n = this; n; n = n->FParent)
        if (n == ancestor)
            return true;
    return false;
}

// Out-of-range indexes give null, which GetNextSibling relies on when it asks for the index after
// the last child.
TxmlNode *TxmlNode::GetNodes(int index) const
{
    return index >= 0 && size_t(index) < FNodes.size() ? FNodes[size_t(index)].get() : nullptr;
}

TxmlNode *TxmlNode::Add()
{
    auto node = std::make_unique<TxmlNode>();
    TxmlNode *raw = node.get();
    AttachChild(std::move(node));
    return raw;
}

TxmlNode *TxmlNode::Add(const QString &nodeName)
{
    TxmlNode *node = Create(this);
    node->FName = nodeName;
    return node;
}

// Moves a node that already has a parent, through SetParent, which throws for one that has none;
// those are passed in as a unique pointer. A node that is already a child here keeps its position.
TxmlNode *TxmlNode::Add(TxmlNode *node)
{
    if (node)
        node->SetParent(this);
    return node;
}

TxmlNode *TxmlNode::Add(std::unique_ptr<TxmlNode> node)
{
    if (!node)
        return nullptr;
    if (IsInSubtreeOf(node.get()))
        throw Exception(QStringLiteral("An XML node cannot be placed below itself"));
    TxmlNode *raw = node.get();
    AttachChild(std::move(node));
    return raw;
}

TxmlNode *TxmlNode::Insert(int index)
{
    auto node = std::make_unique<TxmlNode>();
    TxmlNode *raw = node.get();
    AttachChild(std::move(node), index);
    return raw;
}

// Frees the child with its whole subtree, so pointers into it become invalid. An index out of
// range does nothing.
void TxmlNode::Delete(int index)
{
    if (index >= 0 && size_t(index) < FNodes.size())
        FNodes.erase(FNodes.begin() + index);
}

void TxmlNode::Delete(const QString &name)
{
    for (size_t i = 0; i < FNodes.size(); ++i)
        if (FNodes[i]->IsName(name)) {
            Delete(int(i));
            return;
        }
}

void TxmlNode::Delete(TxmlNode *node)
{
    const int i = ChildIndex(node);
    if (i >= 0)
        Delete(i);
}

// Frees this very object when it has a parent; nothing may use the node after the call. Detach is
// the way to take it out and keep it.
void TxmlNode::Remove()
{
    // A node without a parent belongs to whoever created it.
    if (FParent)
        FParent->Delete(this);
}

void TxmlNode::Clear() { FNodes.clear(); }

// iTo is the final index of the moved child. With A, B, C, D, Move(0, 2) gives B, C, A, D and
// Move(2, 0) gives C, A, B, D.
void TxmlNode::Move(int iFrom, int iTo)
{
    const int n = Count();
    if (iFrom < 0 || iFrom >= n || iTo < 0 || iTo >= n || iFrom == iTo)
        return;
    auto first = FNodes.begin();
    if (iFrom < iTo)
        std::rotate(first + iFrom, first + iFrom + 1, first + iTo + 1);
    else
        std::rotate(first + iTo, first + iFrom, first + iFrom + 1);
}

void TxmlNode::SetParent(TxmlNode *value)
{
    if (value == FParent)
        return;
    if (!FParent)
        throw Exception(QStringLiteral("A node without a parent is moved by its owner"));
    if (!value)
        // Nothing would own the node any more: Detach hands it to the caller.
        throw Exception(QStringLiteral("An XML node is taken out of its parent by Detach"));
    if (value->IsInSubtreeOf(this))
        throw Exception(QStringLiteral("An XML node cannot be placed below itself"));
    // TakeChild runs first and clears FParent, then AttachChild sets it to the new parent and puts
    // the node last.
    value->AttachChild(FParent->TakeChild(this));
}

std::unique_ptr<TxmlNode> TxmlNode::Detach()
{
    return FParent ? FParent->TakeChild(this) : nullptr;
}

// Walks the subtree and confirms that each child exists and points back to the node that holds it.
bool TxmlNode::Check() const
{
    for (const auto &child : FNodes)
        if (!child || child->FParent != this || !child->Check())
            return false;
    return true;
}

// ===========================================================================
// TxmlNode: lookup

TxmlNode *TxmlNode::FindNode(const QString &nodeName, TFindNodeOptions options) const
{
    // An empty name means the node itself, not a search that fails.
    if (nodeName.isEmpty())
        return const_cast<TxmlNode *>(this);
    // Direct children are tried before any deeper level, so with the recursive option a direct
    // child wins over an equally named grandchild that comes earlier in the text.
    for (const auto &child : FNodes)
        if (child->IsName(nodeName))
            return child.get();
    if (options & fnRecursive)
        return FindNodeRecursive(nodeName);
    return nullptr;
}

TxmlNode *TxmlNode::FindNodeRecursive(const QString &nodeName) const
{
    for (const auto &child : FNodes) {
        if (TxmlNode *hit = child->FindNode(nodeName, fnRecursive))
            return hit;
    }
    return nullptr;
}

TxmlNode *TxmlNode::FindNode(const QString &nodeName, int &index) const
{
    // The search starts behind index, so the first call passes -1 and later calls pass the index
    // back unchanged. Without a match index keeps its value and the result is null.
    for (int i = std::max(index + 1, 0); i < Count(); ++i)
        if (FNodes[size_t(i)]->IsName(nodeName)) {
            index = i;
            return FNodes[size_t(i)].get();
        }
    return nullptr;
}

TxmlNode *TxmlNode::GetNode(const QString &nodePath, bool bCreate)
{
    // Doubled, leading and trailing backslashes are ignored; a path with no name in it gives null.
    const QStringList names = nodePath.split(u'\\', Qt::SkipEmptyParts);
    if (names.isEmpty())
        return nullptr;
    TxmlNode *node = this;
    for (const QString &name : names) {
        // Takes the first child of that name and does not try others: if the first "a" has no "b",
        // then "a\b" is not found even if a second "a" has one. With bCreate the missing "b" goes
        // below the first "a".
        TxmlNode *next = node->FindNode(name);
        if (!next) {
            if (!bCreate)
                return nullptr;
            next = node->Add();
            next->FName = name;
        }
        node = next;
    }
    return node;
}

TxmlNode *TxmlNode::OpenNode(const QString &nodeName)
{
    TxmlNode *node = FindNode(nodeName);
    return node ? node : Add(nodeName);
}

// The last part of the path names the candidates and the parts before it lead to their parent. A
// path ending in a backslash has an empty last part, which lets children of any name match. Values
// are compared with ASCII case folded but with "&" significant, unlike in FindNodeByAttr.
TxmlNode *TxmlNode::GetNodeAttr(const QString &nodePath, const QString &attr, const QString &value) const
{
    QStringList parts = nodePath.split(u'\\');
    const QString last = parts.takeLast();
    const TxmlNode *node = this;
    for (const QString &name : parts) {
        if (name.isEmpty())
            continue;
        node = node->FindNode(name);
        if (!node)
            return nullptr;
    }
    for (const auto &child : node->FNodes)
        if ((last.isEmpty() || child->IsName(last)) && SameTextLower(child->GetValues(attr), value))
            return child.get();
    return nullptr;
}

TxmlNode *TxmlNode::FindNodeByAttr(const QString &nodeName, const QString &attr, const QString &value) const
{
    for (const auto &child : FNodes)
        if ((nodeName.isEmpty() || SameTextLower(child->FName, nodeName))
            && SameAmpText(child->GetValues(attr), value))
            return child.get();
    return nullptr;
}

TxmlNode *TxmlNode::FindNodeByAttr2(const QString &nodeName, const QString &attr, const QString &value) const
{
    // The pair is split again at its first "=", so attr must not contain that character.
    return FindNode(nodeName, QStringList{attr + u'=' + value});
}

TxmlNode *TxmlNode::FindNode(const QString &nodeName, const QStringList &attrLines) const
{
    const QList<TAttrRec> pairs = ParseAttrLines(attrLines);
    for (const auto &child : FNodes)
        if ((nodeName.isEmpty() || SameTextLower(child->FName, nodeName)) && MatchAttrList(child.get(), pairs))
            return child.get();
    return nullptr;
}

// Tests the direct children first and then goes down child by child. The result is the first match
// in that order, or null.
TxmlNode *TxmlNode::FindNodeByAttrRecursive(const QString &nodeName, const QString &attr,
                                            const QString &value) const
{
    if (TxmlNode *hit = FindNodeByAttr2(nodeName, attr, value))
        return hit;
    for (const auto &child : FNodes)
        if (TxmlNode *hit = child->FindNodeByAttrRecursive(nodeName, attr, value))
            return hit;
    return nullptr;
}

// Finds the child that corresponds to a node of another tree, as Merge needs it. With attrName,
// the name and that one attribute decide, and two nodes that both lack it agree. Without it, the
// attribute lists must have the same count and equal values; their order does not matter.
TxmlNode *TxmlNode::FindNode(const TxmlNode *node, const QString &attrName) const
{
    if (!node)
        return nullptr;
    node->Prepare();
    for (const auto &child : FNodes) {
        TxmlNode *c = child.get();
        // FAttr is read directly further down, so both nodes must be decoded before their values
        // are compared.
        c->Prepare();
        if (!SameAmpText(c->FName, node->FName))
            continue;
        if (!attrName.isEmpty()) {
            if (SameAmpText(c->GetValues(attrName), node->GetValues(attrName)))
                return c;
            continue;
        }
        const int nc = c->FAttr ? c->FAttr->Count() : 0;
        const int nn = node->FAttr ? node->FAttr->Count() : 0;
        if (nc != nn)
            continue;
        bool same = true;
        for (int i = 0; i < nn && same; ++i) {
            const TAttrRec &rec = node->FAttr->GetItem(i);
            // This line is reached when the other node has attributes and the counts are equal, so
            // c->FAttr cannot be null here.
            const TAttrRec *other = c->FAttr->GetAttr(rec.Name);
            same = other && SameAmpText(other->Value, rec.Value);
        }
        if (same)
            return c;
    }
    return nullptr;
}

bool TxmlNode::IsName(const QString &name) const { return SameName(FName, name); }

// Starts with the topmost node's own name, giving "r\a\b". GetNode called on r expects the path
// without it, "a\b".
QString TxmlNode::GetPath() const
{
    QString path = FName;
    for (const TxmlNode *p = FParent; p; p = p->FParent)
        path = p->FName + u'\\' + path;
    return path;
}

TxmlNode *TxmlNode::GetNextSibling() const
{
    if (!FParent)
        return nullptr;
    return FParent->GetNodes(FParent->ChildIndex(this) + 1);
}

TxmlNode *TxmlNode::GetPrevSibling() const
{
    if (!FParent)
        return nullptr;
    const int i = FParent->ChildIndex(this);
    return i > 0 ? FParent->GetNodes(i - 1) : nullptr;
}

// With bSameName it counts the earlier siblings of the same name, so in a, b, a the third child
// gives 1 instead of 2. A node without a parent gives -1.
int TxmlNode::Index(bool bSameName) const
{
    if (!FParent)
        return -1;
    const int i = FParent->ChildIndex(this);
    if (!bSameName)
        return i;
    int count = 0;
    for (int k = 0; k < i; ++k)
        if (SameTextLower(FParent->FNodes[size_t(k)]->FName, FName))
            ++count;
    return count;
}

IxmlNodeListPtr TxmlNode::List(const QString &name, bool bRecurse) const
{
    return std::make_shared<TxmlNodeList>(this, name, bRecurse);
}

// ===========================================================================
// TxmlNode: values and attributes

void TxmlNode::Prepare() const
{
    if (FPrepared)
        return;
    // The flag makes decoding happen once; a second pass would turn a stored "&lt;" into "<".
    FPrepared = true;
    // The value is decoded before trimming and an attribute is trimmed before decoding. A leading
    // "&#32;" is therefore lost from a value but kept in an attribute.
    FValue = TrimCtl(DecodeXMLEntities(FValue));
    if (FAttr)
        for (int i = 0; i < FAttr->Count(); ++i) {
            TAttrRec &rec = FAttr->GetItem(i);
            rec.Value = DecodeXMLEntities(TrimCtl(rec.Value));
        }
}

QString TxmlNode::Value() const
{
    Prepare();
    return FValue;
}

void TxmlNode::SetValue(const QString &value)
{
    // Prepared first, so that the writer escapes what code stores here.
    Prepare();
    FValue = value;
}

// Creates the list on first use and hands it out without calling Prepare, so its values may still
// be in undecoded form.
TStrAttrHash &TxmlNode::AttrList()
{
    if (!FAttr)
        FAttr = std::make_unique<TStrAttrHash>();
    return *FAttr;
}

QString TxmlNode::GetValues(const QString &name) const
{
    Prepare();
    return FAttr ? FAttr->Get(name) : QString();
}

void TxmlNode::SetValues(const QString &name, const QString &value)
{
    AttrList();
    // Decoding has to come before Put. Otherwise a later Prepare would also decode the new value,
    // and a stored "&amp;" would turn into "&".
    Prepare();
    FAttr->Put(name, value);
}

bool TxmlNode::ValueExists(const QString &name) const
{
    // Prepare changes values but not names, so this test works on an undecoded node as well.
    return FAttr && FAttr->IndexOf(name) >= 0;
}

void TxmlNode::DeleteValue(const QString &name)
{
    if (FAttr) {
        const int i = FAttr->IndexOf(name);
        if (i >= 0)
            FAttr->Remove(i);
    }
}

void TxmlNode::ClearValues()
{
    if (FAttr)
        FAttr->Clear();
}

QString TxmlNode::AttrText() const
{
    Prepare();
    if (!FAttr)
        return QString();
    QStringList parts;
    for (int i = 0; i < FAttr->Count(); ++i) {
        const TAttrRec &rec = FAttr->GetItem(i);
        parts << rec.Name + QStringLiteral("=\"") + EncodeXMLAttribute(rec.Value) + u'"';
    }
    return parts.join(u' ');
}

// Tries an integer, then a floating-point number, then the word "true" in any case. Of an integer
// the low byte decides, so "-1" is true and "256" is false; "0.5" is true by the second test. A
// missing attribute gives false.
bool TxmlNode::GetValueBool(const QString &name) const
{
    const QString s = GetValues(name);
    int v = 0;
    if (XMLStrToInt(s, v))
        return (v & 0xFF) != 0;
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (ok)
        return d != 0;
    return s.compare(QLatin1StringView("true"), Qt::CaseInsensitive) == 0;
}

void TxmlNode::SetValueBool(const QString &name, bool value)
{
    SetValues(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

int TxmlNode::GetValueInt(const QString &name) const
{
    int v = 0;
    return XMLStrToInt(GetValues(name), v) ? v : 0;
}

void TxmlNode::SetValueInt(const QString &name, int value)
{
    SetValues(name, QString::number(value));
}

// Builds a bit set from a list of names: with "Left,Right,Top", the text "[Left,Top]" gives 1 + 4
// = 5. Unknown words are ignored. An empty or missing attribute gives def, while "[]" gives 0.
quint64 TxmlNode::GetEnumValue(const QString &name, const QString &enumNames, quint64 def) const
{
    QString s = GetValues(name);
    if (s.isEmpty())
        return def;
    const QStringList names = EnumNameList(enumNames);
    if (!s.isEmpty() && QStringView(u"([{").contains(s.front()))
        s.remove(0, 1);
    if (!s.isEmpty() && QStringView(u")]}").contains(s.back()))
        s.chop(1);
    quint64 result = 0;
    const int words = WordCount(s, EnumWordDelims);
    for (int w = 1; w <= words; ++w) {
        const QString word = ExtractWord(w, s, EnumWordDelims);
        // The result has 64 bits, so names from index 64 on are not considered.
        for (int i = 0; i < names.size() && i < 64; ++i)
            if (SameName(names[i], word)) {
                result |= quint64(1) << i;
                break;
            }
    }
    return result;
}

// Bits without a name in the list are dropped. A value of 0 is stored as "[]", which reads back as
// 0 and not as the default.
void TxmlNode::SetEnumValue(const QString &name, const QString &enumNames, quint64 value)
{
    const QStringList names = EnumNameList(enumNames);
    QStringList set;
    for (int i = 0; i < names.size() && i < 64; ++i)
        if (value & (quint64(1) << i))
            set << names[i];
    SetValues(name, u'[' + set.join(u',') + u']');
}

int TxmlNode::GetOrdValue(const QString &name, const QString &enumNames, int def) const
{
    const QString s = GetValues(name);
    const QStringList names = EnumNameList(enumNames);
    for (int i = 0; i < names.size(); ++i)
        if (SameName(names[i], s))
            return i;
    return def;
}

void TxmlNode::SetOrdValue(const QString &name, const QString &enumNames, int value)
{
    const QStringList names = EnumNameList(enumNames);
    // An index outside the list is stored as an empty text.
    SetValues(name, value >= 0 && value < names.size() ? names[value] : QString());
}

namespace {

// A date part "mmddyy", read from its end; invalid gives today's date.
TDateTime ReadDatePart(const QString &text)
{
    const QString s = text.trimmed();
    // Picks two digits counted from the end of the text. "031524" gives 24 for the year, 15 for
    // the day and 03 for the month, hence 15 March 2024.
    auto field = [&](qsizetype fromEnd, int &out) {
        if (s.size() < fromEnd)
            return false;
        bool ok = false;
        out = s.mid(s.size() - fromEnd, 2).toInt(&ok);
        return ok;
    };
    int yy = 0, dd = 0, mm = 0;
    QDate date;
    if (field(2, yy) && field(4, dd) && field(6, mm))
        // Two-digit years: 00..49 are this century's, 50..99 the last one's.
        date = QDate(yy < 50 ? 2000 + yy : 1900 + yy, mm, dd);
    if (!date.isValid())
        return std::trunc(Now());
    return double(BaseDate().daysTo(date));
}

// "hh:nn:ss"; missing or non-numeric fields read 0, an invalid time gives 0.
TDateTime ReadTimePart(const QString &text)
{
    const QStringList parts = text.trimmed().split(u':');
    int f[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts[i].trimmed().toInt(&ok);
        f[i] = ok ? v : 0;
    }
    const QTime t(f[0], f[1], f[2]);
    if (!t.isValid())
        return 0;
    // Gives the time as a fraction of a day, so "12:00:00" becomes 43200 / 86400 = 0.5.
    return (f[0] * 3600.0 + f[1] * 60.0 + f[2]) / 86400.0;
}

} // namespace

// A blank separates date and time: "031524 12:00:00" gives 45366 + 0.5. Without a blank, a colon
// marks a pure time. Anything else is read as a date, so an empty or missing attribute gives
// today's date.
TDateTime TxmlNode::GetValueDate(const QString &name) const
{
    const QString s = GetValues(name);
    const qsizetype blank = s.indexOf(u' ');
    if (blank >= 0)
        return ReadDatePart(s.left(blank)) + ReadTimePart(s.mid(blank + 1));
    if (s.contains(u':'))
        return ReadTimePart(s);
    return ReadDatePart(s);
}

void TxmlNode::SetValueDate(const QString &name, TDateTime value)
{
    // The process-wide settings, except that the time separator stays ":"
    // so that the file reads back in every locale.
    TFormatSettings settings = FormatSettings();
    settings.TimeSeparator = u':';
    const double days = std::trunc(value);
    // Leaves out the part that is zero: 0.5 is written as a time alone and 45366 as a date alone.
    // The year has two digits, so ReadDatePart restores the years 1950 to 2049.
    const char *pattern = days == 0 ? "hh:nn:ss" : (value == days ? "mmddyy" : "mmddyy hh:nn:ss");
    SetValues(name, FormatDateTime(QString::fromLatin1(pattern), value, settings));
}

// Appends the values of the direct children, whatever their names, without clearing the list
// first.
void TxmlNode::ReadList(QStringList &strings) const
{
    for (const auto &child : FNodes)
        strings << child->Value();
}

void TxmlNode::WriteList(const QStringList &strings, int count)
{
    // Removes the existing children of any name, not just earlier "Item" nodes.
    Clear();
    const int last = count <= 0 ? int(strings.size()) - 1 : std::min(count, int(strings.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        TxmlNode *item = Add();
        item->FName = QStringLiteral("Item");
        item->SetValue(strings[i]);
    }
}

QString TxmlNode::OutDentValue() const
{
    QString v = Value();
    while (!v.isEmpty() && (v.front() == u'\r' || v.front() == u'\n'))
        v.remove(0, 1);
    while (!v.isEmpty() && (v.back() == u'\r' || v.back() == u'\n'))
        v.chop(1);
    // Pairs must be reduced before single returns; in the other order each CR LF would count as
    // two breaks.
    v.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n"));
    v.replace(u'\r', u'\n');
    QStringList lines = v.split(u'\n');
    // The indent is measured on the first line and taken off each line: "  a" followed by "    b"
    // becomes "a" and "  b". The result is joined with CR LF whatever breaks the value had.
    qsizetype indent = 0;
    if (!lines.isEmpty())
        while (indent < lines[0].size() && lines[0][indent] == u' ')
            ++indent;
    for (QString &line : lines)
        line.remove(0, indent);
    return lines.join(QLatin1StringView("\r\n"));
}

// ===========================================================================
// TxmlNode: copying and merging

void TxmlNode::CopyChildFrom(const TxmlNode *src)
{
    // Deep copy of src appended to this node's children.
    TxmlNode *copy = Create(this);
    copy->FName = src->FName;
    copy->FNodeType = src->FNodeType;
    // Flag, attributes and value are copied as they are. An undecoded source gives an undecoded
    // copy, which decodes itself on first access.
    copy->FPrepared = src->FPrepared;
    if (src->FAttr)
        copy->AttrList().Assign(*src->FAttr);
    copy->FValue = src->FValue;
    for (const auto &child : src->FNodes)
        copy->CopyChildFrom(child.get());
}

void TxmlNode::Assign(const TxmlNode *node)
{
    if (!node || node == this)
        return;
    std::unique_ptr<TxmlNode> holder;
    if (node->IsInSubtreeOf(this)) {
        // The source would be freed by clearing this node: copy it first.
        holder = std::make_unique<TxmlNode>();
        // The fresh holder is not an ancestor of the source, so this inner call takes the direct
        // path and does not nest further.
        holder->Assign(node);
        node = holder.get();
    }
    Clear();
    // Attributes this node keeps (the source has none) are decoded first:
    // the copy is marked decoded, and the writer escapes decoded text.
    Prepare();
    FName = node->FName;
    // Value() decodes the source's attributes too, so it must run before the flag and the
    // attribute list are copied below.
    FValue = node->Value();
    FPrepared = node->FPrepared;
    if (node->FAttr)
        AttrList().Assign(*node->FAttr);
    for (const auto &child : node->FNodes)
        CopyChildFrom(child.get());
}

// Overlays node onto this tree. With addNode, node itself is matched or added among the children
// here; without it, just its children are, and this node keeps its own value and attributes.
void TxmlNode::CopyNode(const TxmlNode *node, bool addNode)
{
    if (!node)
        return;
    // The children are listed up front because the copying below may append to the very list being
    // walked, for instance when node is this node.
    std::vector<const TxmlNode *> sources;
    for (const auto &child : node->FNodes)
        sources.push_back(child.get());
    if (!addNode) {
        for (const TxmlNode *child : sources)
            CopyNode(child, true);
        return;
    }
    if (node->FNodeType == xnComment) {
        // A comment has no name to match by: it is always added.
        CopyChildFrom(node);
        return;
    }
    const QString nameAttr = QStringLiteral("Name");
    // Matches by node name and "Name" attribute. Nodes without that attribute read it as empty and
    // so match by node name alone.
    TxmlNode *target = FindNodeByAttr(node->FName, nameAttr, node->GetValues(nameAttr));
    if (!target)
        target = Add(node->FName);
    if (target != node && (!node->FAttr || node->FAttr->Count() == 0) && target->FPrepared != node->FPrepared) {
        // The target keeps its own attributes under the source's flag:
        // both decoded, so that flag, attributes and value agree.
        node->Prepare();
        target->Prepare();
    }
    target->FPrepared = node->FPrepared;
    // A source with attributes replaces the target's whole list instead of merging by name. The
    // value is overwritten in any case, even by an empty one.
    if (node->FAttr && node->FAttr->Count() > 0 && target != node)
        target->AttrList().Assign(*node->FAttr);
    target->FValue = node->FValue;
    for (const TxmlNode *child : sources)
        target->CopyNode(child, true);
}

// Moves what is missing here out of node, so the source tree is used up in part. A matching child
// keeps its own value and attributes, and the merge goes on among its children. A child moved
// earlier in the loop can be the match for a later one.
void TxmlNode::Merge(TxmlNode *node, const QString &attrName)
{
    if (!node || node == this)
        return;
    // TakeChild shortens node's child list during the loop, so the loop walks this copy of the
    // pointers.
    std::vector<TxmlNode *> sources;
    for (const auto &child : node->FNodes)
        sources.push_back(child.get());
    for (TxmlNode *child : sources) {
        if (TxmlNode *match = FindNode(child, attrName))
            match->Merge(child, attrName);
        else if (!IsInSubtreeOf(child))
            Add(node->TakeChild(child));
    }
}

// The loaded top node is not added; its children are merged with the children here. Nodes that
// found a match stay in the temporary tree and are freed with it on return.
void TxmlNode::AddFile(const QString &fileName, const QString &attrName)
{
    std::unique_ptr<TxmlNode> tree = LoadXMLFile(fileName);
    Merge(tree.get(), attrName);
}

void TxmlNode::LoadFromFile(const QString &fileName, const QString &encoding)
{
    Q_UNUSED(encoding)
    TxmlParser parser(this);
    parser.LoadFromFile(fileName);
}

