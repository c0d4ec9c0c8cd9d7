#pragma once
// Writes a message of the mail model as an RFC 5322 / MIME message (the
// content of an ".eml" file), built with GMime.
//
// Layout of the body: plain text only is a text/plain message; HTML goes
// into multipart/alternative (text/plain first, the no-HTML text when the
// message has none) or, with nothing else to carry, a single text/html
// part; pictures the HTML body shows inline go with it into
// multipart/related; other attachments make the whole multipart/mixed.
// Attached messages become message/rfc822 parts of their own, written the
// same way down to MaxDepth levels.
//
// Headers: subject, sender, recipients and date come from the model, so
// that they say what the model says whatever the source's header block said;
// display names are RFC 2047-encoded and quoted as RFC 5322 asks. Of the
// source's raw header block only the fields that do not describe the body
// are carried over (Message-ID, References, Received, X-...); the structure
// fields (Content-*, MIME-Version) are the writer's own. No text from the
// message can start a header line of its own: line breaks in values become
// blanks.
#include "model/MailMsgIntf.h"
#include "tasks/AttachedMessage.h"

#include <QByteArray>
#include <QIODevice>
#include <functional>
#include <memory>

// Whether the message's HTML body shows the attachment inline.
using TInlinePictureTest =
    std::function<bool(const std::shared_ptr<IMailMessage> &msg, const std::shared_ptr<IMailAttach> &attach)>;

struct _GMimeMessage;

class TMailInfo
{
public:
    // Attached messages nested deeper than this are carried as the bytes
    // their attachment holds.
    static constexpr int MaxDepth = 8;
    // Attachments larger than this are refused rather than read whole.
    static constexpr qint64 MaxAttachBytes = qint64(1) << 30;
    // The text of the plain-text part of an HTML message without one.
    static constexpr const char *NoHtmlText = "An HTML viewer is required to see this message";

    // An attached message that refuses to open is carried as the bytes its
    // attachment holds, the reason handed to Refused.
    TMailInfo(const std::shared_ptr<IMailMessage> &Msg, TInlinePictureTest InlineTest, int Depth = 0,
              TMessageRefused Refused = {});
    ~TMailInfo();
    TMailInfo(const TMailInfo &) = delete;
    TMailInfo &operator=(const TMailInfo &) = delete;

    // Writes the message with CR LF line ends; raises Exception when the
    // device does not take all of it.
    void SaveToStream(QIODevice &Stream) const;
    QByteArray ToBytes() const;

private:
    _GMimeMessage *FMessage = nullptr; // owned (one reference)
};
