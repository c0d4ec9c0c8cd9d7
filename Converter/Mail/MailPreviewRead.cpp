#include "MailPreviewRead.h"

#include "ContactIntf.h"
#include "FileMailMsg.h"
#include "MailBodyText.h"

TMailPreviewContent MailPreviewContent(const std::shared_ptr<IMailMessage> &Msg)
{
    TMailPreviewContent content;
    content.Msg = Msg;
    content.FileMsg = Msg;
    if (!Msg || Supports<IContact>(Msg))
        return content;
    content.Headers = Msg->Headers();
    content.Html = Msg->Body(mbtHTML);
    const QString text = Msg->Body(mbtText);
    content.Text = MailBodyText(text, content.Html);
    // The request of a file tells which body its limit cut; the text of an
    // HTML-only message is cut where its HTML was.
    auto *file = dynamic_cast<TFileMailMsgRequest *>(Msg.get());
    content.HtmlCut = file && file->BodyCut(mbtHTML);
    content.TextCut = text.isEmpty() ? content.HtmlCut : file && file->BodyCut(mbtText);
    return content;
}

TMailPreviewContent ReadMailPreview(const QString &FileName)
{
    const auto msg = TFileMailMsgRequest::CreatePreviewRequest(FileName, false)->OpenMessage();
    const auto shown = MailShownMessage(msg);
    TMailPreviewContent content = MailPreviewContent(shown);
    content.FileMsg = msg;
    return content;
}
