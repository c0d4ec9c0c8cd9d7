#include "MailFileName.h"
#include "xFileUtil.h"

QString SanitizeFileName(const QString &name)
{
    // Only the base name counts: whatever precedes the last separator of
    // either kind is dropped. The rest goes through the common library's one
    // file-name sanitiser.
    const qsizetype sep = qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    const QString base = sep >= 0 ? name.mid(sep + 1) : name;
    const QString valid = MakeValidFileName(base);
    return valid.isEmpty() && !base.isEmpty() ? QStringLiteral("_") : valid;
}
