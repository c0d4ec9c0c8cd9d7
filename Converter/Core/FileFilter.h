#pragma once
// File filters: whether a file path is to be listed. TFileFilter accepts by
// extension (a ";"-separated list, or all files) with an optional custom
// event; TAdvancedFileFilter adds a name condition, a date window and a size
// window. The conditions are QObjects so that their published properties are
// saved with the user's settings and bound by the advanced-filter dialog.
#include "xDateFormat.h"
#include "xHash.h"
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// (FileName, in-out accept)
using TCustomFilterEvent = std::function<void(const QString &FileName, bool &bAccept)>;

class TFileFilter
{
public:
    explicit TFileFilter(const QString &Ext);
    virtual ~TFileFilter() = default;

    QString Ext() const { return FExt; }
    // "" and "*" accept every extension; any other value is a ";"-separated
    // list whose items get a leading "." when they have none.
    void SetExt(const QString &Value);
    // True when the set is empty or holds Ext (with its dot), letter case ignored.
    bool IsValidExt(const QString &Ext) const;
    virtual bool IsValidFile(const QString &FileName) const;

    TCustomFilterEvent OnCustomFilter;

private:
    QString FExt;
    TWideStringHash FHash;
};

class TAdvancedFilterCondition : public QObject
{
    Q_OBJECT
public:
    virtual bool Allow(const QString &FileName) const = 0;
    virtual bool IsNull() const = 0;
};

// Text the file's name must contain and text it must not contain; only ASCII
// letters fold their case. Only the name counts (the text after the last "/"
// or "\"), not the folders it lies in: a condition on the name must not let a
// whole folder's files through because of the folder's own name.
class TAdvancedFilterName : public TAdvancedFilterCondition
{
    Q_OBJECT
    Q_PROPERTY(QString Contains READ Contains WRITE SetContains)
    Q_PROPERTY(QString NotContains READ NotContains WRITE SetNotContains)
public:
    QString Contains() const { return FContains; }
    void SetContains(const QString &Value);
    QString NotContains() const { return FNotContains; }
    void SetNotContains(const QString &Value);
    bool Allow(const QString &FileName) const override;
    bool IsNull() const override;

private:
    QString FContainsLower;
    QString FNotContainsLower;
    QString FContains;
    QString FNotContains;
};

// Size window in bytes, both bounds strict; 0 is no bound. A file whose size
// cannot be found fails every bound that is set.
class TAdvancedFilterSize : public TAdvancedFilterCondition
{
    Q_OBJECT
    Q_PROPERTY(QString LessThan READ LessThan WRITE SetLessThan)
    Q_PROPERTY(QString MoreThan READ MoreThan WRITE SetMoreThan)
public:
    QString LessThan() const;
    void SetLessThan(const QString &Value) { FLessThan = ParseSizeText(Value); }
    QString MoreThan() const;
    void SetMoreThan(const QString &Value) { FMoreThan = ParseSizeText(Value); }
    int64_t LessThanBytes() const { return FLessThan; }
    int64_t MoreThanBytes() const { return FMoreThan; }
    bool Allow(const QString &FileName) const override;
    bool IsNull() const override;

    // Digits with one decimal "," or ".", and a unit letter K, M or G (any
    // case, the last one counts); everything else is ignored. 0 without digits.
    static int64_t ParseSizeText(const QString &Text);

private:
    int64_t FLessThan = 0;
    int64_t FMoreThan = 0;
};

// Date window on the last-write time (local time, two-second resolution),
// both bounds strict; 0 is no bound. A missing file fails every bound that
// is set.
class TAdvancedFilterDate : public TAdvancedFilterCondition
{
    Q_OBJECT
    Q_PROPERTY(double NewerThan READ NewerThan WRITE SetNewerThan)
    Q_PROPERTY(double OlderThan READ OlderThan WRITE SetOlderThan)
public:
    TDateTime NewerThan() const { return FNewerThan; }
    void SetNewerThan(TDateTime Value) { FNewerThan = Value; }
    TDateTime OlderThan() const { return FOlderThan; }
    void SetOlderThan(TDateTime Value) { FOlderThan = Value; }
    bool Allow(const QString &FileName) const override;
    bool IsNull() const override;

private:
    TDateTime FOlderThan = 0;
    TDateTime FNewerThan = 0;
};

class TAdvancedFilterConditions
{
public:
    TAdvancedFilterConditions();
    ~TAdvancedFilterConditions();
    TAdvancedFilterName *FileName() const { return FFileName.get(); }
    TAdvancedFilterDate *Date() const { return FDate.get(); }
    TAdvancedFilterSize *Size() const { return FSize.get(); }

private:
    std::unique_ptr<TAdvancedFilterDate> FDate;
    std::unique_ptr<TAdvancedFilterSize> FSize;
    std::unique_ptr<TAdvancedFilterName> FFileName;
};

class TAdvancedFileFilter : public TFileFilter
{
public:
    explicit TAdvancedFileFilter(const QString &Ext);
    // The extension test, then the name, date and size conditions; the first
    // that fails decides.
    bool IsValidFile(const QString &FileName) const override;
    TAdvancedFilterConditions *Advanced() const { return FAdvanced.get(); }

private:
    std::unique_ptr<TAdvancedFilterConditions> FAdvanced;
};

