/*
 * Tells a web address by its first seven or eight characters alone.
 */
#include "DocFileProp.h"
#include "xToken.h"

bool IsWebAddress(const QString &Text)
{
    return SameTextLower(Text.left(7), QStringLiteral("http://")) || SameTextLower(Text.left(8), QStringLiteral("https://"));
}
