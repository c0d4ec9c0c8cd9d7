/*
 * Formats a field's byte count; a null value gives empty text, not zero.
 */
#include "dfFileSize.h"
#include "xFileUtil.h"

void TFileSizeDataFormat::FieldGetText(const TMemField &Sender, QString &Text, bool)
{
    const QVariant v = Sender.Value();
    Text = v.isNull() || !v.isValid() ? QString() : FormatFileSize(false, v.toLongLong());
}
