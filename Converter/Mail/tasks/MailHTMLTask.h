#pragma once
// The mail output "HTML": each message becomes its HTML page, and the pages
// of one output file (one message, or all messages of a combined output)
// are written one after another.
#include "tasks/MailMsgHTML.h"
#include "tasks/MailTask.h"

#include <QStringList>

// The pages of one output file, and what the messages that went into it
// were: whether to write anything is decided from these when the file is
// committed, which for a combined output is long after its messages are
// gone.
class TMailHTMLContext : public TMailContext
{
public:
    QStringList Pages;
    int Messages = 0; // messages that reached ConvertMail
    int RtfOnly = 0;  // of those, messages with nothing but an RTF body
    int Contacts = 0; // contact files added to the output
};

class TMailHTMLTask : public TMailTask
{
    Q_OBJECT
public:
    explicit TMailHTMLTask(TCustomProperties *Properties);

    void GetCurrentFile(QString &FileName) override;
    bool ImagesEmbedded() const override;
    TConvertResult ConvertMail(TMailContext &Context) override;
    TConvertResult Commit(TMailContext &Context, const QString &Dest) override;
    std::unique_ptr<TMailContext> CreateContext() override;
    std::unique_ptr<TMailTask> NewTask(TCustomProperties *Properties) const override;
    TConvertResult AddContactToCombine(const QString &FileName, TMailContext *Context) override;

    // Writes the pages to Dest, each followed by a line break, as UTF-8.
    virtual TConvertResult SaveContext(TMailHTMLContext &Context, const QString &Dest);
    virtual void CreateMessageHTML(QString &Text);
    // The page of Msg with every attachment listed and no other attachment
    // handling.
    void PreparePreview(const std::shared_ptr<IMailMessage> &Msg, QString &Text);

    // No HTML body, no text body, an RTF body.
    static bool HasOnlyRTFBody(IMailMessage &Msg);

private:
    TMailPageParts PageParts();
    QString FLastHTML;
    std::shared_ptr<IMailAttachList> FPreviewAttaches;
};

void RegisterMailHTMLTask();
