/*
 * Replaces every Content-Type of application/ms-tnef whose quoted name is word characters ending
 * in .dat, name included; matching is case-sensitive.
 */
#include "outlook/TNefHelper.h"

#include <QRegularExpression>

QString FixTNEFHeaders(const QString &headers)
{
    static const QRegularExpression re(QStringLiteral("Content-Type:\\s*(application/ms-tnef;\\s*name=\"\\w*?\\.dat\")"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    QString result = headers;
    result.replace(re, QStringLiteral("Content-Type: multipart/mixed"));
    return result;
}
