#pragma once
// MHT pages (a web page packed with its pictures and style sheets into one
// MIME message) turned into one self-contained HTML text: every picture
// becomes an inline "data:" address, every linked style sheet a style
// element. The HTML renderer reads plain HTML only.
//
// The replacement underneath (ReplaceInStream) swaps many literal strings at
// once. Literal means literal: no character of a find text has a special
// meaning, except that "/" and "\" match each other. In the HTML and CSS
// scopes a find text is looked for only inside values that name a resource
// (src, href, background... attribute values, CSS url() and @import
// addresses), never in the page's text, and it must start the value or
// follow a "/" in it and end the value (or stop before "?" or "#"), so that
// "a.png" never matches inside "banana.png".
#include "Exceptions.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TMimeBody;

// What ReplaceInStream tells its callback about one match. Positions are
// byte offsets into the source.
struct TReplaceInfo
{
    const QByteArray *InStream = nullptr;
    QByteArray *OutStream = nullptr; // what was written so far; the callback may cut it back
    QByteArray Context;              // the kind of the matched find entry
    // Where copying of the source resumes after the callback: the match at
    // first; the callback moves it (usually past the match).
    qint64 ByteStart = 0;
    qint64 ByteLength = 0;
    // The resource value that holds the match (the whole source without a
    // scope), and the tag that holds that value (-1 when none: CSS).
    qint64 ValueStart = 0;
    qint64 ValueEnd = 0;
    qint64 TagStart = -1; // at its "<"
    qint64 TagEnd = -1;   // after its ">"
    QByteArray TagName;   // lower case
    // Everything of the source from CopiedFrom up to the match was copied
    // unchanged, so a source position in that span has an output position.
    qint64 CopiedFrom = 0;
    // The output position of source position Pos, -1 when it is not in the
    // unchanged span (a replacement lies between).
    qint64 OutPos(qint64 Pos) const;

    TReplaceInfo() = default;
    TReplaceInfo(const QByteArray *AInStream, QByteArray *AOutStream, const QByteArray &AContext, qint64 AByteStart,
                 qint64 AByteLength)
        : InStream(AInStream), OutStream(AOutStream), Context(AContext), ByteStart(AByteStart),
          ByteLength(AByteLength), ValueStart(AByteStart), ValueEnd(AByteStart + AByteLength)
    {
    }
};

// The replacement callback: NewPattern holds the replacement and may be
// changed; Info.ByteStart says where copying resumes.
using TReplaceProc = std::function<void(TReplaceInfo &Info, QByteArray &NewPattern)>;

// Where ReplaceInStream looks for its find texts.
enum class TReplaceScope {
    Anywhere, // every occurrence in the whole source
    HTML,     // resource attribute values of tags, url()s of style elements and style attributes
    CSS       // url() and @import addresses of a style sheet
};

struct TReplaceParams
{
    bool IgnoreCase = true;       // ASCII letters only, as everything is bytes
    TReplaceProc ReplaceProc;     // none: each match is replaced by its entry
    QString RegExp;               // a ready-made expression of the caller's own (its only pass)
    bool IsUTF16 = false;         // kept for callers that pass it; nothing reads it
    TReplaceScope Scope = TReplaceScope::Anywhere;
};

// Copies Source to Dest with every match of a Find entry replaced by the
// Replacements entry of the same index (Kinds gives the entry's kind to
// the callback). Of the entries that match at one place the longest wins;
// equal find texts keep the first entry. A replacement that is a "data:"
// address takes the whole resource value that holds the match, and one that
// begins with "data:image" is put in double quotes unless the value was
// quoted. With a RegExp the three arrays hold one entry each, used for every
// match (the callback supplies the text).
void ReplaceInStream(const QByteArray &Source, QByteArray &Dest, const QList<QByteArray> &Find,
                     const TReplaceParams &Params, const QList<QByteArray> &Kinds,
                     const QList<QByteArray> &Replacements);

// Raised when an MHT source cannot be expanded: an empty style-sheet part
// ("Invalid stream size for " + its location) or a source beyond the size
// limit.
class EMHTError : public Exception
{
public:
    using Exception::Exception;
};

class TMHTHelper
{
public:
    struct TBody
    {
        std::shared_ptr<TMimeBody> Body;
        QString ContentLocation;
        QString ContentID; // "cid:" + the id, or empty
        QString ContentType;
        QByteArray Stream; // the part's decoded bytes
    };

    // The largest MHT source taken, and the most part bytes held at once;
    // parts beyond that stay references.
    static constexpr qint64 MaxSourceSize = 256LL * 1024 * 1024;
    static constexpr qint64 MaxPartBytes = 256LL * 1024 * 1024;

    // MHT: the source (not owned; read from its current position).
    // TempFiles: unused, may be null. EnlargeImages: every picture goes
    // through the PNG re-encode, not only GIFs.
    TMHTHelper(QIODevice *MHT, QStringList *TempFiles, bool EnlargeImages);
    ~TMHTHelper();

    // Writes the expanded HTML (UTF-8, without byte-order mark) into
    // OutStream, replacing what it held. Raises EMHTError.
    void Expand(QByteArray &OutStream);

    // Pictures converted to PNG.
    int Counter = 0;

    const QList<TBody> &Images() const { return FImage; }
    const QList<TBody> &Texts() const { return FText; }

private:
    void MHTPartAdded(const std::shared_ptr<TMimeBody> &Part);
    void AddReplacement(const QString &Key, const QByteArray &Replacement, const QByteArray &Kind);
    void PictureToPNG(TBody &Body);
    void StyleOrPictureReplace(TReplaceInfo &Info, QByteArray &NewPattern);

    QIODevice *FMHT;         // not owned
    QStringList *FTempFiles; // not owned, unused
    bool FEnlargeImages;
    QList<TBody> FImage;
    QList<TBody> FText;
    QStringList FFrames;
    qint64 FHeldBytes = 0;
    QString FFolderBase;
    QString FHostBase;
    QList<QByteArray> FFind;
    QList<QByteArray> FReplace;
    QList<QByteArray> FKind;
};

// Expands the MHT page in Source into Out (UTF-8 HTML). Enlarge: every
// picture re-encoded as PNG. Raises EMHTError.
void ExpandMHTStream(QIODevice &Source, QByteArray &Out, bool Enlarge);
void ExpandMHTStream(const QByteArray &Source, QByteArray &Out, bool Enlarge);
