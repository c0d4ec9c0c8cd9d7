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
    content.Text = Msg->Body(mbtText);
    // The request of a file tells which body its limit cut.
    auto *file = dynamic_cast<TFileMailMsgRequest *>(Msg.get());
    content.HtmlCut = file && file->BodyCut(mbtHTML);
    content.TextCut = file && file->BodyCut(mbtText);
    // The text of an HTML-only message is its HTML's text.
    if (content.Text.isEmpty() && !content.Html.isEmpty()) {
        content.Text = HtmlBodyText(content.Html);
        content.TextCut = content.HtmlCut;
    }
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
