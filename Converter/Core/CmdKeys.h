#pragma once
// The command-key table: command-line keys bound to the saved properties of
// an owner object. It runs the parser (CmdParser.h), applies each line to the
// bound property, converts values through per-key value names and groups the
// keys into categories for the help page (CmdKeysHelp.h). The converter's own
// keys and the table read from a scheme build on it (ConvCmdKeys.h, XMLCmd.h).
#include "Exceptions.h"
#include <QList>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

class EInvalidCommandKey : public Exception
{
public:
    using Exception::Exception;
};

class EInvalidCommandKeyValue : public Exception
{
public:
    using Exception::Exception;
};

// One value name of a key.
struct TPropertyRecord
{
    QVariant Value;
    QString LongName;
    QString ShortName;
    QString Description;
};

// The value names of a key, in order.
class TPropertyFormat
{
public:
    virtual ~TPropertyFormat() = default;
    virtual void Add(const QVariant &Value, const QString &LongName, const QString &ShortName,
                     const QString &Description);
    // The value of the first record whose long or short name is Name (letter
    // case ignored), else Name itself as text.
    virtual QVariant Convert(const QString &Name) const;
    bool CanConvert(const QString &Name) const;
    void Remove(const QVariant &Value);
    // The long (bLong) or short name of the first record of that value; a
    // text value compares as text without regard to case. Empty when none.
    QString GetName(const QVariant &Value, bool bLong) const;
    int Count() const { return int(FList.size()); }
    const TPropertyRecord &Items(int Index) const { return FList[size_t(Index)]; }
    // Whether the help page shows the value list expanded.
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }

protected:
    std::vector<TPropertyRecord> FList;

private:
    bool FVisible = false;
};

class TCommandKeyCategory;

// One key; owned by the table.
struct TCommandRecord
{
    // The bound property: a property of the owner, or a path of names joined
    // by "." through object-valued properties.
    QString LongName;
    // What the user types; a leading "-" makes the key a switch.
    QString ShortName;
    QString Description;
    std::unique_ptr<TPropertyFormat> Format;
    QString Comment;
    bool Visible = true;
    void *UserData = nullptr; // free for the table class; not owned
    TCommandKeyCategory *Category = nullptr;
};

class TCommandKeyCategory
{
public:
    explicit TCommandKeyCategory(const QString &Name) : FName(Name) {}
    QString Name() const { return FName; }
    int Index() const { return FIndex; }
    void SetIndex(int Value) { FIndex = Value; }
    // Example lines with their values.
    QList<std::pair<QString, qint32>> &Examples() { return FExamples; }
    int Count() const { return int(FList.size()); }
    TCommandRecord *Keys(int Index) const { return FList[Index]; }

private:
    friend class TCommandKeys;
    QList<TCommandRecord *> FList; // the table's records, not owned
    QString FName;
    QList<std::pair<QString, qint32>> FExamples;
    int FIndex = 10000;
};

// A published property of an object found by name without regard to case;
// invalid when there is none.
QMetaProperty FindPublishedProperty(const QObject *Obj, const QString &Name);

class TCommandKeys
{
public:
    // Owner: the object whose saved properties the keys set; not owned here
    // (a subclass that makes its owner keeps and frees it).
    explicit TCommandKeys(QObject *AOwner);
    virtual ~TCommandKeys();
    TCommandKeys(const TCommandKeys &) = delete;
    TCommandKeys &operator=(const TCommandKeys &) = delete;

    QObject *Owner() const { return FOwner; }

    TCommandRecord *Add(const QString &LongName, const QString &ShortName, const QString &Description,
                        const QString &Category = QString(), std::unique_ptr<TPropertyFormat> Format = nullptr,
                        void *UserData = nullptr);
    void DeleteCommand(TCommandRecord *Record);
    void AddExample(const QString &Category, const QString &Example, qint32 CustomData = 0);
    // The first record whose long or short name is Key (letter case ignored).
    TCommandRecord *FindCommand(const QString &Key) const;
    // Whether the last parse has a line named ShortName (or LongName).
    bool KeyExists(const QString &ShortName, const QString &LongName = QString()) const;
    int CommandCount() const { return int(FList.size()); }
    TCommandRecord *Commands(int Index) const { return FList[size_t(Index)].get(); }
    int CategoryCount() const { return int(FCategories.size()); }
    // Sorted by index after SortCategories, else in creation order.
    TCommandKeyCategory *Categories(int Index) const;
    // The category of that name (letter case ignored), made with index 10000.
    TCommandKeyCategory *Category(const QString &Name);
    void SortCategories();
    // "\\" becomes "\" and "\n" a line feed; other backslashes stay.
    static QString ExpandValue(const QString &Value);

    // Parses a whole command line (the program's path first) and applies it:
    // Clear, Start, each line, Commit. True when the parser gave a line.
    // The parser's and the keys' exceptions reach the caller, with the lines
    // applied so far left in effect.
    virtual bool ProcessCommandLine(const QString &Cmd);
    // The same over the arguments as the system handed them over.
    virtual bool ProcessArguments(const QStringList &Args);
    // Applies one line.
    virtual void SetKeyValue(const QString &Name, const QString &Value);
    virtual void Commit() {}
    virtual void Start() {}
    // " " + the program's file name + " " + Text.
    virtual QString GetUsageLine(const QString &Text) const;
    // More key names for the parser.
    virtual void AddParserKeys(QStringList &) {}
    // The object named by all but the last segment of Path.
    virtual QObject *GetPathObject(const QString &Path) const;
    virtual bool IsHelpCommandVisible(const TCommandRecord *Cmd) const { return Cmd->Visible; }
    virtual bool IsHelpCanOff(const TCommandRecord *Cmd) const;
    virtual void Clear() { FParams.clear(); }

    const QStringList &Params() const { return FParams; }
    QStringList &ParamsRef() { return FParams; }
    int UnknowParams = -1;
    bool AllowEmptyFileList = false;
    int ParamNumber = 0;

protected:
    void SetOwner(QObject *AOwner) { FOwner = AOwner; }
    // The key names the parser knows.
    QStringList ParserKeys();
    void ApplyLines(const QStringList &Lines, int Unknown);
    // The property and its object that a long name binds to; Obj is null
    // when the path leads nowhere.
    QMetaProperty BoundProperty(const QString &LongName, QObject *&Obj) const;
    // Applies a line to the property bound to Record.
    void ApplyToProperty(const TCommandRecord *Record, const QString &Name, const QString &Value);
    // Follows the "."-separated segments of Path from From through
    // object-valued properties (all but the last segment).
    static QObject *WalkPath(QObject *From, const QStringList &Segments);

private:
    QObject *FOwner;
    std::vector<std::unique_ptr<TCommandRecord>> FList;
    std::vector<std::unique_ptr<TCommandKeyCategory>> FCategories; // creation order, owned
    QList<TCommandKeyCategory *> FSortedCategories;
    bool FSorted = false;
    QStringList FParams;
};
