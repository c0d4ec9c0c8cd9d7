#pragma once
// The converter options of the mail program: the log template that every new
// mail job copies into its own.
#include "ConvOptions.h"

class TMailConverterOptions : public TConverterOptions
{
    Q_OBJECT
    Q_PROPERTY(QString LogTemplate READ LogTemplate WRITE SetLogTemplate)
public:
    QString LogTemplate() const { return FLogTemplate; }
    void SetLogTemplate(const QString &Value) { FLogTemplate = Value; }

private:
    QString FLogTemplate;
};
