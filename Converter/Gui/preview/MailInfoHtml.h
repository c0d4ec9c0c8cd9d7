#pragma once
// The pages the mail preview builds itself: the header block of a message
// (sender with avatar, date, subject, recipients, attachment links) and the
// small pictures it refers to. Every text taken from the message is
// HTML-encoded before it goes into a page.
#include "model/MailMsgIntf.h"

#include <QByteArray>
#include <QString>

// The picture name of the sender's avatar in the header block.
inline constexpr const char *AvatarPictureName = "internal:veltranix_internal_avatar";

// The built-in style sheet of the header block ("MAILINFOHEADERCSS").
QString MailInfoHeaderCss();
// The header block of Msg with the style sheet Css; SenderText gets the
// text the avatar is drawn from (the sender's name, else its caption).
// PartsError: why the rest of a large mail could not be read (its parts
// past the start are then not read, and the list says why).
QString BuildMailHeaderHtml(IMailMessage &Msg, const QString &Css, QString *SenderText = nullptr,
                            const QString &PartsError = QString());
// The size of an attachment's content in bytes: 0 for an empty attachment,
// -1 when it is not known (the data was not kept).
qint64 AttachmentSize(const std::shared_ptr<IMailAttach> &Attach);
// The upper-cased extension of a file name without its dot ("" for none).
QString AttachmentBadge(const QString &FileName);

// The initials of a name: the letters of its first and last word (words
// split at blanks, commas and hyphens; a word's letter is its first
// character above "@"), upper-cased; "~" for a text without words.
QString AvatarInitials(const QString &Text);
// A 48 x 48 PNG: a circle in #5BC2E5 with the initials of Text in white.
QByteArray MakeAvatarPicture(const QString &Text);
// A PNG label: Text in white on #A9A9A9, as wide as "WqWW" plus 8 pixels.
QByteArray MakeLabelPicture(const QString &Text);
