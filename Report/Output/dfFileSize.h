#pragma once
// The file-size format of report columns: bytes with group separators below
// one megabyte, then KB, MB and GB with two decimals.
#include "DataFormat.h"

class TFileSizeDataFormat : public TDataFormat
{
public:
    using TDataFormat::TDataFormat;
    void FieldGetText(const TMemField &Sender, QString &Text, bool DisplayText) override;
};
