/*
 * Joins several documents by turning each into flat open document XML, merging the XML section by
 * section and converting the result to DOCX or RTF. CombineRTFFiles drives it: it converts the
 * parts inside a temporary folder, gathers what ReadPartDoc learns of each into a TPartDoc, lets
 * WriteJoined write the merged file and converts that onto Dest. WriteJoined streams each section
 * again from the part files through CopyChildren, CopyElement and WriteAttribute, so the temporary
 * folder must live until the end. The list of parts and the list of TPartDoc run in parallel by
 * index, and an empty File there marks a part that gives no content.
 */
#include "DocCombine.h"
#include "FileNameBytes.h"

#include "FileList.h"
#include "OutputFile.h"
#include "tasks/xWordUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <functional>

namespace {

// Elements and attributes are matched by namespace URI and local name, never by prefix, because
// the prefix is the free choice of whoever wrote the XML.
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kDrawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString kFoNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString kXmlNs = QStringLiteral("http://www.w3.org/XML/1998/namespace");

// A part read as a flat open document: its file, the names of its
// automatic styles (renamed with Prefix so that parts never share one) and
// its namespace declarations.
struct TPartDoc
{
    // Empty means the part could not be read; WriteJoined tests this before it copies anything
    // from the part.
    QString File;
    // Made from the part's index, "c2_" for part 2, so it differs for each part of a run.
    QString Prefix;
    // Only names in this set are renamed where they are referred to. A name that is not in it
    // belongs to a shared named style and must stay as it is.
    QSet<QString> AutoNames;
    QXmlStreamNamespaceDeclarations Namespaces;
    QXmlStreamAttributes RootAttributes;
};

// Moves R to the start of the element Path (local names, from the root);
// false when there is none.
bool SeekElement(QXmlStreamReader &r, const QStringList &path)
{
    // The number of leading names of the path found so far. Any element that does not match the
    // next name is skipped whole, so the walk never goes deeper than the path.
    int matched = 0;
    int depth = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            if (depth == matched + 1 && r.name() == path[matched]) {
                if (++matched == path.size())
                    return true;
            } else {
                // Skipping consumes the end tag as well, so the end branch below never sees it and
                // the depth has to be taken back here.
                r.skipCurrentElement();
                --depth;
            }
        } else if (r.isEndElement()) {
            --depth;
            // The last matched element has closed without the next name in it. With the path
            // document, styles and no styles element, the closing document tag brings depth to 0
            // while matched is 1. There is no second try in a later sibling of the same name.
            if (depth < matched)
                return false;
        }
    }
    return false;
}

bool ReadPartDoc(TPartDoc &doc)
{
    QFile file(doc.File);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader r(&file);
    // Only the root tag is read by this reader, which is enough to refuse a file that is no flat
    // document and to collect its declarations.
    if (!r.readNextStartElement() || r.name() != QLatin1String("document"))
        return false;
    doc.Namespaces = r.namespaceDeclarations();
    doc.RootAttributes = r.attributes();
    // The first reader has already buffered bytes past the root tag, so the second one needs the
    // file from its beginning.
    file.seek(0);
    QXmlStreamReader s(&file);
    // A document without automatic styles is still a good part; its set of names just stays empty.
    if (SeekElement(s, {QStringLiteral("document"), QStringLiteral("automatic-styles")}))
        while (s.readNextStartElement()) {
            doc.AutoNames.insert(s.attributes().value(kStyleNs, QStringLiteral("name")).toString());
            s.skipCurrentElement();
        }
    return !r.hasError() || r.error() == QXmlStreamReader::PrematureEndOfDocumentError;
}

// How one part's elements are copied: its style names renamed, its
// unique object names made unique, its headings moved a level down.
struct TCopyRules
{
    // Null copies every attribute value unchanged, as is wanted for font faces and named styles,
    // which the parts share.
    const TPartDoc *Part = nullptr;
    // Has an effect only when Part is set, since WriteAttribute looks at it inside that case.
    bool ShiftHeadings = false;
};

void WriteAttribute(QXmlStreamWriter &w, const QXmlStreamAttribute &a, const QStringView element, const TCopyRules &rules)
{
    const QString ns = a.namespaceUri().toString();
    const QString name = a.name().toString();
    QString value = a.value().toString();
    if (rules.Part) {
        // Definition and reference must be renamed by the same test, or text would lose its
        // formatting. The ending also catches longer names such as list-style-name. In part 2 an
        // automatic P1 becomes c2_P1 in both places, while Heading_20_1, a named style, is kept.
        const bool styleRef = name.endsWith(QLatin1String("style-name")) || name == QLatin1String("page-layout-name")
                              || (ns == kStyleNs && name == QLatin1String("name"));
        if (styleRef && rules.Part->AutoNames.contains(value))
            value = rules.Part->Prefix + value;
        else if ((ns == kTableNs && name == QLatin1String("name") && element == QLatin1String("table"))
                 || (ns == kDrawNs && name == QLatin1String("name")))
            value = rules.Part->Prefix + value;
        // With a table of contents the name lines hold level 1, so a part's headings move below
        // them: 1 becomes 2, and 10 stays 10, the deepest level written.
        if (rules.ShiftHeadings && ns == kTextNs && name == QLatin1String("outline-level") && element == QLatin1String("h"))
            value = QString::number(std::min(10, value.toInt() + 1));
    }
    // The xml prefix is predefined and its namespace must not be bound to another one, so the name
    // is written out by hand instead of letting the writer pick a prefix.
    if (ns == kXmlNs)
        w.writeAttribute(QStringLiteral("xml:") + name, value);
    else if (ns.isEmpty())
        w.writeAttribute(name, value);
    else
        w.writeAttribute(ns, name, value);
}

// Copies the element R stands at, whole.
void CopyElement(QXmlStreamReader &r, QXmlStreamWriter &w, const TCopyRules &rules)
{
    // R must already stand at a start element: the loop handles the current token before it reads
    // on. It returns while R is still on the matching end tag, so the caller's
    // readNextStartElement goes on with the next sibling. Only elements, attributes and text are
    // carried over; comments and processing instructions are dropped.
    int depth = 0;
    while (!r.atEnd()) {
        if (r.isStartElement()) {
            w.writeStartElement(r.namespaceUri().toString(), r.name().toString());
            for (const QXmlStreamAttribute &a : r.attributes())
                WriteAttribute(w, a, r.name(), rules);
            ++depth;
        } else if (r.isEndElement()) {
            w.writeEndElement();
            if (--depth == 0)
                return;
        } else if (r.isCharacters()) {
            w.writeCharacters(r.text().toString());
        }
        r.readNext();
    }
}

// Copies the children of the element Path of a part that Take accepts.
void CopyChildren(const TPartDoc &part, const QStringList &path, QXmlStreamWriter &w, const TCopyRules &rules,
                  const std::function<bool(QXmlStreamReader &)> &take)
{
    // The file is opened and read from the top on each call, so the sections can be asked for in
    // any order. When the file or the path is missing nothing is written, and the enclosing
    // element of the caller stays empty.
    QFile file(part.File);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QXmlStreamReader r(&file);
    if (!SeekElement(r, path))
        return;
    while (r.readNextStartElement()) {
        // Take may look at the element but must not move the reader, because both skipping and
        // copying start from its start tag. A null Take accepts every child.
        if (take && !take(r))
            r.skipCurrentElement();
        else
            CopyElement(r, w, rules);
    }
}

QString AttributeOf(QXmlStreamReader &r, const QString &ns, const char *name)
{
    return r.attributes().value(ns, QLatin1String(name)).toString();
}

void WriteParagraphStyle(QXmlStreamWriter &w, const QString &name, const QString &parent, bool pageBreak,
                         const QString &displayName = QString())
{
    // The writer accepts attributes only until the first child or text follows, so all those of
    // the style come before the property elements.
    w.writeStartElement(kStyleNs, QStringLiteral("style"));
    w.writeAttribute(kStyleNs, QStringLiteral("name"), name);
    if (!displayName.isEmpty())
        w.writeAttribute(kStyleNs, QStringLiteral("display-name"), displayName);
    w.writeAttribute(kStyleNs, QStringLiteral("family"), QStringLiteral("paragraph"));
    if (!parent.isEmpty())
        w.writeAttribute(kStyleNs, QStringLiteral("parent-style-name"), parent);
    w.writeAttribute(kStyleNs, QStringLiteral("default-outline-level"), QStringLiteral("1"));
    if (pageBreak) {
        w.writeStartElement(kStyleNs, QStringLiteral("paragraph-properties"));
        w.writeAttribute(kFoNs, QStringLiteral("break-before"), QStringLiteral("page"));
        w.writeEndElement();
    }
    w.writeStartElement(kStyleNs, QStringLiteral("text-properties"));
    w.writeAttribute(kFoNs, QStringLiteral("font-size"), QStringLiteral("14pt"));
    w.writeAttribute(kFoNs, QStringLiteral("font-weight"), QStringLiteral("bold"));
    w.writeEndElement();
    w.writeEndElement();
}

void WriteTableOfContents(QXmlStreamWriter &w, const QStringList &captions)
{
    w.writeStartElement(kTextNs, QStringLiteral("table-of-content"));
    w.writeAttribute(kTextNs, QStringLiteral("name"), QStringLiteral("Table of Contents1"));
    w.writeStartElement(kTextNs, QStringLiteral("table-of-content-source"));
    w.writeAttribute(kTextNs, QStringLiteral("outline-level"), QStringLiteral("3"));
    w.writeEmptyElement(kTextNs, QStringLiteral("index-title-template"));
    // Three levels are listed. As the parts' headings are moved down when a table is asked for,
    // these are the name lines and the parts' own levels 1 and 2.
    for (int level = 1; level <= 3; ++level) {
        w.writeStartElement(kTextNs, QStringLiteral("table-of-content-entry-template"));
        w.writeAttribute(kTextNs, QStringLiteral("outline-level"), QString::number(level));
        w.writeAttribute(kTextNs, QStringLiteral("style-name"), QStringLiteral("Contents_20_%1").arg(level));
        w.writeEmptyElement(kTextNs, QStringLiteral("index-entry-text"));
        // An empty element stays open for attributes until the next write, so the two attributes
        // that follow belong to the tab stop.
        w.writeEmptyElement(kTextNs, QStringLiteral("index-entry-tab-stop"));
        w.writeAttribute(kStyleNs, QStringLiteral("type"), QStringLiteral("right"));
        w.writeAttribute(kStyleNs, QStringLiteral("leader-char"), QStringLiteral("."));
        w.writeEmptyElement(kTextNs, QStringLiteral("index-entry-page-number"));
        w.writeEndElement();
    }
    w.writeEndElement();
    // Filled with the name lines, so that the table reads right before any
    // word processor updates it.
    w.writeStartElement(kTextNs, QStringLiteral("index-body"));
    // These entries carry no page numbers, which are known only once a word processor has laid out
    // the pages.
    for (const QString &caption : captions) {
        w.writeStartElement(kTextNs, QStringLiteral("p"));
        w.writeAttribute(kTextNs, QStringLiteral("style-name"), QStringLiteral("Contents_20_1"));
        w.writeCharacters(caption);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
}

// Writes the joined flat document. Docs[i] is the read part i, or empty
// when part i could not be read.
void WriteJoined(const QString &target, const QList<TCombinePart> &parts, const QList<TPartDoc> &docs,
                 bool newPage, bool addTOC)
{
    // Docs must be as long as Parts, since both are indexed by the same i further down.
    TOutputFile file(target);
    if (!file.Valid())
        throw EDocCombineError(QStringLiteral("Cannot create \"%1\": %2").arg(target, file.ErrorString()));
    QXmlStreamWriter w(&file.Device());
    w.writeStartDocument();
    // The first readable part gives the page layout and the declaration blocks of the whole
    // document. The pointer refers into Docs and is compared by address later, so the list must
    // not be copied or changed meanwhile.
    const TPartDoc *first = nullptr;
    for (const TPartDoc &doc : docs)
        if (!doc.File.isEmpty() && !first)
            first = &doc;
    // Namespaces written before any element is open land on the root element. Prefixes of the
    // parts are kept because attribute values, such as formulas, can use them too. Each prefix is
    // declared once, with the URI of the first part that has it.
    QSet<QString> declared;
    for (const TPartDoc &doc : docs)
        for (const auto &ns : doc.Namespaces)
            if (!declared.contains(ns.prefix().toString())) {
                declared.insert(ns.prefix().toString());
                w.writeNamespace(ns.namespaceUri().toString(), ns.prefix().toString());
            }
    // The prefixes this code writes itself are added where no part declared them, which includes
    // the case of no readable part at all.
    for (const auto &[uri, prefix] : {std::pair{kOfficeNs, "office"}, {kStyleNs, "style"}, {kTextNs, "text"},
                                      {kTableNs, "table"}, {kFoNs, "fo"}, {kDrawNs, "draw"}})
        if (!declared.contains(QLatin1String(prefix)))
            w.writeNamespace(uri, QLatin1String(prefix));
    w.writeStartElement(kOfficeNs, QStringLiteral("document"));
    w.writeAttribute(kOfficeNs, QStringLiteral("version"), QStringLiteral("1.3"));
    w.writeAttribute(kOfficeNs, QStringLiteral("mimetype"), QStringLiteral("application/vnd.oasis.opendocument.text"));

    const TCopyRules plain;
    QSet<QString> seen;
    w.writeStartElement(kOfficeNs, QStringLiteral("font-face-decls"));
    for (const TPartDoc &doc : docs)
        if (!doc.File.isEmpty())
            CopyChildren(doc, {QStringLiteral("document"), QStringLiteral("font-face-decls")}, w, plain,
                         [&](QXmlStreamReader &r) {
                             // A font face is known by its style name alone, so the first part to
                             // declare a name supplies it.
                             const QString key = AttributeOf(r, kStyleNs, "name");
                             if (seen.contains(key))
                                 return false;
                             seen.insert(key);
                             return true;
                         });
    w.writeEndElement();

    // Named styles: the first definition of each name wins.
    seen.clear();
    w.writeStartElement(kOfficeNs, QStringLiteral("styles"));
    // Kind and family belong to the key because a name is unique only within them: a paragraph
    // style Heading_20_1 gives "style|paragraph|Heading_20_1". Default styles have no name and are
    // told apart by family, as "default-style|paragraph|".
    auto styleKey = [](QXmlStreamReader &r) {
        return r.name().toString() + QLatin1Char('|') + AttributeOf(r, kStyleNs, "family") + QLatin1Char('|')
               + AttributeOf(r, kStyleNs, "name");
    };
    for (const TPartDoc &doc : docs)
        if (!doc.File.isEmpty())
            CopyChildren(doc, {QStringLiteral("document"), QStringLiteral("styles")}, w, plain, [&](QXmlStreamReader &r) {
                const QString key = styleKey(r);
                if (seen.contains(key))
                    return false;
                seen.insert(key);
                return true;
            });
    // Both name line styles have Heading_20_1 as their parent, so it must exist even when no part
    // defines it. The _20_ stands for the space in the display name.
    if (!seen.contains(QStringLiteral("style|paragraph|Heading_20_1")))
        WriteParagraphStyle(w, QStringLiteral("Heading_20_1"), QString(), false, QStringLiteral("Heading 1"));
    w.writeEndElement();

    w.writeStartElement(kOfficeNs, QStringLiteral("automatic-styles"));
    // These two names cannot clash with a part's automatic styles, which all get a prefix such as
    // c0_ when copied. That is also why no check for duplicates is needed here.
    WriteParagraphStyle(w, QStringLiteral("CombineNameLine"), QStringLiteral("Heading_20_1"), false);
    WriteParagraphStyle(w, QStringLiteral("CombineNameLinePage"), QStringLiteral("Heading_20_1"), true);
    for (const TPartDoc &doc : docs)
        if (!doc.File.isEmpty())
            CopyChildren(doc, {QStringLiteral("document"), QStringLiteral("automatic-styles")}, w, TCopyRules{&doc, false},
                         nullptr);
    w.writeEndElement();

    // Null when there was no file to convert; the document then holds name lines only. Master
    // pages refer to page layouts among the automatic styles, so they are copied with the same
    // renaming.
    if (first) {
        w.writeStartElement(kOfficeNs, QStringLiteral("master-styles"));
        CopyChildren(*first, {QStringLiteral("document"), QStringLiteral("master-styles")}, w, TCopyRules{first, false},
                     nullptr);
        w.writeEndElement();
    }

    w.writeStartElement(kOfficeNs, QStringLiteral("body"));
    w.writeStartElement(kOfficeNs, QStringLiteral("text"));
    if (addTOC) {
        QStringList captions;
        for (const TCombinePart &part : parts)
            if (!part.Caption.isEmpty())
                captions << part.Caption;
        WriteTableOfContents(w, captions);
    }
    // Counts name lines, not parts. With NewPage and the captions "", "a" and "b", the line "a"
    // gets no page break and "b" does.
    bool firstLine = true;
    for (int i = 0; i < parts.size(); ++i) {
        if (!parts[i].Caption.isEmpty()) {
            // No page break before the first name line: the document (or
            // its table of contents) starts the first page.
            w.writeStartElement(kTextNs, QStringLiteral("h"));
            w.writeAttribute(kTextNs, QStringLiteral("style-name"),
                             newPage && !firstLine ? QStringLiteral("CombineNameLinePage") : QStringLiteral("CombineNameLine"));
            w.writeAttribute(kTextNs, QStringLiteral("outline-level"), QStringLiteral("1"));
            w.writeCharacters(parts[i].Caption);
            w.writeEndElement();
            firstLine = false;
        }
        // The name line is already written at this point, so an unreadable part still shows up by
        // its name.
        const TPartDoc &doc = docs[i];
        if (doc.File.isEmpty())
            continue;
        const bool isFirst = &doc == first;
        CopyChildren(doc, {QStringLiteral("document"), QStringLiteral("body"), QStringLiteral("text")}, w,
                     TCopyRules{&doc, addTOC}, [isFirst](QXmlStreamReader &r) {
                         // Declaration blocks such as sequence-decls stand beside the paragraphs
                         // and would be repeated for each part, so only those of the first
                         // readable part are taken.
                         return isFirst || !r.name().endsWith(QLatin1String("-decls"));
                     });
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    // Commit is reached only when the XML writer reports no error.
    if (w.hasError() || !file.Commit())
        throw EDocCombineError(QStringLiteral("Cannot write \"%1\": %2").arg(target, file.ErrorString()));
}

} // namespace

bool IsZipFile(const QString &FileName)
{
    QFile file(FileName);
    // A file that cannot be opened, or has fewer than four bytes, answers false.
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04", 4);
}

bool ConvertDocxToRTF(const QString &Source, const QString &RtfFile)
{
    // No error text is asked for here, so the caller learns only whether it worked.
    return OfficeConvertTo(Source, RtfFile, QStringLiteral("rtf:Rich Text Format"), QStringLiteral("rtf"));
}

QString CombineCaption(const QString &Source, TFileList *FileList)
{
    // An empty caption makes WriteJoined leave out the name line.
    if (Source.isEmpty())
        return {};
    // Without a list the index is -1, the same as for a source that is not found, so both fall
    // back to the bare file name.
    const int index = FileList ? FileList->IndexOF(Source) : -1;
    return index >= 0 ? FileList->GetFile(index) : QFileInfo(Source).fileName();
}

void CombineRTFFiles(const QList<TCombinePart> &Parts, const QString &Dest, bool SaveAsDocx, bool NewPageForEveryFile,
                     bool AddTOC)
{
    if (FindOfficeProgram().isEmpty())
        throw EDocCombineError(QStringLiteral("LibreOffice (soffice) is not installed; cannot write \"%1\"").arg(Dest));
    // A copy, because an existing Dest is put in front as part 0 without a caption. The caller's
    // first part then has index 1, and all later indexes and prefixes follow this longer list.
    QList<TCombinePart> parts = Parts;
    if (IsFilePath(Dest))
        parts.prepend(TCombinePart{Dest, QString()});
    QTemporaryDir work;
    if (!work.isValid())
        throw EDocCombineError(QStringLiteral("Cannot create a temporary folder"));

    // Every readable part into a flat open document, in one run.
    QStringList sources, targets;
    // Maps a position in the conversion run back to its part. If parts 0 and 2 are files and 1 is
    // not, this is 0, 2, and the targets are part0.fodt and part2.fodt.
    QList<int> indexes;
    for (int i = 0; i < parts.size(); ++i)
        if (IsFilePath(parts[i].FileName)) {
            sources << parts[i].FileName;
            targets << work.path() + QStringLiteral("/part%1.fodt").arg(i);
            indexes << i;
        }
    QList<TPartDoc> docs(parts.size());
    if (!sources.isEmpty()) {
        QString error;
        // The time limit grows with the work: three sources add 30000 to the base limit.
        const QList<bool> done = OfficeConvertFiles(sources, targets, QStringLiteral("fodt"), QStringLiteral("fodt"),
                                                    &error, nullptr, kOfficeTimeLimitMs + 10000 * int(sources.size()));
        int read = 0;
        for (int k = 0; k < indexes.size(); ++k) {
            TPartDoc doc;
            doc.File = targets[k];
            doc.Prefix = QStringLiteral("c%1_").arg(indexes[k]);
            // A result missing from the list counts as a failure, because value answers false past
            // the end. The entry in docs is set only after the part was read, which keeps File
            // empty for the others.
            if (done.value(k) && ReadPartDoc(doc)) {
                docs[indexes[k]] = doc;
                ++read;
            }
        }
        // A part that cannot be read adds its name line alone; when none
        // can, the run itself failed and a document of names would hide it.
        if (read == 0)
            throw EDocCombineError(QStringLiteral("Cannot join the parts of \"%1\": %2").arg(Dest, error));
    }

    // Dest is not written before the last conversion below, so its old content can serve as part
    // 0, and an error raised earlier leaves it as it was.
    const QString joined = work.path() + QStringLiteral("/combined.fodt");
    WriteJoined(joined, parts, docs, NewPageForEveryFile, AddTOC);
    QString error;
    const bool written = SaveAsDocx ? OfficeConvertTo(joined, Dest, QStringLiteral("docx:MS Word 2007 XML"),
                                                      QStringLiteral("docx"), &error)
                                    : OfficeConvertTo(joined, Dest, QStringLiteral("rtf:Rich Text Format"),
                                                      QStringLiteral("rtf"), &error);
    if (!written)
        throw EDocCombineError(QStringLiteral("Cannot write \"%1\": %2").arg(Dest, error));
}

void CombineRTFFiles(const QList<std::pair<QString, TCombineSource>> &Files, const QString &Dest, TFileList *FileList,
                     bool SaveAsDocx, bool NewPageForEveryFile, bool AddTOC)
{
    // The caption is looked up from the source stored beside each file, not by position, and the
    // order of Files is kept.
    QList<TCombinePart> parts;
    for (const auto &[file, source] : Files)
        parts.append(TCombinePart{file, CombineCaption(source.FSourceFile, FileList)});
    CombineRTFFiles(parts, Dest, SaveAsDocx, NewPageForEveryFile, AddTOC);
}
