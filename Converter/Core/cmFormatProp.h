#pragma once
// The base of the option blocks that an options object holds for one output
// format (paper, PDF, image, text). A block is saved, loaded and copied by
// its saved properties like the options that hold it.
#include <QObject>
#include <QString>

class TCustomProperties;

class TCustomFormatProperties : public QObject
{
    Q_OBJECT
public:
    explicit TCustomFormatProperties(TCustomProperties *AOwner) : FOwner(AOwner) {}
    TCustomProperties *Owner() const { return FOwner; }
    // Whether the wizard shows the page of this block; true by default.
    virtual bool ShowWizardPage(const QString &Page, TCustomProperties *Properties);
    // Copies the saved properties that both blocks have, by name.
    virtual void Assign(const TCustomFormatProperties &AProps);

private:
    TCustomProperties *FOwner; // the options that hold this block, not owned
};
