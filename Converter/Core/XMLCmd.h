#pragma once
// The command-key table that the project data makes when the scheme has a
// "cmd" element: the converter's own keys, the conversion key "c" from the
// scheme's "converters", the default source extensions from its "filter",
// and the keys, categories and examples that "cmd" declares.
#include "ConvCmdKeys.h"
#include <QHash>

class TxmlNode;

// The value names of a key read from the scheme. Bound to an enumeration,
// it keeps only the names of that enumeration and stores their numbers.
class TXMLPropertyFormat : public TPropertyFormat
{
public:
    // Prop: the bound enumeration property, or an invalid one.
    explicit TXMLPropertyFormat(const QMetaProperty &Prop);
    void Add(const QVariant &Value, const QString &LongName, const QString &ShortName,
             const QString &Description) override;

private:
    bool FIsEnum = false;
    QHash<QString, int> FValues; // lower-case name -> number
};

// The values of the conversion key "c".
class TConverterPropertyFormat : public TPropertyFormat
{
};

class TXMLCommandKeys : public TConverterCommandKeys
{
public:
    // Cmd: the "cmd" element; Converters and Filter may be none. The elements
    // belong to the scheme, which outlives the table. Raises "PropertiesClass
    // not defined" when no job-options class is registered.
    TXMLCommandKeys(TxmlNode *Cmd, TxmlNode *Converters, TxmlNode *Filter);

    bool IsHelpCommandVisible(const TCommandRecord *Cmd) const override;
    QString GetDefaultExtensions() const override { return FFilter; }
    bool IsDescriptionKey(const QObject *Obj, const TCommandRecord *Record) const override;
    QString GetKeyCaption(const TCommandRecord *Record) const override;
    QString GetValueText(const QVariant &Value, const TCommandRecord *Record) const override;

    // A new object of the process-wide job-options class, made for the
    // command line.
    static std::unique_ptr<TCustomProperties> CreateProperties();

private:
    void ReadKey(TxmlNode *Key, const QString &Category);
    void ReadCategory(TxmlNode *Node);
    static QString ExampleText(const TxmlNode *Node);
    // The "description" element kept with a key, or none.
    static const TxmlNode *DescriptionOf(const TCommandRecord *Record);

    TxmlNode *FCmdXML; // the scheme's, not owned
    QString FFilter;
};

// Fills the project data's slot for the command-key table.
void RegisterXMLCommandKeys();
