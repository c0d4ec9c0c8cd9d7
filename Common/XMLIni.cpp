/*
 * Keeps settings in a tree of XML nodes and moves a cursor, the open key, over it. FRoot is the
 * top of the tree and FNode the open key. FindKey, OpenKey and SetBookmark set FNode, and the read
 * and write methods then work on the attributes or child elements of that node, so a key has to be
 * opened before values are used. Changes stay in memory until Flush writes the tree to the stream
 * or file. ReadFile notes in FDamaged that the file was not a whole document, and the next Flush
 * to that file renames it before writing. With a document element set, the keys sit under it in
 * the file but directly under FRoot in memory.
 */
#include "XMLIni.h"

#include "XMLImpl.h"
#include "FileNameBytes.h"
#include "xFileUtil.h"
#include "xToken.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QScopeGuard>

namespace {

const QString OpenKeyMessage = QStringLiteral("Open key before writing");

QStringList TextLines(const QString &text)
{
    // Lines as a string list splits them: CR LF, LF or CR; a final line
    // break adds no empty line.
    QString t = text;
    // CR LF is folded first; otherwise its CR would become a second line break and add an empty
    // line. For example, "a", CR LF, "b", CR ends up as the two lines "a" and "b".
    t.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n")).replace(u'\r', u'\n');
    if (t.endsWith(u'\n'))
        t.chop(1);
    // Empty text gives no lines, but text that is a single line break gives one empty line, which
    // is why the original text is tested as well.
    return t.isEmpty() && text.isEmpty() ? QStringList() : t.split(u'\n');
}

bool ContainsNode(const TxmlNode *root, quintptr handle)
{
    // Compares addresses only, so a stale handle is never followed.
    std::vector<const TxmlNode *> stack{root};
    // Walks the tree with its own stack, so deep nesting costs no call depth. The root itself
    // counts as contained, which lets a bookmark on the top node be restored.
    while (!stack.empty()) {
        const TxmlNode *n = stack.back();
        stack.pop_back();
        if (quintptr(n) == handle)
            return true;
        for (int i = 0; i < n->Count(); ++i)
            stack.push_back(n->GetNodes(i));
    }
    return false;
}

// A node of holder's tree, sharing its ownership; none for none.
std::shared_ptr<TxmlNode> Alias(const std::shared_ptr<TxmlNode> &holder, TxmlNode *node)
{
    // The aliasing constructor points at node but counts references on holder, so a pointer to an
    // inner node keeps the whole tree alive. With an empty holder the result points at node and
    // owns nothing.
    return node ? std::shared_ptr<TxmlNode>(holder, node) : nullptr;
}

} // namespace

TXMLIni::TXMLIni(const QString &fileName)
{
    SetFileName(fileName);
    // SetFileName returns early when the new name equals the current one, so an empty name reads
    // nothing and the top node has to be made here.
    if (!FRoot) {
        FRoot = std::make_shared<TxmlNode>(QStringLiteral("Root"));
        FNode = FRoot;
    }
}

TXMLIni::TXMLIni(QIODevice *stream) : FStream(stream)
{
    try {
        FRoot = LoadXMLStream(stream);
    } catch (const EXMLError &) {
        FRoot = std::make_shared<TxmlNode>(QStringLiteral("Root"));
    }
    FNode = FRoot;
}

// FNode stays empty, so a key must be opened before values are read or written. With neither file
// name nor stream, Flush answers false.
TXMLIni::TXMLIni(TxmlNode *node) : FRoot(Alias(nullptr, node)) {}

TXMLIni::TXMLIni(const IXMLIni &other)
    : FFileName(other.GetFileName()), FNode(UnwrapXMLNodeShared(other.GetKeyNode())),
      FRoot(UnwrapXMLNodeShared(other.GetRoot()))
{
}

// Nothing is written here: changes not flushed before the store goes are not saved.
TXMLIni::~TXMLIni() = default;

void TXMLIni::ReadFile()
{
    FDamaged = false;
    TxmlParser parser;
    try {
        parser.LoadFromFile(FFileName);
        // A tree that was read in part is still used, but the flag makes the next Flush to the
        // file rename it first, so the part that was not understood is not overwritten.
        FDamaged = !parser.WellFormed();
        FRoot = parser.TakeRoot();
    } catch (const EXMLError &) {
        FDamaged = true;
        FRoot = std::make_shared<TxmlNode>(QStringLiteral("Root"));
    }
    FNode = FRoot;
    UnwrapDocument();
}

void TXMLIni::SetDocumentElement(const QString &name)
{
    FDocElement = name;
    // The constructor has read the file before a name can be set, so the tree in memory is
    // unwrapped now. Later reads do it through ReadFile.
    UnwrapDocument();
}

void TXMLIni::UnwrapDocument()
{
    if (FDocElement.isEmpty() || !FRoot)
        return;
    TxmlNode *wrapper = nullptr;
    for (TxmlNode *child : FRoot->Children())
        if (child->NodeType() != xnComment && child->Name().compare(FDocElement, Qt::CaseInsensitive) == 0) {
            wrapper = child;
            break;
        }
    if (!wrapper)
        return;
    // Keys found beside the element (a file written both ways) stay; the
    // element's keys join them in their order.
    while (wrapper->Count() > 0)
        FRoot->Add(wrapper->Nodes(0));
    // The open key must leave the wrapper before it is deleted, or FNode would point at a
    // destroyed node.
    if (FNode.get() == wrapper)
        FNode = FRoot;
    FRoot->Delete(wrapper);
}

void TXMLIni::SetFileName(const QString &fileName)
{
    // The old tree is written to its old destination before it is dropped. Giving the current name
    // again therefore flushes but does not reread.
    if (!FFileName.isEmpty() || FStream)
        Flush();
    if (fileName == FFileName)
        return;
    FStream = nullptr;
    FFileName = fileName;
    FNode = nullptr;
    FRoot = nullptr;
    ReadFile();
}

void TXMLIni::Reload()
{
    // Unlike SetFileName this does not flush, so unsaved changes leave the store with the old
    // tree. Other cursors that share ownership of that tree keep it.
    FStream = nullptr;
    FNode = nullptr;
    FRoot = nullptr;
    ReadFile();
}

void TXMLIni::SetKeyNode(const IXMLNodePtr &node) { FNode = UnwrapXMLNodeShared(node); }
IXMLNodePtr TXMLIni::GetKeyNode() const { return WrapXMLNode(FNode); }
IXMLNodePtr TXMLIni::GetRoot() const { return WrapXMLNode(FRoot); }

void TXMLIni::SetRoot(const IXMLNodePtr &node)
{
    // The open key keeps the tree it lies in, so it stays valid.
    FRoot = UnwrapXMLNodeShared(node);
}

TXMLIniBookmark TXMLIni::GetBookmark() const { return TXMLIniBookmark(FNode.get()); }

void TXMLIni::SetBookmark(TXMLIniBookmark value)
{
    // A handle that no longer names an element of this tree opens no key.
    FNode = value && FRoot && ContainsNode(FRoot.get(), value) ? Alias(FRoot, reinterpret_cast<TxmlNode *>(value))
                                                               : nullptr;
}

TxmlNode *TXMLIni::AnyKey() const
{
    if (!FNode)
        throw IniException(OpenKeyMessage);
    return FNode.get();
}

TxmlNode *TXMLIni::ValueKey() const
{
    // The comparison is by node address, so it recognises the top node whichever shared pointer
    // leads to it.
    if (!FNode || FNode == FRoot)
        throw IniException(OpenKeyMessage);
    return FNode.get();
}

void TXMLIni::SectionClear()
{
    TxmlNode *key = ValueKey();
    key->ClearValues();
    key->Clear();
}

void TXMLIni::SectionDelete()
{
    TxmlNode *key = ValueKey();
    // The key is closed before its node is removed, so FNode never names a removed node. Another
    // key must be opened before the next value is used.
    FNode = nullptr;
    key->Remove();
}

int TXMLIni::SectionCount() const
{
    // Counts the values of the open key, not its child keys. No open key counts as 0 and does not
    // raise.
    return FNode && FNode->Attr() ? FNode->Attr()->Count() : 0;
}

bool TXMLIni::KeepAside()
{
    if (!FDamaged)
        return true;
    const QFileInfo info(FFileName);
    // A directory or other non-file under this name is not moved, and the write is refused.
    if (info.exists() && !info.isFile())
        return false;
    if (info.exists()) {
        QString aside = FFileName + QStringLiteral(".bad");
        // Looks for a free name: "a.xml.bad" first, then "a.xml.bad1", "a.xml.bad2" and so on, so
        // earlier copies are kept.
        for (int n = 1; PathExists(aside); ++n)
            aside = FFileName + QStringLiteral(".bad%1").arg(n);
        if (!QFile::rename(FFileName, aside))
            return false;
    }
    // Cleared only once the damaged file is out of the way or found to be gone. A failed rename
    // leaves the flag set, so the next Flush tries again, while after a success later writes do
    // not move the new file.
    FDamaged = false;
    return true;
}

bool TXMLIni::Flush()
{
    FFlushError.clear();
    // A store without a tree is answered like a read-only one.
    if (FReadOnly || !FRoot) {
        FFlushError = QStringLiteral("The settings are read-only");
        return false;
    }
    try {
        if (FStream) {
            FRoot->SaveToStream(FStream);
            return true;
        }
        if (FFileName.isEmpty()) {
            FFlushError = QStringLiteral("The settings have no file");
            return false;
        }
        QDir().mkpath(QFileInfo(FFileName).absolutePath());
        // Must come before either way of saving below, as both replace the file.
        if (!KeepAside()) {
            FFlushError = QStringLiteral("The damaged settings file cannot be kept aside");
            return false;
        }
        if (FDocElement.isEmpty()) {
            FRoot->SaveToFile(FFileName);
            return true;
        }
        // The keys move into the element for the write and back after it:
        // nodes keep their identity, so open keys and cursors stay valid.
        TxmlNode wrapper(FDocElement);
        // Adding a child to the wrapper takes it out of FRoot, so the index advances only past
        // comments. With a comment, A and B, the index stops at 1 while A and then B move out from
        // that position.
        for (int i = 0; i < FRoot->Count();) {
            TxmlNode *child = FRoot->Nodes(i);
            if (child->NodeType() == xnComment)
                ++i; // the writer makes its own banner
            else
                wrapper.Add(child);
        }
        // Runs on return and on an exception from the save. It is declared after the wrapper and
        // so runs before the wrapper is destroyed, which would otherwise take the keys with it.
        const auto restore = qScopeGuard([&] {
            while (wrapper.Count() > 0)
                FRoot->Add(wrapper.Nodes(0));
        });
        wrapper.SaveToFile(FFileName, {}, DefaultWriteXMLOptions | wxoWriteSelf);
        return true;
    } catch (const Exception &e) {
        // Answered as false (the old file stays whole); the reason is kept
        // for the caller that tells it (SaveSettingsStore).
        FFlushError = FailureReasonOf(e);
        return false;
    }
}

void SaveSettingsStore(IXMLIni &Ini)
{
    if (Ini.Flush())
        return;
    // The reason is not part of the IXMLIni interface. The pointer form of the cast gives null for
    // another kind of store, and the error then carries no reason.
    const auto *xml = dynamic_cast<const TXMLIni *>(&Ini);
    throw EInOutError(QStringLiteral("Cannot save the settings"), Ini.GetFileName(),
                      xml ? xml->FlushError() : QString());
}

bool TXMLIni::Check() const { return FRoot && FRoot->Check(); }

void TXMLIni::AddItem() { throw Exception(QStringLiteral("not implemented")); }

void TXMLIni::MergeFileName()
{
    try {
        LoadXMLFile(FFileName);
    } catch (const EXMLError &) {
    }
}

const std::shared_ptr<TxmlNode> &TXMLIni::StartOf(const QString &key) const
{
    // A leading backslash means relative to the open key; other paths start at the top. "A\B" is
    // looked up from FRoot, "\B" from FNode.
    return key.startsWith(u'\\') ? FNode : FRoot;
}

// Walks a key path from start; missing elements are added when canCreate,
// else the answer is none.
TxmlNode *TXMLIni::Walk(TxmlNode *start, const QString &key, bool canCreate) const
{
    TxmlNode *node = start;
    // Empty parts are skipped, so leading, trailing and doubled backslashes name no element, and
    // an empty path answers start itself.
    for (const QString &name : key.split(u'\\', Qt::SkipEmptyParts)) {
        if (!node)
            return nullptr;
        TxmlNode *next = node->FindNode(name);
        if (!next && canCreate) {
            next = node->Add();
            next->SetName(name);
        }
        node = next;
    }
    return node;
}

bool TXMLIni::FindKey(const QString &key)
{
    // A copy is needed, as StartOf may return a reference to FNode, which is reassigned below. The
    // copy also keeps the tree alive meanwhile.
    const std::shared_ptr<TxmlNode> start = StartOf(key);
    TxmlNode *node = start.get();
    if (!node) {
        FNode = nullptr;
        return false;
    }
    for (const QString &name : key.split(u'\\', Qt::SkipEmptyParts)) {
        TxmlNode *next = node->FindNode(name);
        if (!next) {
            // A failed search leaves the deepest element found as the open key: for "A\B\C" where
            // C is missing, B is open and the answer is false. OpenKey leaves no key open in that
            // case.
            FNode = Alias(start, node);
            return false;
        }
        node = next;
    }
    FNode = Alias(start, node);
    return true;
}

bool TXMLIni::OpenKey(const QString &key, bool canCreate, int index)
{
    const std::shared_ptr<TxmlNode> start = StartOf(key);
    TxmlNode *node = start.get();
    const QStringList names = key.split(u'\\', Qt::SkipEmptyParts);
    for (qsizetype i = 0; node && i < names.size(); ++i) {
        TxmlNode *next = nullptr;
        // The index applies to the last name only; the names before it are looked up without one.
        // With canCreate, a missing element is added at whatever level it is missing.
        if (i == names.size() - 1) {
            int from = index;
            next = node->FindNode(names[i], from);
        } else {
            next = node->FindNode(names[i]);
        }
        if (!next && canCreate) {
            next = node->Add();
            next->SetName(names[i]);
        }
        node = next;
    }
    FNode = Alias(start, node);
    return FNode != nullptr;
}

bool TXMLIni::OpenKey(const QString &key, const QString &selector, bool canCreate)
{
    QString lines = selector;
    lines.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n")).replace(u'\r', u'\n');
    const QStringList selectorLines = lines.split(u'\n', Qt::SkipEmptyParts);

    const std::shared_ptr<TxmlNode> start = StartOf(key);
    QStringList names = key.split(u'\\', Qt::SkipEmptyParts);
    TxmlNode *found = nullptr;
    if (start && !names.isEmpty()) {
        // The last name is split off because the selector applies to it alone. The parents are
        // looked up without creating them, so a failed search adds nothing to the tree.
        const QString last = names.takeLast();
        if (TxmlNode *parent = Walk(start.get(), names.join(u'\\'), false))
            found = parent->FindNode(last, selectorLines);
    }
    // Without canCreate a miss closes the key, since Alias answers none for no node.
    if (found || !canCreate) {
        FNode = Alias(start, found);
        return found != nullptr;
    }
    QString path = key;
    if (path.endsWith(u'\\'))
        path.chop(1);
    const qsizetype cut = path.lastIndexOf(u'\\');
    const QString lastName = path.mid(cut + 1);
    if (lastName.isEmpty()) {
        FNode = nullptr;
        return false;
    }
    const QString parentPath = cut < 0 ? QString() : path.left(cut);
    // For "\B" the parent path is empty, and StartOf would then answer the top node; start still
    // holds the open key the leading backslash asked for. For "\A\B" the parent path "\A" keeps
    // its backslash and resolves correctly.
    const std::shared_ptr<TxmlNode> parentStart = parentPath.isEmpty() ? start : StartOf(parentPath);
    TxmlNode *parent = Walk(parentStart.get(), parentPath, true);
    if (!parent) {
        FNode = nullptr;
        return false;
    }
    // A new element is added even if others of that name exist, as none of them matched the
    // selector.
    TxmlNode *child = parent->Add();
    child->SetName(lastName);
    const TCharSet delims{u'=', u'\r', u'\n'};
    // The selector's first pair becomes a value of the new element, so "id=5" stores "5" under id.
    child->SetValues(ExtractWord(1, selector, delims), ExtractWord(2, selector, delims));
    FNode = Alias(parentStart, child);
    return true;
}

IXMLNodePtr TXMLIni::MoveKey(const QString &fromKey, const QString &toKey)
{
    OpenKey(fromKey, true);
    const std::shared_ptr<TxmlNode> from = FNode;
    // The first key is open at this point, so a toKey with a leading backslash is taken relative
    // to fromKey.
    OpenKey(toKey, true);
    TxmlNode *to = ValueKey();
    // A source inside the target is refused because clearing the target would destroy it. Equal
    // nodes pass this test and are handled next.
    if (!from || from == FRoot || (from.get() != to && from->IsInSubtreeOf(to)))
        throw IniException(QStringLiteral("Cannot move settings key \"%1\" to \"%2\"").arg(fromKey, toKey));
    // A key moved onto itself stays as it is.
    if (from.get() == to)
        return WrapXMLNode(FNode);
    SectionClear();
    to->SetParent(from->Parent());
    const QString name = to->Name();
    to->SetName(from->Name());
    from->SetName(name);
    return WrapXMLNode(FNode);
}

namespace {

// A value that holds a file name's raw bytes (a path whose name is no
// UTF-8, which XML text cannot hold) is kept as its shown form ("\xE9"),
// with its bytes, percent-encoded, in the value of this name beside it.
QString BytesValueName(const QString &name)
{
    return name + QStringLiteral(".bytes");
}

} // namespace

void TXMLIni::WriteString(const QString &name, const QString &value)
{
    TxmlNode *key = ValueKey();
    if (!HasRawNameBytes(value)) {
        key->SetValues(name, value);
        // Bytes left from an earlier value must go. If the new plain text happened to equal their
        // shown form, ReadString would answer the old raw name.
        if (key->ValueExists(BytesValueName(name)))
            key->DeleteValue(BytesValueName(name));
        return;
    }
    key->SetValues(name, DisplayFileName(value));
    // Slashes stay readable: a name with the byte E9 in /tmp is stored as "/tmp/%E9".
    // Percent-encoding leaves ASCII only, so Latin-1 loses nothing.
    key->SetValues(BytesValueName(name), QString::fromLatin1(EncodeFileName(value).toPercentEncoding("/")));
}

QString TXMLIni::ReadString(const QString &name, const QString &def) const
{
    const QString s = ValueKey()->GetValues(name);
    // An empty value counts as missing, so an empty string that was written reads back as def.
    if (s.isEmpty())
        return def;
    // The bytes count only while the shown form still names them: a value
    // edited by hand since is taken as it reads.
    if (const QString bytes = ValueKey()->GetValues(BytesValueName(name)); !bytes.isEmpty()) {
        const QString path = DecodeFileName(QByteArray::fromPercentEncoding(bytes.toLatin1()));
        if (DisplayFileName(path) == s)
            return path;
    }
    return s;
}

void TXMLIni::WriteInteger(const QString &name, int value) { ValueKey()->SetValues(name, QString::number(value)); }

int TXMLIni::ReadInteger(const QString &name, int def) const
{
    int v = 0;
    // Text that is missing or no number gives def.
    return XMLStrToInt(ValueKey()->GetValues(name), v) ? v : def;
}

void TXMLIni::WriteBool(const QString &name, bool value)
{
    ValueKey()->SetValues(name, value ? QStringLiteral("True") : QStringLiteral("False"));
}

bool TXMLIni::ReadBool(const QString &name, bool def) const
{
    const QString s = ValueKey()->GetValues(name);
    if (s.isEmpty())
        return def;
    // Only missing or empty text gives def. Other text, such as "yes", reads as false even when
    // def is true.
    return s == u'1' || s.compare(QLatin1StringView("true"), Qt::CaseInsensitive) == 0;
}

TRect TXMLIni::ReadRect(const QString &name, const TRect &def) const
{
    return StrToRectDef(ValueKey()->GetValues(name), def);
}

void TXMLIni::WriteRect(const QString &name, const TRect &value) { ValueKey()->SetValues(name, RectToStr(value)); }

TPoint TXMLIni::ReadPoint(const QString &name, const TPoint &def) const
{
    const QString s = ValueKey()->GetValues(name);
    TPoint p = def;
    int v = 0;
    // Each coordinate falls back on its own: "[3,4]" gives 3 and 4, while "[3,x]" with a default
    // of (1,2) gives (3,2).
    if (XMLStrToInt(ExtractWord(1, s, TCharSet{u'[', u','}), v))
        p.X = v;
    if (XMLStrToInt(ExtractWord(2, s, TCharSet{u',', u']'}), v))
        p.Y = v;
    return p;
}

void TXMLIni::WritePoint(const QString &name, const TPoint &value)
{
    ValueKey()->SetValues(name, QStringLiteral("[%1,%2]").arg(value.X).arg(value.Y));
}

void TXMLIni::WriteList(const QString &name, const QString &text, int limit)
{
    // A list is a child element and not an attribute, so it may also lie on the top node, where
    // single values are refused.
    TxmlNode *key = AnyKey();
    TxmlNode *list = key->FindNode(name);
    if (!list) {
        list = key->Add();
        list->SetName(name);
    }
    // A negative limit is passed on as 0, the same as the default.
    list->WriteList(TextLines(text), limit < 1 ? 0 : limit);
}

QString TXMLIni::ReadList(const QString &name) const
{
    TxmlNode *key = AnyKey();
    TxmlNode *list = key->FindNode(name);
    if (!list)
        return QString();
    QStringList items;
    list->ReadList(items);
    return xmlInternal::TrimCtl(items.join(QLatin1StringView("\r\n")));
}

int TXMLIni::ReadOrdValue(const QString &name, const QString &enumNames, int def) const
{
    // Reading accepts the top node as the open key, while WriteOrdValues raises on it.
    return AnyKey()->GetOrdValue(name, enumNames, def);
}

void TXMLIni::WriteOrdValues(const QString &name, const QString &enumNames, int value)
{
    ValueKey()->SetOrdValue(name, enumNames, value);
}
