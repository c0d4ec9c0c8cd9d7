#pragma once
// The HTML page of one mail message that the HTML and paged mail tasks
// write: a head with the style sheet, the header table (sender, recipients,
// date, subject, attachments, raw headers, or the rows of a meeting), the
// body and a table of pictures.
//
// Every header value is HTML-encoded; the HTML body loses its active content
// (MailHtmlScrub.h) before it goes into the page. Ids in the page are
// unique: an element that repeats (a second recipient row, a second
// attachment row) carries the name as a class instead, and the style
// sheets select both.
#include "model/MailMsgIntf.h"
#include "tasks/MailProp.h"

#include <QSet>
#include <QString>
#include <QTemporaryFile>
#include <QUuid>
#include <functional>
#include <memory>

// What the page reads of the conversion that builds it: the attachment lists
// the mail task sorted the message's attachments into, and the link text of
// a saved attachment by its running number (empty: no link). Missing lists
// count as empty.
struct TMailPageParts
{
    std::shared_ptr<IMailAttachList> Attaches;
    std::shared_ptr<IMailAttachList> AttachMsg;
    std::shared_ptr<IMailAttachList> AttachDocuments;
    std::shared_ptr<IMailAttachList> AttachImages;
    std::shared_ptr<IMailAttachList> HTMLImages;
    std::function<QString(const std::shared_ptr<IMailAttach> &attach, int index)> AttachURL;
};

// The body without its own page layout: every @page rule (with the margin
// boxes inside it) and every "page" property are taken out of the body's
// style elements and style attributes. A body laid out on named pages (as
// word processors write them) would otherwise start on a page of its own
// after the header block. Page breaks the body asks for stay.
QString DropPageRules(const QString &Html);

// The page text while it is built: kept in a temporary file behind a small
// buffer, so that a large body is not held twice.
class TTempStringStream
{
public:
    TTempStringStream();
    // S (when not empty) and CR LF.
    void Add(const QString &S);
    QString Text();

private:
    void Flush();
    QTemporaryFile FStream;
    bool FOpen = false;
    QString FBuffer;
};

// The style sheet of the page for a job's options; one process-wide
// instance (Instance) that reloads only for other options or a changed GUID.
class TCSSLoader
{
public:
    static TCSSLoader &Instance();
    QString Load(const TMailProperties &Properties);

private:
    const TMailProperties *FProperties = nullptr;
    QUuid FLastGUID;
    QString FCSS;
};

// Font names in the styles of HTML bodies that declare a charset: Arial,
// Verdana and Helvetica in a font list become "Arial Unicode MS", which
// holds the characters of every script.
class TArialReplace
{
public:
    static QString Replace(const QString &Html);
};

// The percent-encoding of link texts and picture sources in the page: UTF-8;
// blanks, control and non-ASCII bytes and % " # & + - < > ? ^ ` { | } are
// encoded ("a b+c-d.png" is "a%20b%2Bc%2Dd.png").
QString EncodePageURL(const QString &Text);

class TMailMsgHTML
{
public:
    TMailMsgHTML(std::shared_ptr<IMailMessage> Msg, TMailPageParts Parts, const TMailProperties &Properties);

    void Start();
    void CreateHeader();
    void CreateBody();
    void EmbedImages();
    // The page, or empty when nothing visible was written.
    void Finish(QString &Text);
    // Body without its first content-type meta element, fonts replaced.
    static QString PrepareMeta(const QString &Body);

    // Nested attached messages and pictures are read with these limits.
    static constexpr qint64 MaxPictureBytes = qint64(64) << 20;

private:
    QString RowClass();
    // id=Name the first time in the page, class=Name after that.
    QString Ident(const QString &Name, const QString &Classes = QString());
    QString CaptionCell(const QString &Name, const QString &Caption);
    void MessageRows();
    void MeetingRows();
    void RecipientRows(const QString &Name, const QString &Caption, TMailRecipientType Type, bool ShowEmpty);
    void AttachmentRows();
    QString LinkText(const std::shared_ptr<IMailAttach> &Attach, int Index);
    QString TextBody();
    QString HtmlBody();
    QString InsertPageBreaks(const QString &Body) const;
    static QString LinkWebAddresses(const QString &Body);
    QString ReplaceInlineReferences(const QString &Body);
    QString DataURI(const std::shared_ptr<IMailAttach> &Attach) const;
    QString PictureSize(const std::shared_ptr<IMailAttach> &Attach) const;
    bool IsHTMLOutput() const;

    std::shared_ptr<IMailMessage> FMsg;
    TMailPageParts FParts;
    const TMailProperties &FProperties;
    TTempStringStream FText;
    bool FOddHeader = true;
    bool FEmpty = true;
    QSet<QString> FIds;
};
