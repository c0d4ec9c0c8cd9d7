#include "MailFileName.h"

QString SanitizeFileName(const QString &name)
{
    QString s = name;
    const qsizetype sep = qMax(s.lastIndexOf(u'/'), s.lastIndexOf(u'\\'));
    if (sep >= 0)
        s = s.mid(sep + 1);
    // Control characters go; so do lone surrogates, which UTF-8 cannot hold.
    QString checked;
    checked.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            checked.append(c);
            checked.append(s[++i]);
        } else if (!c.isSurrogate() && c.category() != QChar::Other_Control) {
            checked.append(c);
        }
    }
    s = checked;
    if (s == QLatin1String(".") || s == QLatin1String(".."))
        s = QStringLiteral("_");
    if (s.toUtf8().size() > 255) {
        QString ext;
        const qsizetype dot = s.lastIndexOf(u'.');
        if (dot > 0 && s.size() - dot <= 16)
            ext = s.mid(dot);
        QString base = s.left(dot > 0 && !ext.isEmpty() ? dot : s.size());
        const qsizetype budget = 255 - ext.toUtf8().size();
        while (!base.isEmpty() && base.toUtf8().size() > budget) {
            base.chop(1);
            if (!base.isEmpty() && base.back().isHighSurrogate())
                base.chop(1);
        }
        s = base + ext;
    }
    return s;
}
