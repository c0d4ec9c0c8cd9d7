#pragma once
// How several messages are combined into one word-processor document.
#include "cmFormatProp.h"

class TDocFileProperties : public TCustomFormatProperties
{
    Q_OBJECT
public:
    // As set members each is the bit of its ordinal.
    enum TCombineDocOptionType { cdoTOC = 1 << 0, cdoEveryFileNewPage = 1 << 1 };
    Q_DECLARE_FLAGS(TCombineDocOptions, TCombineDocOptionType)
    Q_FLAG(TCombineDocOptions)

private:
    Q_PROPERTY(TCombineDocOptions CombineOptions READ CombineOptions WRITE SetCombineOptions)

public:
    // The block has no owner.
    TDocFileProperties() : TCustomFormatProperties(nullptr) {}

    // cdoTOC: a table of contents in front; cdoEveryFileNewPage: each message
    // starts on a new page.
    TCombineDocOptions CombineOptions() const { return FCombineOptions; }
    void SetCombineOptions(TCombineDocOptions Value) { FCombineOptions = Value; }

private:
    TCombineDocOptions FCombineOptions{cdoTOC};
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TDocFileProperties::TCombineDocOptions)

// The text begins with "http://" or "https://" (letter case ignored): a web
// address rather than a file path.
bool IsWebAddress(const QString &Text);
