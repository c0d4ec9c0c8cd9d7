#include "message/MailPreviewRead.h"

#include "model/MailFileState.h"

#include "model/ContactIntf.h"
#include "message/FileMailMsg.h"
#include "model/MailBodyText.h"

#include <QUrl>

namespace {

// The body of a message that has no text but pictures shown in its place (a
// photo sent alone): the pictures, one below the other, each named as its
// part is referenced (its Content-ID, else its file name).
QString PictureBody(IMailMessage &Msg)
{
    const auto attaches = Msg.Attaches();
    if (!attaches)
        return QString();
    QString html;
    for (int i = 0; i < attaches->Count(); ++i) {
        const auto attach = attaches->GetAttach(i);
        if (!attach || !attach->ContentType().startsWith(QLatin1String("image/"), Qt::CaseInsensitive)
            || attach->ContentDisposition().compare(QLatin1String("attachment"), Qt::CaseInsensitive) == 0)
            continue;
        QString id = attach->ContentID().trimmed();
        if (id.startsWith(u'<') && id.endsWith(u'>'))
            id = id.mid(1, id.size() - 2);
        const QString src = !id.isEmpty() ? QStringLiteral("cid:") + QString::fromLatin1(QUrl::toPercentEncoding(id))
                                          : QString::fromLatin1(QUrl::toPercentEncoding(attach->FileName()));
        if (src.isEmpty())
            continue;
        html += QStringLiteral("<p><img src=\"") + src + QStringLiteral("\" style=\"max-width:100%\"></p>\r\n");
    }
    if (html.isEmpty())
        return html;
    return QStringLiteral("<html><body>\r\n") + html + QStringLiteral("</body></html>\r\n");
}

} // namespace

TMailPreviewContent MailPreviewContent(const std::shared_ptr<IMailMessage> &Msg)
{
    TMailPreviewContent content;
    content.Msg = Msg;
    content.FileMsg = Msg;
    if (!Msg || Supports<IContact>(Msg))
        return content;
    content.Headers = Msg->Headers();
    if (content.Headers.size() > PreviewHeaderChars) {
        const qsizetype end = content.Headers.lastIndexOf(u'\n', PreviewHeaderChars);
        content.Headers.truncate(end > 0 ? end + 1 : PreviewHeaderChars);
        content.Headers += QChar(0x2026);
    }
    content.Html = Msg->Body(mbtHTML);
    const QString text = Msg->Body(mbtText);
    content.Text = MailBodyText(text, content.Html);
    if (content.Html.isEmpty() && content.Text.isEmpty())
        content.Html = PictureBody(*Msg);
    // The sizes the tape shows are counted here, off the window's thread: a
    // part of a large message is decoded from its file to be counted.
    if (const auto attaches = Msg->Attaches()) {
        for (int i = 0; i < attaches->Count(); ++i) {
            if (const auto sized = Supports<IMailAttach2>(attaches->GetAttach(i)))
                sized->Size();
        }
    }
    // The request of a file tells which body its limit cut; the text of an
    // HTML-only message is cut where its HTML was.
    auto *file = dynamic_cast<TFileMailMsgRequest *>(Msg.get());
    content.HtmlCut = file && file->BodyCut(mbtHTML);
    content.TextCut = text.isEmpty() ? content.HtmlCut : file && file->BodyCut(mbtText);
    return content;
}

TMailPreviewContent ReadMailPreview(const QString &FileName)
{
    const auto request = TFileMailMsgRequest::CreatePreviewRequest(FileName, false);
    const auto msg = request->OpenMessage();
    // What is shown is handed out later from the file: its bytes are kept
    // proven, so that a file whose times alone change (a backup or sync
    // tool's touch) is still the file shown. The read that shows a file
    // proves it as it goes (a larger one by the read of its parts beside
    // the window); a small file that a reader did not read whole in order
    // (an Outlook item's blocks, an item's values left where they lie) is
    // proven now.
    const auto &state = request->FileState();
    if (state && !state->ProofKept() && state->Size() <= TMailFileState::ProofBytes)
        state->KeepProof();
    const auto shown = MailShownMessage(msg);
    TMailPreviewContent content = MailPreviewContent(shown);
    content.FileMsg = msg;
    content.FileState = state;
    return content;
}
