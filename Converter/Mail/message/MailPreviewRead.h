#pragma once
// What the preview shows of a message, made where it may take long: the
// preview of a large file reads it on a thread of its own and hands this
// to the window, which then only lays it out.
//
// A file is opened through the preview's request (TFileMailMsgRequest::
// CreatePreviewRequest): a huge body is made from its start only, and the
// content says so, so that the window can tell the user the rest is not
// shown. Outputs, reports and printing open their files whole elsewhere.
#include "model/MailMsgIntf.h"

#include <QString>
#include <memory>

class TMailFileState;

struct TMailPreviewContent
{
    // The message shown (a calendar of one event: that event), and the
    // message of the file when it differs (the event lives in it).
    std::shared_ptr<IMailMessage> Msg;
    std::shared_ptr<IMailMessage> FileMsg;
    QString Headers; // at most PreviewHeaderChars, cut at a line end
    QString Html;
    QString Text; // the Text page's text (an HTML-only mail's HTML as text)
    bool HtmlCut = false; // the body was made from its start only
    bool TextCut = false;
    // The file shown, as it was read (none for a message of no file). A
    // file larger than the preview's read has its bytes proven beside the
    // window once it is shown, by the read of its parts (else by
    // TMailFileState::KeepProof).
    std::shared_ptr<TMailFileState> FileState;
};

// The header text the Headers page shows at most: a real header is a few
// KB; a file without line breaks read as one would be megabytes of a single
// line, which a text view lays out at tens of bytes a character.
constexpr qsizetype PreviewHeaderChars = 256 * 1024;

// The content of a message: its headers and bodies made now. A contact
// gets none (its card is made from its fields).
TMailPreviewContent MailPreviewContent(const std::shared_ptr<IMailMessage> &Msg);

// Opens a file as the preview does (without attachment data) and makes its
// content. Raises the reader's error for a file that cannot be read.
TMailPreviewContent ReadMailPreview(const QString &FileName);
