// The text side of the XML tree: the tolerant reader, the fixed-format
// writer and the choice of text encoding of XML files.
#include "xXML.h"

#include "xCodePage.h"
#include "xFileUtil.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

using namespace xmlInternal;

// ===========================================================================
// Reader

namespace {

// xtNone doubles as the end-of-input mark: Next returns a default token when nothing is left, and
// Parse stops on it.
enum TxmlTokenType { xtTag = 0, xtEndTag = 1, xtComment = 2, xtText = 3, xtNone = 4 };

struct TxmlToken
{
    TxmlTokenType TokenType = xtNone;
    QString Value;
    // Stays null for a tag without attributes, so the node that takes it over has a null FAttr as
    // well.
    std::unique_ptr<TStrAttrHash> Attr;
};

// A NUL character counts as a blank, so one inside a tag separates names instead of becoming part
// of them.
bool IsSeparator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\r' || u == u'\n' || u == 0;
}

// Splits XML text into tokens. Works on decoded text: every character that
// has a meaning here is ASCII, so the result is the same as reading the
// bytes of an 8-bit or UTF-8 file.
class TxmlTokenizer
{
public:
    explicit TxmlTokenizer(const QString &text) : FText(text), FLen(text.size()) {}

    // Filled while Next passes over a declaration, so it is complete only after the last token; a
    // later declaration that names an encoding replaces an earlier one.
    QString Encoding;

    // Text such as "<a x="1">hi</a>" comes out as xtTag "a" with its attribute, xtText "hi",
    // xtEndTag "a", xtNone. An empty element "<a/>" gives two tokens, xtTag "a" and xtEndTag "/>",
    // so Parse opens and closes it like any other element.
    TxmlToken Next()
    {
        TxmlToken token;
        while (FPos < FLen) {
            const QString word = ReadWord();
            if (word == u'<') {
                const QString name = ReadName();
                if (name == u'?' || name == u'!') {
                    // Declaration, document type or CDATA: dropped, except
                    // that the declared encoding is kept.
                    TStrAttrHash attrs;
                    // The "?" that ends a declaration is read here as a name without "=", and so
                    // is dropped before the ">" is taken.
                    ReadAttributes(attrs);
                    if (name == u'?' && attrs.IndexOf(QStringLiteral("encoding")) >= 0)
                        Encoding = attrs.Get(QStringLiteral("encoding"));
                    // A declaration yields no token; the loop goes on to the next word.
                    continue;
                }
                if (name == QLatin1StringView("!--")) {
                    token.TokenType = xtComment;
                    token.Value = ReadComment();
                    return token;
                }
                token.TokenType = xtTag;
                token.Value = name;
                auto attrs = std::make_unique<TStrAttrHash>();
                ReadAttributes(*attrs);
                if (attrs->Count() > 0)
                    token.Attr = std::move(attrs);
                return token;
            }
            if (word == QLatin1StringView("/>")) {
                token.TokenType = xtEndTag;
                token.Value = word;
                return token;
            }
            if (word == QLatin1StringView("</")) {
                token.TokenType = xtEndTag;
                token.Value = ReadName();
                // Whatever stands between the name and the ">" is skipped, so "</a  >" closes "a"
                // too.
                while (FPos < FLen && FText[FPos] != u'>')
                    ++FPos;
                if (FPos < FLen)
                    ++FPos;
                return token;
            }
            // Only runs of plain blanks are dropped here. A run that holds a line break or tab
            // goes out as xtText, and Parse decides whether it may replace the element's text.
            if (std::all_of(word.begin(), word.end(), [](QChar c) { return c == u' '; }))
                continue;
            token.TokenType = xtText;
            token.Value = word;
            return token;
        }
        return token;
    }

    bool AtEnd() const { return FPos >= FLen; }

private:
    // Past the end this gives a null character, which equals none of the characters looked for, so
    // look-ahead needs no length checks of its own.
    QChar At(qsizetype i) const { return i < FLen ? FText[i] : QChar(); }

    // Needs FPos < FLen, which the loop in Next ensures.
    QString ReadWord()
    {
        const QChar c = FText[FPos];
        if (c == u'<') {
            if (At(FPos + 1) == u'/') {
                FPos += 2;
                return QStringLiteral("</");
            }
            ++FPos;
            return QStringLiteral("<");
        }
        if (c == u'>') {
            ++FPos;
            return QStringLiteral(">");
        }
        if (c == u'/' && At(FPos + 1) == u'>') {
            FPos += 2;
            return QStringLiteral("/>");
        }
        // The tests above have ruled out every stop character at this position, so the loop takes
        // at least one character and Next cannot stand still. A "/" ends the run only before ">",
        // so "a/b" stays one word.
        const qsizetype start = FPos;
        while (FPos < FLen) {
            const QChar d = FText[FPos];
            if (d == u'<' || d == u'>' || (d == u'/' && At(FPos + 1) == u'>'))
                break;
            ++FPos;
        }
        return FText.mid(start, FPos - start);
    }

    // The result is empty when a separator, "/" or ">" follows directly or the text has ended.
    // Next passes the empty name on, and Parse ends on it.
    QString ReadName()
    {
        if (FPos >= FLen)
            return QString();
        const QChar c = FText[FPos];
        if (c == u'?') {
            ++FPos;
            return QStringLiteral("?");
        }
        if (c == u'!') {
            // Must be tested before the plain "!", or a comment would be read as a declaration and
            // lost.
            if (At(FPos + 1) == u'-' && At(FPos + 2) == u'-') {
                FPos += 3;
                return QStringLiteral("!--");
            }
            ++FPos;
            return QStringLiteral("!");
        }
        const qsizetype start = FPos;
        while (FPos < FLen) {
            const QChar d = FText[FPos];
            if (IsSeparator(d) || d == u'/' || d == u'>')
                break;
            ++FPos;
        }
        return FText.mid(start, FPos - start);
    }

    // Also true at the end of the text. Loops that test it first may therefore index FText[FPos]
    // without a bounds check of their own.
    bool AtTagEnd() const
    {
        return FPos >= FLen || FText[FPos] == u'>' || (FText[FPos] == u'/' && At(FPos + 1) == u'>');
    }

    void SkipSeparators()
    {
        while (FPos < FLen && IsSeparator(FText[FPos]))
            ++FPos;
    }

    // Up to and including the ">" of the tag; "/>" is left for the next word.
    void ReadAttributes(TStrAttrHash &attrs)
    {
        // Each pass returns, stores one pair or drops one name. In "a b=1" the name "a" is
        // dropped, because the next character after the blanks is "b" and not "=", and then "b" is
        // stored with "1".
        for (;;) {
            SkipSeparators();
            if (FPos >= FLen)
                return;
            if (FText[FPos] == u'>') {
                ++FPos;
                return;
            }
            if (AtTagEnd())
                return;
            const qsizetype start = FPos;
            while (!AtTagEnd() && !IsSeparator(FText[FPos]) && FText[FPos] != u'=')
                ++FPos;
            const QString name = FText.mid(start, FPos - start);
            SkipSeparators();
            if (FPos >= FLen || FText[FPos] != u'=')
                continue; // a name without "=" and value is dropped
            ++FPos;
            SkipSeparators();
            QString value;
            // Inside double quotes only the closing quote ends the value, so ">" and "/" are
            // ordinary characters there. Without a closing quote the value runs to the end of the
            // text.
            if (FPos < FLen && FText[FPos] == u'"') {
                ++FPos;
                const qsizetype vstart = FPos;
                while (FPos < FLen && FText[FPos] != u'"')
                    ++FPos;
                value = FText.mid(vstart, FPos - vstart);
                // Each break character becomes one blank, so a CR LF pair turns into two.
                value.replace(u'\r', u' ');
                value.replace(u'\n', u' ');
                if (FPos < FLen)
                    ++FPos;
            } else {
                const qsizetype vstart = FPos;
                // An unquoted value ends at a separator or the tag's end: "a=x/y/>" gives "x/y",
                // since only the "/" before ">" counts.
                while (!AtTagEnd() && !IsSeparator(FText[FPos]))
                    ++FPos;
                value = FText.mid(vstart, FPos - vstart);
            }
            // The value is stored as read, entities undecoded; the writer relies on this for nodes
            // without FPrepared.
            attrs.Add(name, value);
        }
    }

    // Without a closing mark, the rest of the text becomes the comment.
    QString ReadComment()
    {
        QString text;
        while (FPos < FLen) {
            const QChar c = FText[FPos];
            if (c == u'-') {
                if (At(FPos + 1) == u'-' && At(FPos + 2) == u'>') {
                    FPos += 3;
                    return text;
                }
                const qsizetype take = std::min<qsizetype>(3, FLen - FPos);
                text += FText.mid(FPos, take);
                FPos += take;
                continue;
            }
            text += c;
            ++FPos;
        }
        return text;
    }

    // A reference, not a copy: the text must outlive the tokenizer.
    const QString &FText;
    const qsizetype FLen;
    qsizetype FPos = 0;
};

} // namespace

TxmlParser::TxmlParser(TxmlNode *root) : FRoot(root)
{
    if (!FRoot) {
        FOwnedRoot = std::make_unique<TxmlNode>(QStringLiteral("Root"));
        FRoot = FOwnedRoot.get();
    }
}

TxmlParser::~TxmlParser() = default;

// Null when the caller passed its own root to the constructor, and on a second call. FRoot keeps
// pointing at the node, which the caller now owns.
std::unique_ptr<TxmlNode> TxmlParser::TakeRoot()
{
    return std::move(FOwnedRoot);
}

// A missing file changes neither the tree nor FWellFormed. A file that exists but cannot be opened
// clears only the flag; the old tree stays.
void TxmlParser::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        FWellFormed = false;
        return;
    }
    LoadFromBytes(file.readAll());
}

void TxmlParser::LoadFromStream(QIODevice *stream)
{
    // A null stream is parsed as empty text, so it still clears the tree.
    LoadFromBytes(stream ? stream->readAll() : QByteArray());
}

void TxmlParser::LoadFromBytes(const QByteArray &bytes)
{
    Parse(DecodeXMLText(bytes));
}

void TxmlParser::SaveToFile(const QString &fileName)
{
    FRoot->SaveToFile(fileName);
}

// "current" is the innermost open element and "depth" the number of steps from it up to FRoot;
// both must change together, as the nesting limit depends on it. The old content of the root is
// dropped first.
void TxmlParser::Parse(const QString &text)
{
    FRoot->Clear();
    FWellFormed = true;
    TxmlTokenizer tokens(text);
    TxmlNode *current = FRoot;
    int depth = 0;
    for (;;) {
        TxmlToken token = tokens.Next();
        switch (token.TokenType) {
        case xtTag: {
            // Tested before the node is created, so the tree stays within the limit, which also
            // bounds the recursion of TxmlWriter::Write. The root is emptied before the throw so
            // that no half-read tree is left behind.
            if (depth >= MaxXMLDepth) {
                FRoot->Clear();
                FWellFormed = false;
                throw EXMLError(QStringLiteral("XML elements are nested deeper than %1 levels").arg(MaxXMLDepth));
            }
            TxmlNode *node = TxmlNode::Create(current);
            node->FName = token.Value;
            node->FAttr = std::move(token.Attr);
            current = node;
            ++depth;
            break;
        }
        case xtEndTag:
            if (token.Value == QLatin1StringView("/>")) {
                // At the root there is nothing left to close, so a stray "/>" only marks the root
                // and leaves the depth at 0.
                current->FValid = true;
                if (current != FRoot) {
                    current = current->FParent;
                    --depth;
                }
            } else {
                // The nearest open element of that name closes; the ones
                // passed over on the way stay unclosed.
                TxmlNode *match = current;
                int up = 0;
                while (match != FRoot && !SameName(match->FName, token.Value)) {
                    match = match->FParent;
                    ++up;
                }
                // Tested again because the loop also stops at FRoot without a match.
                if (SameName(match->FName, token.Value)) {
                    match->FValid = true;
                    current = match == FRoot ? FRoot : match->FParent;
                    // For "<a><b>x</a>" the depth is 2 and the search climbs one step from b to a,
                    // so 2 - (1 + 1) = 0 and the root is current again; b does not get FValid.
                    depth -= match == FRoot ? depth : up + 1;
                } else {
                    // An end tag that matches no open element abandons all open ones; what follows
                    // is added to the root.
                    FWellFormed = false;
                    current = FRoot;
                    depth = 0;
                }
            }
            break;
        case xtComment: {
            // "current" stays as it is, because a comment has no end tag that would lead back.
            TxmlNode *node = current->Add();
            node->FNodeType = xnComment;
            node->FValue = token.Value;
            break;
        }
        // In "<a>x<b/>", a line break and "</a>", the break arrives while a is current again; a
        // keeps "x".
        case xtText:
            // Only the last run of text survives; a run of blanks and line
            // breaks does not replace text the element already holds.
            if (HasNonBlank(token.Value) || !HasNonBlank(current->FValue))
                current->FValue = token.Value;
            if (current == FRoot && HasNonBlank(token.Value))
                FWellFormed = false;
            break;
        case xtNone:
            break;
        }
        // The break inside the switch leaves only the switch, so the end of input needs this
        // second test.
        if (token.TokenType == xtNone)
            break;
        if (token.Value.isEmpty()) {
            // An empty tag or comment name ends the parse.
            if (!tokens.AtEnd())
                FWellFormed = false;
            break;
        }
    }
    // An element still open at the end means its end tag is missing.
    if (current != FRoot)
        FWellFormed = false;
    FEncoding = tokens.Encoding;
}

std::unique_ptr<TxmlNode> LoadXMLFile(const QString &fileName)
{
    TxmlParser parser;
    parser.LoadFromFile(fileName);
    return parser.TakeRoot();
}

std::unique_ptr<TxmlNode> LoadXMLStream(QIODevice *stream)
{
    TxmlParser parser;
    parser.LoadFromStream(stream);
    return parser.TakeRoot();
}

// ===========================================================================
// Text encoding of XML files

namespace {

bool IsUtf8Name(const QString &name)
{
    return name.compare(QLatin1StringView("UTF-8"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1StringView("UTF8"), Qt::CaseInsensitive) == 0;
}

// The encoding named by a leading declaration, empty without one.
QString DeclaredEncoding(const QByteArray &bytes)
{
    // Only the first 1024 bytes are searched, so a large file costs no more than a small one.
    const QByteArray head = bytes.left(1024);
    qsizetype i = 0;
    while (i < head.size() && uchar(head[i]) <= 32)
        ++i;
    if (!head.mid(i).startsWith("<?"))
        return QString();
    const qsizetype end = head.indexOf("?>", i);
    const QByteArray decl = head.mid(i, end < 0 ? -1 : end - i);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return QString();
    // 8 is the length of "encoding"; the blanks, "=" and opening quote after it are then skipped.
    // From encoding='windows-1251' the result is windows-1251.
    qsizetype p = at + 8;
    while (p < decl.size() && (decl[p] == ' ' || decl[p] == '='))
        ++p;
    if (p < decl.size() && (decl[p] == '"' || decl[p] == '\''))
        ++p;
    const qsizetype q = p;
    while (p < decl.size() && decl[p] != '"' && decl[p] != '\'' && decl[p] != ' ')
        ++p;
    return QString::fromLatin1(decl.mid(q, p - q));
}

bool HasHighBytes(const QByteArray &bytes)
{
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= 0x80; });
}

QString Utf8ToText(const QByteArray &bytes, bool *valid)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Qt's decode() converts only when its result is turned into a QString. With "auto" here,
    // hasError() would be asked before any byte was decoded.
    QString text = decoder.decode(bytes);
    if (valid)
        *valid = !decoder.hasError();
    return text;
}

} // namespace

QString DecodeXMLText(const QByteArray &bytes)
{
    // The order decides: a byte order mark beats any declaration, a declaration beats guessing.
    // The three mark bytes are cut off so that they do not reach the parser as text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Utf8ToText(bytes.mid(3), nullptr);
    const QString declared = DeclaredEncoding(bytes);
    if (IsUtf8Name(declared))
        return Utf8ToText(bytes, nullptr);
    // When the declared charset cannot be decoded, the UTF-8 trial below is skipped, as it
    // requires an empty declaration, and the legacy code page is used.
    if (!declared.isEmpty()) {
        bool ok = false;
        QString text = DecodeCharset(bytes, declared.toLatin1(), &ok);
        if (ok)
            return text;
    }
    // Pure ASCII needs no trial. Bytes from 0x80 up count as UTF-8 only if the whole text decodes
    // without error.
    if (declared.isEmpty() && HasHighBytes(bytes)) {
        bool valid = false;
        QString text = Utf8ToText(bytes, &valid);
        if (valid)
            return text;
    }
    // Not declared and not UTF-8: the legacy 8-bit code page.
    return AnsiToString(bytes);
}

// ===========================================================================
// Writer

class TxmlWriter
{
public:
    TxmlWriter(QStringList &lines, TWriteXMLOptions options, int indentWidth)
        : FLines(lines), FOptions(options), FIndentWidth(indentWidth)
    {
    }

    // FPrepared tells how the node's strings are held: plain text that must be escaped on output,
    // or raw text from a file whose entities are still in place. Escaping raw text would turn
    // "&amp;" into "&amp;amp;".
    void Write(TxmlNode *node, int level)
    {
        const bool prepared = node->FPrepared;
        const QString &raw = node->FValue;
        // A banner read back from a saved file is left out, so it does not pile up beside the one
        // SaveToLines adds. The node's children are left out with it.
        if ((prepared ? raw : TrimCtl(DecodeXMLEntities(raw))) == XMLBannerText)
            return;
        const bool hasChildren = !node->FNodes.empty();
        // Raw text from a file counts only when it holds more than blanks.
        const bool hasText = prepared ? !raw.isEmpty() : HasNonBlank(raw);
        // An element whose end tag was missing is written without one again, unless
        // wxoCloseInvalidTags is set.
        const bool closed = node->FValid || (FOptions & wxoCloseInvalidTags);
        const QString indent(FIndentWidth * level, u' ');

        QString line = indent + u'<' + node->FName;
        if (node->FAttr) {
            for (int i = 0; i < node->FAttr->Count(); ++i) {
                const TAttrRec &rec = node->FAttr->GetItem(i);
                if (rec.Value.isEmpty() && !(FOptions & wxoWriteEmptyAttributes))
                    continue;
                line += u' ' + rec.Name + QStringLiteral("=\"") + AttrValue(rec.Value, prepared) + u'"';
            }
        }
        if (hasChildren) {
            line += node->FAttr ? QStringLiteral(" >") : QStringLiteral(">");
            if (hasText)
                line += prepared ? EncodeXMLEntities(raw) : TrimCtl(raw);
        } else if (hasText) {
            const QString text = prepared ? EncodeXMLEntities(raw) : raw;
            // The comment replaces the line built so far, as it has neither name nor attributes to
            // show.
            if (node->FNodeType == xnComment)
                line = indent + QStringLiteral("<!--") + text + QStringLiteral("-->");
            else
                line += u'>' + text + QStringLiteral("</") + node->FName + u'>';
        } else {
            line += closed ? QStringLiteral(" />") : QStringLiteral(" >");
        }
        // A node without name, attributes, text and children would give just "< />"; it is not
        // written and its FLineNumber is not set.
        if (line.trimmed() != QLatin1StringView("< />")) {
            // Counted from 0 over the whole list, taken before the line is added: after a
            // declaration alone the first node gets 1, with the banner as well 2.
            node->FLineNumber = int(FLines.size());
            FLines << line;
        }
        for (const auto &child : node->FNodes)
            Write(child.get(), level + 1);
        // Only elements with children need this line; the others were closed on their own line
        // above.
        if (hasChildren && closed)
            FLines << indent + QStringLiteral("</") + node->FName + u'>';
    }

private:
    static QString AttrValue(const QString &value, bool prepared)
    {
        if (prepared)
            return EncodeXMLAttribute(value);
        // Raw text goes out as read; only a quote, which would end the
        // value early, is written as its entity (it decodes to the same).
        QString v = value;
        return v.replace(u'"', QLatin1StringView("&quot;"));
    }

    QStringList &FLines;
    TWriteXMLOptions FOptions;
    int FIndentWidth;
};

namespace {

// Every file the writer makes is UTF-8 and says so.
const QString Declaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

} // namespace

// Sets FLineNumber of the nodes written as a side effect. The top level is 1 with a width of 2, so
// its lines start with two blanks.
QStringList TxmlNode::SaveToLines(TWriteXMLOptions options)
{
    QStringList lines;
    FLineNumber = 0;
    if (options & wxoWriteXMLHeader)
        lines << Declaration;
    if (options & wxoUseDefComment)
        lines << QStringLiteral("<!-- ") + XMLBannerText + QStringLiteral(" -->");
    TxmlWriter writer(lines, options, 2);
    if (options & wxoWriteSelf)
        writer.Write(this, 1);
    else
        for (const auto &child : FNodes)
            writer.Write(child.get(), 1);
    return lines;
}

// Appends to the caller's list, so line numbers count the lines already there. It adds no
// declaration or banner, whatever the options say.
void TxmlNode::SaveToStrings(QStringList &list, int level, TWriteXMLOptions options)
{
    TxmlWriter writer(list, options, 4);
    if (options & wxoWriteSelf)
        writer.Write(this, level);
    else
        for (const auto &child : FNodes)
            writer.Write(child.get(), level);
}

// The text goes out as UTF-8 whatever encoding is asked for, matching the declaration. Every line,
// the last included, ends with CR LF, and a short write counts as a failure.
void TxmlNode::SaveToStream(QIODevice *stream, const QString &encoding, TWriteXMLOptions options)
{
    Q_UNUSED(encoding)
    QString body;
    for (const QString &line : SaveToLines(options))
        body += line + QLatin1StringView("\r\n");
    const QByteArray bytes = body.toUtf8();
    if (!stream || stream->write(bytes) != bytes.size())
        throw Exception(QStringLiteral("Cannot write the XML data"));
}

void TxmlNode::SaveToFile(const QString &fileName, const QString &encoding, TWriteXMLOptions options)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(). If
    // SaveToStream throws, the existing file stays as it was.
    QSaveFile file(fileName);
    // The parts apart, so that a caller can tell the system's reason.
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Cannot create file"), fileName, file.errorString());
    SaveToStream(&file, encoding, options);
    if (!file.commit())
        throw EInOutError(QStringLiteral("Cannot write file"), fileName, file.errorString());
}
