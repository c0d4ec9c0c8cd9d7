/*
 * Tests a message against a job's filter, condition by condition, and gives up at the first one
 * that fails. The attachment condition needs the HTML body: regular expressions pull the picture
 * references out of it, and an attachment that one of them names does not count as an attachment.
 * That list of references is kept between calls, so asking about attachment after attachment of
 * one message parses its body once. The text conditions are plain "contains" tests, and the dates
 * are compared as numbers of days.
 */
#include "tasks/MsgFilter.h"
#include "model/MailAttachRef.h"
#include "tasks/MsgFilterProp.h"
#include "xToken.h"
#include "xXML.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>

namespace {

// The value of one attribute of a tag's text, quotes removed and character
// references decoded; empty when absent.
QString TagAttribute(const QString &Tag, const QString &Name)
{
    // Compiled once per name (a body has thousands of tags).
    thread_local QHash<QString, QRegularExpression> patterns;
    auto re = patterns.find(Name);
    // The name must follow white space, so "src" is not found inside "data-src". Group 1 is the
    // value with its quotes; groups 2 to 4 are the double-quoted, single-quoted and bare forms
    // without them.
    if (re == patterns.end())
        re = patterns.insert(Name, QRegularExpression(
                                       QStringLiteral("\\s%1\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s>]+))").arg(Name),
                                       QRegularExpression::CaseInsensitiveOption));
    const QRegularExpressionMatch m = re->match(Tag);
    if (!m.hasMatch())
        return QString();
    // A group that took no part starts at -1, while an empty value such as alt="" still has a
    // start, so the form is chosen by position and not by length.
    for (int group = 2; group <= 4; ++group)
        if (m.capturedStart(group) >= 0)
            return DecodeXMLEntities(m.captured(group));
    return QString();
}

bool ContainsAscii(const QString &Value, const QString &Part)
{
    // Only ASCII letters fold: an accented capital stays itself.
    return AsciiLower(Value).contains(AsciiLower(Part));
}

} // namespace

QStringList CssUrls(const QString &Css)
{
    QStringList urls;
    // One group for each way of writing the address: url( 'a.png' ) fills group 2 and gives a.png.
    // An address that is blank after trimming is dropped.
    static const QRegularExpression url(QStringLiteral("url\\(\\s*(?:\"([^\"]*)\"|'([^']*)'|([^)'\"\\s]*))\\s*\\)"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (auto it = url.globalMatch(Css); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        for (int group = 1; group <= 3; ++group)
            if (m.capturedStart(group) >= 0 && !m.captured(group).trimmed().isEmpty())
                urls << m.captured(group).trimmed();
    }
    return urls;
}

QStringList TMailHTMLImage::ImageReferences(const QString &HTML)
{
    QStringList refs;
    // Each tag on its own: a source ends with its own tag, not at the last
    // "/>" of the body.
    static const QRegularExpression img(QStringLiteral("<img\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    for (auto it = img.globalMatch(HTML); it.hasNext();) {
        const QString tag = it.next().captured(0);
        // Both are added even when empty, so each <img> takes exactly two places in the list.
        refs << TagAttribute(tag, QStringLiteral("src")) << TagAttribute(tag, QStringLiteral("alt"));
    }
    static const QRegularExpression vml(QStringLiteral("<v:(?:imagedata|fill)\\b[^>]*>"),
                                        QRegularExpression::CaseInsensitiveOption);
    for (auto it = vml.globalMatch(HTML); it.hasNext();) {
        const QString src = TagAttribute(it.next().captured(0), QStringLiteral("src"));
        if (!src.isEmpty())
            refs << src;
    }
    // Background pictures: the background attribute of any element (a
    // body, table or cell) and the url() of a style, in an element's style
    // attribute or in a style sheet of the page.
    static const QRegularExpression anyTag(QStringLiteral("<[a-z][^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression styleSheet(QStringLiteral("<style\\b[^>]*>(.*?)</style\\s*>"),
                                               QRegularExpression::CaseInsensitiveOption
                                                   | QRegularExpression::DotMatchesEverythingOption);
    // Style texts are gathered first and searched last, which keeps all background attributes
    // ahead of the url() addresses. A style attribute arrives here already decoded, so
    // url(&quot;a.png&quot;) has real quotes by the time CssUrls reads it.
    QStringList styles;
    for (auto it = anyTag.globalMatch(HTML); it.hasNext();) {
        const QString tag = it.next().captured(0);
        if (const QString src = TagAttribute(tag, QStringLiteral("background")); !src.isEmpty())
            refs << src;
        if (const QString style = TagAttribute(tag, QStringLiteral("style")); !style.isEmpty())
            styles << style;
    }
    for (auto it = styleSheet.globalMatch(HTML); it.hasNext();)
        styles << it.next().captured(1);
    for (const QString &style : std::as_const(styles))
        refs << CssUrls(style);
    return refs;
}

bool TMailHTMLImage::IsHTMLNeedImage(const std::shared_ptr<IMailMessage> &Msg, const std::shared_ptr<IMailAttach> &Attach)
{
    if (!Msg || !Attach)
        return false;
    // An expired FMsg locks to null and so differs from Msg, which means a new message at a freed
    // one's address is parsed afresh. The comparison is by object: a body changed later in the
    // same message is not read again.
    if (!FParsed || FMsg.lock() != Msg) {
        FMsg = Msg;
        FParsed = true;
        FReferences = ImageReferences(Msg->Body(mbtHTML));
    }
    for (const QString &ref : std::as_const(FReferences))
        if (IsAttachReferencedBy(ref, *Attach))
            return true;
    return false;
}

bool TMsgFilter::Allow(const std::shared_ptr<IMailMessage> &Msg)
{
    // This comes before the null test, so a filter that is absent or off lets even a null message
    // pass.
    if (!FProperties || !FProperties->Enabled())
        return true;
    if (!Msg)
        return false;
    if (!FProperties->Sender().isEmpty()) {
        // A message without a sender cannot meet a sender condition.
        const auto sender = Msg->Sender();
        if (!sender || !ContainsAscii(sender->Caption(), FProperties->Sender()))
            return false;
    }
    if (!FProperties->Recipient().isEmpty()) {
        bool found = false;
        // Only the "To" recipients are searched, and one match is enough; a missing or empty list
        // fails the condition.
        if (const auto list = Msg->Recipients(mrtTo))
            for (int i = 0; i < list->Count() && !found; ++i)
                if (const auto r = list->GetRecipient(i))
                    found = ContainsAscii(r->Caption(), FProperties->Recipient());
        if (!found)
            return false;
    }
    if (!FProperties->Subject().isEmpty() && !ContainsAscii(Msg->Subject(), FProperties->Subject()))
        return false;
    // Either form of the body may hold the text. Words that markup splits in the HTML can still be
    // found in the plain text.
    if (!FProperties->Body().isEmpty() && !ContainsAscii(Msg->Body(mbtHTML), FProperties->Body())
        && !ContainsAscii(Msg->Body(mbtText), FProperties->Body()))
        return false;
    if (FProperties->Attachments() != TMsgFilterProperties::mfaAll) {
        if (!FHTMLImage)
            FHTMLImage = std::make_unique<TMailHTMLImage>();
        // Becomes true at the first attachment that the body does not show. With a single logo
        // used by an <img> it stays false, so mfaInclude rejects the message and mfaExclude takes
        // it.
        bool counted = false;
        if (const auto list = Msg->Attaches())
            for (int i = 0; i < list->Count() && !counted; ++i)
                if (const auto a = list->GetAttach(i))
                    counted = !FHTMLImage->IsHTMLNeedImage(Msg, a);
        if (counted != (FProperties->Attachments() == TMsgFilterProperties::mfaInclude))
            return false;
    }
    const TDateTime sent = Msg->Date(mdClientSubmit);
    if (FProperties->FromDate() > 0 && sent < FProperties->FromDate())
        return false;
    if (FProperties->ToDate() > 0) {
        // A "to" date without a time of day takes in that whole day.
        const TDateTime to = FProperties->ToDate();
        // The whole part of a date counts days and the fraction is the time. A limit of 45000
        // takes 45000.75 and rejects 45001, while a limit of 45000.5 takes 45000.5 itself and
        // nothing later.
        const bool wholeDay = to == std::floor(to);
        if (wholeDay ? sent >= to + 1 : sent > to)
            return false;
    }
    return true;
}
