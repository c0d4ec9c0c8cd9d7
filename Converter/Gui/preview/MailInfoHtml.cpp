#include "preview/MailInfoHtml.h"
#include "framework/GuiFileText.h"

#include "message/CleverMailHelper.h"
#include "framework/GuiUtils.h"
#include "model/MeetingIntf.h"
#include "dmProject.h"
#include "xDateFormat.h"
#include "xFileUtil.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

namespace {

QString EncMailInfoHtml(const QString &Text)
{
    return HTMLEncode(Text, 0);
}

QByteArray ToPng(const QImage &Image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Image.save(&buffer, "PNG");
    return bytes;
}

// One line: the caption and its text, cut with an ellipsis; the whole text
// is the tooltip.
QString CaptionRow(const QString &Caption, const QString &Text)
{
    return QStringLiteral("<div class=\"rcpt\" title=\"") + EncMailInfoHtml(Text) + QStringLiteral("\"><span class=\"caption\">")
           + EncMailInfoHtml(Caption) + QStringLiteral(" </span><span class=\"recipient\">") + EncMailInfoHtml(Text)
           + QStringLiteral("</span></div>");
}

// Every recipient joined by ", " on one caption row.
QString RecipientRow(IMailRecipientList *List, const QString &Caption)
{
    QStringList names;
    if (List)
        for (int i = 0; i < List->Count(); ++i)
            if (const auto r = List->GetRecipient(i))
                names << RecipientDisplayText(*r);
    return CaptionRow(Caption, names.join(QStringLiteral(", ")));
}

// A cell of one line whose full text is its tooltip.
QString Cell(const char *Class, const QString &Text)
{
    return QStringLiteral("<td class=\"%1\" title=\"%2\">%2</td>").arg(QLatin1String(Class), EncMailInfoHtml(Text));
}

} // namespace

QString MailInfoHeaderCss()
{
    QFile file(FindBuiltinResource(QStringLiteral("MAILINFOHEADERCSS")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString AttachmentBadge(const QString &FileName)
{
    QString ext = GetFileExtLower(FileName);
    if (ext.startsWith(u'.'))
        ext.remove(0, 1);
    return ext.toUpper();
}

QString BuildMailHeaderHtml(IMailMessage &Msg, const QString &Css, QString *SenderText, const QString &PartsError)
{
    // A standards-mode page: its height is that of its content, whatever
    // the height of the view it is measured in.
    QString html = QStringLiteral("<!DOCTYPE html>\r\n<head>\r\n<style>") + Css + QStringLiteral("</style></head>\r\n");
    html += QStringLiteral("<table class=\"sender\"><tr><td rowspan=3 class=\"avatar\"><img style=\"margin-right:16px\" src=\"")
            + QLatin1String(AvatarPictureName) + QStringLiteral("\" /></td>");
    const auto sender = Msg.Sender();
    // The name as a person reads it (no header quoting), else the address.
    QString name = sender ? AddressDisplayName(sender->Name(), QString()) : QString();
    const QString text = name.isEmpty() && sender ? AddressDisplayName(QString(), sender->Caption()) : name;
    if (SenderText)
        *SenderText = text;
    // The name in a block of at most three lines: a name of hundreds of
    // letters leaves the date and the subject in view.
    html += QStringLiteral("<td class=\"from_name\" title=\"%1\"><div class=\"name_lines\">%1</div></td></tr>")
                .arg(EncMailInfoHtml(text));
    html += QStringLiteral("<tr>") + Cell("from_email", !name.isEmpty() && sender ? sender->EMail() : QString())
            + QStringLiteral("</tr>");
    const TDateTime date = Msg.Date(mdClientSubmit);
    html += QStringLiteral("<tr>")
            + Cell("sent_date", date != 0 ? QLocale().toString(QDateTimeFromDateTime(date), QLocale::ShortFormat) : QString())
            + QStringLiteral("</tr></table>");
    html += QStringLiteral("<h1 title=\"") + EncMailInfoHtml(Msg.Subject()) + QStringLiteral("\">") + EncMailInfoHtml(Msg.Subject())
            + QStringLiteral("</h1>");
    // A calendar event: its time and place, and its attendees as the To row.
    const auto meeting = dynamic_cast<IMeeting *>(&Msg);
    if (meeting) {
        const auto when = [](TDateTime Date) {
            return Date == 0 ? QString() : QLocale().toString(QDateTimeFromDateTime(Date), QLocale::ShortFormat);
        };
        QString time = when(meeting->AppoitmentStart());
        if (const QString end = when(meeting->AppoitmentEnd()); !end.isEmpty() && end != time)
            time += (time.isEmpty() ? QString() : QStringLiteral(" \u2013 ")) + end;
        for (const auto &[caption, text] : {std::pair{Tr("When:"), time}, std::pair{Tr("Where:"), meeting->Location()}})
            if (!text.isEmpty())
                html += CaptionRow(caption, text);
    }
    html += RecipientRow(Msg.Recipients(mrtTo).get(), meeting ? Tr("Attendees:") : Tr("To:"));
    const auto cc = Msg.Recipients(mrtCC);
    if (cc && cc->Count() > 0)
        html += RecipientRow(cc.get(), Tr("Copy:"));
    const auto attaches = Msg.Attaches();
    const std::shared_ptr<IMailWholeParts> wholeParts = [&]() -> std::shared_ptr<IMailWholeParts> {
        std::shared_ptr<void> face;
        if (Msg.QueryFace(typeid(IMailWholeParts), face))
            return std::static_pointer_cast<IMailWholeParts>(face);
        if (auto *whole = dynamic_cast<IMailWholeParts *>(&Msg))
            return std::shared_ptr<IMailWholeParts>(std::shared_ptr<void>(), whole);
        return nullptr;
    }();
    // Parts of a large file still being read tell so in place of a size.
    const bool counting = wholeParts && wholeParts->WholePartsPending();
    if (attaches && attaches->Count() > 0) {
        html += QStringLiteral("<hr style=\"border-top: 1px dotted lightgray;border-bottom: none\"/>"
                               "<table class=\"attach\" width=\"100%\">");
        for (int i = 0; i < attaches->Count(); ++i) {
            const auto attach = attaches->GetAttach(i);
            if (!attach)
                break;
            if (i % 2 == 0)
                html += QStringLiteral("<tr>");
            const QString fileName = attach->FileName();
            const QString name = EncMailInfoHtml(fileName);
            QString size;
            // A note in place of the size (still being counted, or why the
            // attachment is damaged) gives way to the name; a size does not.
            bool note = false;
            // A damaged attachment says so in place of a size; an empty one
            // says so; one whose size is not known shows none.
            const auto whole = Supports<IMailAttachWhole>(attach);
            if (whole && !whole->CutReason().isEmpty()) {
                size = QStringLiteral(" (") + EncMailInfoHtml(Tr("damaged: %1").arg(whole->CutReason())) + u')';
                note = true;
            } else if (const qint64 bytes = AttachmentSize(attach); bytes >= 0)
                size = QStringLiteral(" (") + EncMailInfoHtml(HumanFileSize(bytes)) + u')';
            else if (counting) {
                size = QStringLiteral(" (")
                       + EncMailInfoHtml(PartsError.isEmpty() ? Tr("size being counted") : Tr("not read")) + u')';
                note = true;
            }
            // A long name gives way to the size: the name is cut with an
            // ellipsis, the size always shows; the tooltip has both whole.
            html += QStringLiteral("<td class=\"attach\" title=\"") + name + size + QStringLiteral("\"><div><a href=")
                    + QString::number(i) + QStringLiteral("><div class=\"attach_type\">")
                    + EncMailInfoHtml(AttachmentBadge(fileName)) + QStringLiteral("</div><span class=\"attach_name\">")
                    + name + QStringLiteral("</span>");
            if (!size.isEmpty())
                html += (note ? QStringLiteral("<span class=\"attach_size attach_note\">") : QStringLiteral("<span class=\"attach_size\">"))
                        + size + QStringLiteral("</span>");
            html += QStringLiteral("</a></div></td>");
            if (i % 2 == 1)
                html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table>");
        // The parts past the start of a mail whose rest could not be read:
        // the list ends here, and says why.
        if (counting && !PartsError.isEmpty())
            html += QStringLiteral("<div class=\"parts_error\" style=\"color:#B00020\">")
                    + EncMailInfoHtml(Tr("The rest of the mail could not be read: %1").arg(PartsError))
                    + QStringLiteral("</div>");
    }
    // A file that ends before the message does (a download cut off) may
    // have held attachments no part tells of: the header says so, with or
    // without a list.
    if (!counting && PartsError.isEmpty() && wholeParts) {
        if (const QString cut = wholeParts->MessageCutReason(); !cut.isEmpty())
            html += QStringLiteral("<div class=\"parts_error\" style=\"color:#B00020\">")
                    + EncMailInfoHtml(Tr("%1: attachments after the last one listed may be missing").arg(cut))
                    + QStringLiteral("</div>");
    }
    return html;
}

qint64 AttachmentSize(const std::shared_ptr<IMailAttach> &Attach)
{
    if (!Attach)
        return -1;
    // A part knows its size, also listed without its data (the size an
    // Outlook item records, or the part's own decoded size); a size still
    // being counted is not counted here, on the window's thread.
    if (const auto whole = Supports<IMailAttachWhole>(Attach))
        return whole->WholeSize();
    if (const auto sized = Supports<IMailAttach2>(Attach))
        return sized->Size();
    const auto content = Attach->Content();
    return content ? content->size() : -1;
}

QString AvatarInitials(const QString &Text)
{
    static const QRegularExpression split(QStringLiteral("[\\s,\\-]+"));
    const QStringList words = Text.trimmed().split(split, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("~");
    const auto letterOf = [](const QString &Word) {
        for (const QChar c : Word)
            if (c.unicode() > 64)
                return QString(c).toUpper();
        return QString();
    };
    int first = -1;
    QString initials;
    for (int i = 0; i < words.size(); ++i) {
        const QString letter = letterOf(words[i]);
        if (!letter.isEmpty()) {
            initials = letter;
            first = i;
            break;
        }
    }
    if (first < 0)
        return {};
    for (int i = words.size() - 1; i > first; --i) {
        const QString letter = letterOf(words[i]);
        if (!letter.isEmpty())
            return initials + letter;
    }
    return initials;
}

QByteArray MakeAvatarPicture(const QString &Text)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x5B, 0xC2, 0xE5));
    painter.drawEllipse(QRectF(0, 0, 48, 48));
    QFont font(QStringLiteral("Calibri"));
    font.setPixelSize(26); // 20 pt at 96 pixels per inch: the picture has fixed pixels
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, 48, 48), Qt::AlignCenter | Qt::TextSingleLine, AvatarInitials(Text));
    painter.end();
    return ToPng(image);
}

QByteArray MakeLabelPicture(const QString &Text)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(16); // 12 pt at 96 pixels per inch
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(QStringLiteral("WqWW")) + 8, metrics.height() + 4);
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xA9, 0xA9, 0xA9));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine, Text);
    painter.end();
    return ToPng(image);
}
