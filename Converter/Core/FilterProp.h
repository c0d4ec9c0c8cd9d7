#pragma once
// The file filter of a file list as the user set it: an extension mask and
// the advanced conditions. Browse frames and the main window keep one; the
// report's file source copies it into an advanced file filter.
#include "cmPropList.h"
#include "xDateFormat.h"
#include <QObject>
#include <QString>

class TAdvancedFileFilter;

class TFilterProperties : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Extensions READ Extensions WRITE SetExtensions)
    Q_PROPERTY(QString SizeLessThan READ SizeLessThan WRITE SetSizeLessThan)
    Q_PROPERTY(QString SizeMoreThan READ SizeMoreThan WRITE SetSizeMoreThan)
    Q_PROPERTY(double DateNewerThan READ DateNewerThan WRITE SetDateNewerThan)
    Q_PROPERTY(double DateOlderThan READ DateOlderThan WRITE SetDateOlderThan)
    Q_PROPERTY(QString NameContains READ NameContains WRITE SetNameContains)
    Q_PROPERTY(QString NameNotContains READ NameNotContains WRITE SetNameNotContains)
public:
    explicit TFilterProperties(const QString &AExtensions = QString());

    QString Extensions() const { return FExtensions; }
    void SetExtensions(const QString &Value) { FExtensions = Value; }
    QString SizeLessThan() const { return FSizeLessThan; }
    void SetSizeLessThan(const QString &Value) { FSizeLessThan = Value; }
    QString SizeMoreThan() const { return FSizeMoreThan; }
    void SetSizeMoreThan(const QString &Value) { FSizeMoreThan = Value; }
    TDateTime DateNewerThan() const { return FDateNewerThan; }
    void SetDateNewerThan(TDateTime Value) { FDateNewerThan = Value; }
    TDateTime DateOlderThan() const { return FDateOlderThan; }
    void SetDateOlderThan(TDateTime Value) { FDateOlderThan = Value; }
    QString NameContains() const { return FNameContains; }
    void SetNameContains(const QString &Value) { FNameContains = Value; }
    QString NameNotContains() const { return FNameNotContains; }
    void SetNameNotContains(const QString &Value) { FNameNotContains = Value; }

    // Copies all seven fields.
    void Assign(const TFilterProperties &Source);
    // Sets the filter's mask and its name, size and date conditions.
    void AssignTo(TAdvancedFileFilter &Filter) const;
    bool AdvancedUsed() const;
    // "(" mask ")" unless the mask is empty, "*" or "*.*".
    QString Caption() const;

    void SaveToIni(IPropertyStore &Store) const;
    void LoadFromIni(IPropertyStore &Store);
    void SaveToIni(IXMLIni &Ini) const;
    void LoadFromIni(IXMLIni &Ini);

private:
    QString FExtensions;
    QString FSizeLessThan;
    QString FSizeMoreThan;
    TDateTime FDateNewerThan = 0;
    TDateTime FDateOlderThan = 0;
    QString FNameContains;
    QString FNameNotContains;
};
