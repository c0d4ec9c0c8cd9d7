#include "SpreadsheetText.h"

#include <QRegularExpression>
#include <algorithm>

QByteArray SpreadsheetText(const QString &text)
{
    // Most cells: nothing that looks like an escape, and too short to be
    // cut (a code point takes at least one UTF-16 unit).
    if (text.size() <= MaxCellText && !text.contains(u'_'))
        return text.toUtf8();
    static const QRegularExpression escapeLike(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    const auto stored = [](const QString &t) { return QString(t).replace(escapeLike, QStringLiteral("_x005F_\\1")); };
    QString result = stored(text);
    qsizetype keep = text.size();
    while (result.toUcs4().size() > MaxCellText && keep > 0) {
        keep -= result.toUcs4().size() - (MaxCellText - 1);
        QString cut = text.left(std::max<qsizetype>(keep, 0));
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            cut.chop(1);
        result = stored(cut) + QChar(0x2026);
    }
    return result.toUtf8();
}
