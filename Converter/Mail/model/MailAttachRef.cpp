/*
 * Matches a picture's source text against one part of a mail, trying the part's content id, then
 * its file name, then its content location, and stops at the first match.
 */
#include "model/MailAttachRef.h"

#include <QUrl>

namespace {

// An empty B matches nothing, so a part without a content location is not taken for the picture.
bool Same(const QString &A, const QString &B)
{
    return !B.isEmpty() && A.compare(B, Qt::CaseInsensitive) == 0;
}

// The content id without the angle brackets some writers keep.
QString BareId(QString Id)
{
    Id = Id.trimmed();
    if (Id.startsWith(u'<') && Id.endsWith(u'>'))
        Id = Id.mid(1, Id.size() - 2);
    return Id;
}

} // namespace

bool IsAttachReferencedBy(const QString &Src, IMailAttach &Attach)
{
    const QString src = Src.trimmed();
    if (src.isEmpty())
        return false;
    static const QString htmlBase = QStringLiteral("\\htmlbase ");
    const QString id = BareId(Attach.ContentID());
    const QString name = Attach.FileName();
    if (!id.isEmpty()) {
        if (src.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive)
            && Same(QUrl::fromPercentEncoding(src.mid(4).toUtf8()), id))
            return true;
        if (Same(src, htmlBase + id))
            return true;
    }
    if (!name.isEmpty()) {
        // Without a slash both searches give -1 and the whole source is the name; "img/a%20b.png"
        // gives "a%20b.png", which matches "a b.png" once decoded.
        const int cut = std::max(src.lastIndexOf(u'/'), src.lastIndexOf(u'\\'));
        const QString last = src.mid(cut + 1);
        if (Same(last, name) || Same(QUrl::fromPercentEncoding(last.toUtf8()), name) || Same(src, htmlBase + name))
            return true;
    }
    const QString location = Attach.ContentLocation().trimmed();
    return Same(src, location) || Same(QUrl::fromPercentEncoding(src.toUtf8()), location);
}
