#pragma once
// The HTML help pages of a command-key table: the usage line, the options
// with descriptions and comments, and the value names of keys that have
// them. The plain page expands or collapses a value list by the caller
// (links "prop<n>" that name the format); the folding page does it in the
// browser by a script; the converter page adds the destination macros; the
// category page groups keys under headings.
#include <QHash>
#include <QString>

class TCommandKeys;
class TCommandKeyCategory;
class TPropertyFormat;
struct TCommandRecord;
struct TPropertyRecord;

class TCommandKeysHelp
{
public:
    // Keys: not owned; its categories are sorted here.
    explicit TCommandKeysHelp(TCommandKeys *Keys);
    virtual ~TCommandKeysHelp() = default;
    virtual QString GetValueHelp(const TPropertyRecord &Record) const;
    virtual QString Text() const = 0;
    // A text of the page: translated, "{" "}" turned into "<" ">", and
    // characters outside ASCII and punctuation other than markup encoded.
    static QString HelpString(const QString &Text);

protected:
    TCommandKeys *FKeys;
};

class TCommandKeysHTMLHelp : public TCommandKeysHelp
{
public:
    using TCommandKeysHelp::TCommandKeysHelp;
    QString Text() const override;
    virtual QString GetHead() const;
    virtual QString GetStyle() const;
    virtual QString GetUsageArgs() const;
    virtual QString GetUsage() const;
    virtual QString GetNotes() const { return QString(); }
    virtual QString GetOptionsHeader() const;
    virtual QString GetToggle(const TCommandRecord *Record) const;
    virtual QString GetKeyTail() const { return QString(); }
    virtual QString GetValueItems(const TCommandRecord *Record) const;
    virtual QString GetValueList(const TCommandRecord *Record) const;
    virtual void AddKeyItem(const TCommandRecord *Record, QString &Page) const;
    virtual void AddKeys(QString &Page) const;
    // The number of the "prop<n>" link of a format, unique while the table
    // lives; the format of a number, or none.
    static int FormatId(const TPropertyFormat *Format);
    TPropertyFormat *FormatOfId(int Id) const;
};

class TCommandKeysDHTMLHelp : public TCommandKeysHTMLHelp
{
public:
    using TCommandKeysHTMLHelp::TCommandKeysHTMLHelp;
    QString GetHead() const override;
    QString GetOptionsHeader() const override;
    QString GetToggle(const TCommandRecord *Record) const override;
    QString GetKeyTail() const override;
    QString GetValueList(const TCommandRecord *Record) const override;
};

class TConverterCommandKeysHTMLHelp : public TCommandKeysDHTMLHelp
{
public:
    using TCommandKeysDHTMLHelp::TCommandKeysDHTMLHelp;
    QString GetValueHelp(const TPropertyRecord &Record) const override;
    QString GetNotes() const override;
};

class TCategoryCommandKeysHTMLHelp : public TCommandKeysDHTMLHelp
{
public:
    using TCommandKeysDHTMLHelp::TCommandKeysDHTMLHelp;
    void AddKeys(QString &Page) const override;
    virtual QString GetCategoryHead(const TCommandKeyCategory *Category) const;
    virtual QString GetCategoryTail(const TCommandKeyCategory *Category) const;
};
