#pragma once
// The readable text of a message: what the preview's Text tab shows and what
// a report's Body column holds, made in one place so that the two agree.
//
// A message's text is its plain-text body; a message that has none (an
// HTML-only mail, an Outlook item whose body was only HTML or RTF) gives the
// text of its HTML body instead, laid out as a reader sees it: no markup,
// no style sheets or scripts, paragraphs and line breaks as lines, table
// cells apart, character references decoded.
#include <QString>
#include <memory>

class IMailMessage;

// The text of an HTML document or fragment. Linear in its length; a tag
// or comment that never ends takes the rest of the text with it, as a
// browser reads it.
QString HtmlBodyText(const QString &Html);

// The text of the message as the preview's Text tab shows it (see above);
// empty when it has no body.
QString MailBodyText(IMailMessage &Msg);
// The same of bodies already made: Text, else the text of Html.
QString MailBodyText(const QString &Text, const QString &Html);

// The message the preview shows for a file's message: a calendar of one
// event shows as that event's message, any other message as itself.
std::shared_ptr<IMailMessage> MailShownMessage(const std::shared_ptr<IMailMessage> &Msg);
