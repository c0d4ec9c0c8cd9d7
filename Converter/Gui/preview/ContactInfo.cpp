/*
 * Fills an HTML card template with the data of one contact. The template engine splits the text
 * into macros and the loop gives each a value: the avatar macro stores picture bytes in the
 * caller's Images and leaves only a name in the page, phone and address become labelled blocks,
 * and other names are looked up in the hash to find a contact field. Contact text passes through
 * Enc before markup is put around it, so new branches must do the same. The hash is filled in its
 * constructor and only read afterwards.
 */
#include "preview/ContactInfo.h"

#include "TemplateEngine.h"
#include "dmProject.h"
#include "xFileUtil.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QLocale>

namespace {

// An entry's index is its TContactField value, so the order must follow the enum: "FULL_NAME" is 0
// and "AVATAR" is cfAvatar. The assertion below checks the count, not the order.
const char *const MacroNames[] = {
    "FULL_NAME", "COMPANY", "JOB_TITLE", "FILE_AS", "EMAIL", "DISPLAY", "WEB_ADDRESS", "IM_ADDRESS",
    "BUSINESS_FAX", "BUSINESS_PHONE", "HOME_PHONE", "MOBILE_PHONE", "BUSINESS_ADDRESS", "NOTES", "NOTES_TXT",
    "DEPARTMENT", "OFFICE", "PROFESSION", "MANAGER", "ASSISTANT", "NICKNAME", "TITLE", "SUFFIX", "PARTNER",
    "BIRTHDAY", "ANNIVERSARY", "FIRST_NAME", "LAST_NAME", "HOME_ADDRESS", "AVATAR"};
static_assert(std::size(MacroNames) == cfAvatar + 1);

QString Enc(const QString &Text)
{
    return HTMLEncode(Text, 0);
}

QString FieldText(IContact &Contact, TContactField Field)
{
    const QVariant value = Contact.GetField(Field);
    // Dates take the short form of the user's locale; a date with a time loses the time of day
    // here.
    if (value.typeId() == QMetaType::QDateTime)
        return QLocale().toString(value.toDateTime().date(), QLocale::ShortFormat);
    if (value.typeId() == QMetaType::QDate)
        return QLocale().toString(value.toDate(), QLocale::ShortFormat);
    return value.toString();
}

// The lines of a text, each encoded, joined by "<br>" (and one after the
// last line when there are several).
QString EncodedLines(const QString &Text)
{
    QString text = Text;
    // The pair goes first: replacing the lone carriage return before it would turn "a\r\nb" into
    // two breaks and show an empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');
    if (lines.size() < 2)
        return Enc(text);
    QString html;
    for (const QString &line : lines)
        html += Enc(line) + QStringLiteral("<br>");
    return html;
}

QString LabelledList(IContact &Contact, const std::initializer_list<std::pair<TContactField, const char *>> &Fields,
                     const QString &LabelClass, const QString &FieldClass, bool Split)
{
    QString html;
    for (const auto &[field, label] : Fields) {
        // Trimmed first, so a field of blanks alone brings no label without a value.
        const QString text = FieldText(Contact, field).trimmed();
        if (text.isEmpty())
            continue;
        // The arguments go into one arg call, which fills the places in a single pass; a "%1"
        // inside a contact's text is therefore not taken for a place of its own.
        if (Split)
            html += QStringLiteral("<div class=\"%1\">%2</div><div class=\"%3\">%4</div>")
                        .arg(Enc(LabelClass), Enc(QString::fromLatin1(label)), Enc(FieldClass), EncodedLines(text));
        else
            html += QStringLiteral("<div class=\"%1\">%2: %3</div>")
                        .arg(Enc(FieldClass), Enc(QString::fromLatin1(label)), Enc(text));
    }
    return html;
}

} // namespace

TContactHash::TContactHash()
{
    for (int i = 0; i <= cfAvatar; ++i)
        FMacroHash.insert(QString::fromLatin1(MacroNames[i]), i);
}

int TContactHash::GetField(const QString &Key) const
{
    // Zero cannot mean "not found", as it is the index of the first name.
    return FMacroHash.value(Key, -1);
}

QString TContactInfo::BuildHTML(IContact &Contact, TPagePictures &Images)
{
    QFile file(FindBuiltinResource(QStringLiteral("CONTACT_PREVIEW_TEMPLATE")));
    // A template that cannot be read counts as empty text.
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    return BuildHTML(Contact, Images, text);
}

QString TContactInfo::BuildHTML(IContact &Contact, TPagePictures &Images, const QString &Template)
{
    TTemplate tpl(Template, {}, QStringLiteral("[]:"));
    for (TMacro &macro : tpl) {
        if (macro.Name.compare(QLatin1String("avatar"), Qt::CaseInsensitive) == 0) {
            macro.Value = QStringLiteral("avatar");
            // The picture's bytes as the contact holds them, never text.
            const QVariant value = Contact.GetField(cfAvatar);
            // The type is tested because QVariant would also turn a string into bytes.
            QByteArray bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
            TPagePicture picture;
            if (!bytes.isEmpty()) {
                picture.Data = bytes;
            } else {
                QFile standard(FindBuiltinResource(QStringLiteral("CONTACT_PREVIEW_AVATAR")));
                if (standard.open(QIODevice::ReadOnly))
                    picture.Data = standard.readAll();
                // Only the built-in picture gets a content type here; the contact's own leaves it
                // empty.
                picture.ContentType = QByteArrayLiteral("image/svg+xml");
            }
            Images.insert(QStringLiteral("avatar"), picture);
        } else if (macro.Name.compare(QLatin1String("phone"), Qt::CaseInsensitive) == 0) {
            macro.Value = LabelledList(Contact, {{cfBusinessPhone, "Business"}, {cfHomePhone, "Home"}, {cfMobilePhone, "Mobile"}},
                                       QString(), macro.Format, false);
        } else if (macro.Name.compare(QLatin1String("address"), Qt::CaseInsensitive) == 0) {
            // The format names the label class, then the field class: "cap,val" gives both.
            // value() returns an empty string when the second is missing.
            const QStringList classes = macro.Format.split(u',');
            macro.Value = LabelledList(Contact, {{cfHomeAddress, "Home"}, {cfBusinessAddress, "Business"}},
                                       classes.value(0), classes.value(1), true);
        } else {
            // This lookup minds the case, unlike the names compared above: "Company" gives -1,
            // "COMPANY" its field.
            const int field = FContactHash.GetField(macro.Name);
            // A macro the card does not know stays empty.
            const QString text = field < 0 ? QString() : FieldText(Contact, TContactField(field));
            if (text.isEmpty()) {
                macro.Value = field < 0 ? QString() : QStringLiteral("&nbsp;");
                continue;
            }
            if (field == cfEMail) {
                QStringList parts;
                // "one, two" becomes "one<br>two", with no break after the last, unlike
                // EncodedLines.
                for (const QString &part : text.split(u','))
                    parts << Enc(part.trimmed());
                macro.Value = parts.join(QStringLiteral("<br>"));
            } else if (field == cfJobTitle) {
                macro.Value = Enc(text);
                // The comma hangs on both fields: "Clerk" with a department gives "Clerk, ", while
                // an empty job title has already left this pass above.
                if (!FieldText(Contact, cfDepartment).isEmpty())
                    macro.Value += QStringLiteral(", ");
            } else {
                // The notes too: a contact's notes are text, never markup.
                macro.Value = EncodedLines(text);
            }
        }
    }
    return tpl.Value();
}
