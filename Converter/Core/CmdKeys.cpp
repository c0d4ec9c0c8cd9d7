/*
 * Turns a command line into property writes on an owner QObject. Each record of the table ties a
 * property path (its long name) to a short key, a category and optional value names.
 * ProcessCommandLine and ProcessArguments parse their input with the words from ParserKeys;
 * ApplyLines then passes the resulting name=value lines in order to SetKeyValue, which finds the
 * record and hands it to ApplyToProperty. There the path is resolved through Qt's meta-object
 * system and the text converted to the property's type. An unknown key or a value the property
 * refuses is reported by an exception.
 */
#include "CmdKeys.h"

#include "CmdParser.h"
#include "cmPropList.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMetaEnum>
#include <QRegularExpression>
#include <algorithm>
#include <climits>

// ---------------------------------------------------------------------------
// Value names

void TPropertyFormat::Add(const QVariant &Value, const QString &LongName, const QString &ShortName,
                          const QString &Description)
{
    FList.push_back(TPropertyRecord{Value, LongName, ShortName, Description});
}

// The first record whose long or short name matches wins. An unmatched name comes back unchanged
// as text, so a plain number or an enumeration key still reaches the later conversion; CanConvert
// tells the two outcomes apart.
QVariant TPropertyFormat::Convert(const QString &Name) const
{
    for (const TPropertyRecord &r : FList)
        if (r.LongName.compare(Name, Qt::CaseInsensitive) == 0 || r.ShortName.compare(Name, Qt::CaseInsensitive) == 0)
            return r.Value;
    return Name;
}

bool TPropertyFormat::CanConvert(const QString &Name) const
{
    return std::any_of(FList.begin(), FList.end(), [&](const TPropertyRecord &r) {
        return r.LongName.compare(Name, Qt::CaseInsensitive) == 0 || r.ShortName.compare(Name, Qt::CaseInsensitive) == 0;
    });
}

namespace {

// Text on either side makes this a text comparison that ignores letter case, so the number 1
// equals the text "1". Two values that are not text are compared by QVariant itself.
bool SameValue(const QVariant &A, const QVariant &B)
{
    const bool textA = A.typeId() == QMetaType::QString || A.typeId() == QMetaType::QByteArray;
    const bool textB = B.typeId() == QMetaType::QString || B.typeId() == QMetaType::QByteArray;
    if (textA || textB)
        return A.toString().compare(B.toString(), Qt::CaseInsensitive) == 0;
    return A == B;
}

} // namespace

void TPropertyFormat::Remove(const QVariant &Value)
{
    for (auto it = FList.begin(); it != FList.end(); ++it)
        if (SameValue(it->Value, Value)) {
            // Erasing invalidates the iterator, so the loop has to end here; a second record with
            // the same value stays in the list.
            FList.erase(it);
            return;
        }
}

QString TPropertyFormat::GetName(const QVariant &Value, bool bLong) const
{
    for (const TPropertyRecord &r : FList)
        if (SameValue(r.Value, Value))
            return bLong ? r.LongName : r.ShortName;
    return QString();
}

// ---------------------------------------------------------------------------
// Property binding

QMetaProperty FindPublishedProperty(const QObject *Obj, const QString &Name)
{
    if (!Obj || Name.isEmpty())
        return QMetaProperty();
    const QMetaObject *meta = Obj->metaObject();
    // The scan makes the match independent of letter case, which QMetaObject::indexOfProperty is
    // not. Qt numbers inherited properties first, so where two names differ only in case the base
    // class's property is found.
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        if (Name.compare(QLatin1String(p.name()), Qt::CaseInsensitive) == 0)
            return p;
    }
    return QMetaProperty();
}

namespace {

[[noreturn]] void InvalidValue(const QString &Name, const QString &Value)
{
    throw EInvalidCommandKeyValue(QStringLiteral("invalid value \"") + Value + QStringLiteral("\" for key ") + Name);
}

// A number written with "." or "," as decimal mark and blanks or the
// locale's group separator between digits, in whatever locale runs.
bool ReadFloat(QString Text, double &Out)
{
    const QLocale locale;
    Text.remove(QLatin1Char(' '));
    const QString group = locale.groupSeparator();
    // Comma and dot are left for the step below: under a locale that groups with a dot, removing
    // it here would turn "1.5" into 15.
    if (!group.isEmpty() && group != QLatin1String(",") && group != QLatin1String("."))
        Text.remove(group);
    // The last mark is the decimal one; earlier marks group thousands.
    const qsizetype last = std::max(Text.lastIndexOf(QLatin1Char('.')), Text.lastIndexOf(QLatin1Char(',')));
    // In "1.234,5" the last mark is at index 5, so the head becomes "1234" and the text "1234.5".
    // A single mark counts as decimal: "1,234" reads as 1.234.
    if (last >= 0) {
        QString head = Text.left(last);
        head.remove(QLatin1Char('.'));
        head.remove(QLatin1Char(','));
        Text = head + QLatin1Char('.') + Text.mid(last + 1);
    }
    bool ok = false;
    Out = QLocale::c().toDouble(Text, &ok);
    return ok;
}

// Out is assigned only when a word matches; the comma expressions set it and then return true.
// Other text, the empty one included, gives false.
bool ReadBool(const QString &Text, bool &Out)
{
    static const char *const yes[] = {"true", "1", "yes", "on"};
    static const char *const no[] = {"false", "0", "no", "off"};
    for (const char *w : yes)
        if (Text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return Out = true, true;
    for (const char *w : no)
        if (Text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return Out = false, true;
    return false;
}

// The enumeration value of a name (letter case ignored) or of a number.
bool ReadEnum(const QMetaEnum &Enum, const QVariant &Value, int &Out)
{
    if (Value.typeId() != QMetaType::QString && Value.typeId() != QMetaType::QByteArray) {
        bool ok = false;
        Out = Value.toInt(&ok);
        return ok;
    }
    const QString text = Value.toString().trimmed();
    for (int i = 0; i < Enum.keyCount(); ++i)
        if (text.compare(QLatin1String(Enum.key(i)), Qt::CaseInsensitive) == 0)
            return Out = Enum.value(i), true;
    bool ok = false;
    // The number is not checked against the declared values here; both callers do that with
    // valueToKey.
    Out = text.toInt(&ok);
    return ok;
}

// Stores Value with the general rule: texts, numbers, Booleans and
// enumeration names or ordinals; false when the property refuses it.
bool StoreVariant(QObject *Obj, const QMetaProperty &Prop, const QVariant &Value)
{
    if (!Prop.isWritable())
        return false;
    // Flag properties are not handled by this branch: a combination such as 5 (1 and 4) need not
    // have a key of its own, so ApplyToProperty builds and writes them itself.
    if (Prop.isEnumType() && !Prop.isFlagType()) {
        int v = 0;
        if (!ReadEnum(Prop.enumerator(), Value, v) || !Prop.enumerator().valueToKey(v))
            return false;
        return Prop.write(Obj, QVariant(v));
    }
    const QString text = Value.toString();
    switch (Prop.metaType().id()) {
    case QMetaType::Bool: {
        bool b = false;
        if (!ReadBool(text, b))
            return false;
        return Prop.write(Obj, b);
    }
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        // The range is tested before the cast to int, which would otherwise change the value
        // silently: 3000000000 is refused for an int property but stored in a LongLong one.
        if (!ok || (Prop.metaType().id() != QMetaType::LongLong && (v < INT_MIN || v > INT_MAX)))
            return false;
        return Prop.write(Obj, Prop.metaType().id() == QMetaType::LongLong ? QVariant(v) : QVariant(int(v)));
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qulonglong v = text.trimmed().toULongLong(&ok);
        return ok && Prop.write(Obj, QVariant(v));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        double d = 0;
        if (!ReadFloat(text, d))
            return false;
        return Prop.write(Obj, d);
    }
    case QMetaType::QString:
        return Prop.write(Obj, text);
    case QMetaType::QByteArray:
        return Prop.write(Obj, text.toUtf8());
    default: {
        // convert works in place, so it needs a copy of the caller's constant value.
        QVariant v = Value;
        if (!v.convert(Prop.metaType()))
            return false;
        return Prop.write(Obj, v);
    }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The table

TCommandKeys::TCommandKeys(QObject *AOwner) : FOwner(AOwner) {}

TCommandKeys::~TCommandKeys() = default;

// Finds the category without regard to letter case, or creates it. The object is held by pointer,
// so the returned address stays valid when more categories are added.
TCommandKeyCategory *TCommandKeys::Category(const QString &Name)
{
    for (const auto &c : FCategories)
        if (c->Name().compare(Name, Qt::CaseInsensitive) == 0)
            return c.get();
    FCategories.push_back(std::make_unique<TCommandKeyCategory>(Name));
    // The sorted list lacks the new category, so Categories goes back to creation order until
    // SortCategories runs again.
    FSorted = false;
    return FCategories.back().get();
}

// FList owns the record, while the category only keeps a plain pointer to it. Names are not
// checked for duplicates; lookups return the record added first.
TCommandRecord *TCommandKeys::Add(const QString &LongName, const QString &ShortName, const QString &Description,
                                  const QString &CategoryName, std::unique_ptr<TPropertyFormat> Format,
                                  void *UserData)
{
    auto rec = std::make_unique<TCommandRecord>();
    rec->LongName = LongName;
    rec->ShortName = ShortName;
    rec->Description = Description;
    rec->Format = std::move(Format);
    rec->UserData = UserData;
    rec->Category = Category(CategoryName);
    rec->Category->FList.append(rec.get());
    FList.push_back(std::move(rec));
    // rec is empty after the move, so the address is taken from the list.
    return FList.back().get();
}

void TCommandKeys::DeleteCommand(TCommandRecord *Record)
{
    for (auto it = FList.begin(); it != FList.end(); ++it)
        if (it->get() == Record) {
            // The category's pointer has to go before the erase destroys the record, or it would
            // dangle. Record is dereferenced only after it was found in FList, so a null or
            // foreign pointer changes nothing.
            if (Record->Category)
                Record->Category->FList.removeAll(Record);
            FList.erase(it);
            return;
        }
}

void TCommandKeys::AddExample(const QString &CategoryName, const QString &Example, qint32 CustomData)
{
    Category(CategoryName)->Examples().append({Example, CustomData});
}

TCommandRecord *TCommandKeys::FindCommand(const QString &Key) const
{
    for (const auto &r : FList)
        if (r->LongName.compare(Key, Qt::CaseInsensitive) == 0 || r->ShortName.compare(Key, Qt::CaseInsensitive) == 0)
            return r.get();
    return nullptr;
}

// Looks at the lines of the current run, not at the table. Only the part before the first "=" is
// compared, and whole: "-x=5" answers to "-x", while "-x:off" does not.
bool TCommandKeys::KeyExists(const QString &ShortName, const QString &LongName) const
{
    for (const QString &line : FParams) {
        const QString name = line.section(QLatin1Char('='), 0, 0);
        if (name.compare(ShortName, Qt::CaseInsensitive) == 0 ||
            (!LongName.isEmpty() && name.compare(LongName, Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

// Index is not checked and must lie within the category count. The same index can mean another
// category after SortCategories.
TCommandKeyCategory *TCommandKeys::Categories(int Index) const
{
    if (FSorted)
        return FSortedCategories[Index];
    return FCategories[size_t(Index)].get();
}

void TCommandKeys::SortCategories()
{
    FSortedCategories.clear();
    for (const auto &c : FCategories)
        FSortedCategories.append(c.get());
    // The stable sort keeps categories of equal Index in the order they were created.
    std::stable_sort(FSortedCategories.begin(), FSortedCategories.end(),
                     [](const TCommandKeyCategory *a, const TCommandKeyCategory *b) { return a->Index() < b->Index(); });
    FSorted = true;
}

// Replaces a doubled backslash with one and backslash-n with a line break; any other backslash,
// also one at the end, is kept. Pairs are consumed from the left, so two backslashes followed by
// "n" give one backslash and the letter, not a line break.
QString TCommandKeys::ExpandValue(const QString &Value)
{
    if (!Value.contains(QLatin1Char('\\')))
        return Value;
    QString out;
    for (qsizetype i = 0; i < Value.size(); ++i) {
        if (Value[i] == QLatin1Char('\\') && i + 1 < Value.size()) {
            if (Value[i + 1] == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                ++i;
                continue;
            }
            if (Value[i + 1] == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
        }
        out += Value[i];
    }
    return out;
}

QStringList TCommandKeys::ParserKeys()
{
    QStringList keys;
    for (const auto &r : FList) {
        QString word = r->ShortName;
        const qsizetype end = word.indexOf(QRegularExpression(QStringLiteral("[ <]")));
        if (end >= 0)
            word.truncate(end);
        if (word.isEmpty() || word == QLatin1String("-"))
            continue;
        keys << word;
        // SetKeyValue accepts the same two suffixes, so both places have to change together.
        if (word.startsWith(QLatin1Char('-')))
            keys << word + QStringLiteral(":off") << word + QStringLiteral(":on");
    }
    AddParserKeys(keys);
    return keys;
}

void TCommandKeys::ApplyLines(const QStringList &Lines, int Unknown)
{
    // Start runs before the first line and Commit after the last. An exception from a line leaves
    // the loop, and Commit is then not reached.
    FParams = Lines;
    UnknowParams = Unknown;
    Start();
    // The lines may grow while they are applied (an option file adds some).
    for (ParamNumber = 0; ParamNumber < FParams.size(); ++ParamNumber) {
        // A copy, since FParams may grow and move its strings while the line is being applied.
        const QString line = FParams[ParamNumber];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Only the first "=" separates: "a=b=c" sets "a" to "b=c". A line without "=" and one that
        // ends with it both pass an empty value.
        SetKeyValue(eq < 0 ? line : line.left(eq), eq < 0 ? QString() : line.mid(eq + 1));
    }
    Commit();
}

bool TCommandKeys::ProcessCommandLine(const QString &Cmd)
{
    Clear();
    TCmdParser parser(ParserKeys(), Cmd);
    parser.Execute();
    ApplyLines(parser.Params(), parser.UnknowParams());
    // Tells whether the parser produced any line, not whether a property changed; lines added to
    // FParams during the run do not count.
    return !parser.Params().isEmpty();
}

// Takes arguments that are already split; otherwise the same sequence as ProcessCommandLine.
bool TCommandKeys::ProcessArguments(const QStringList &Args)
{
    Clear();
    TCmdParser parser(ParserKeys(), Args);
    parser.Execute();
    ApplyLines(parser.Params(), parser.UnknowParams());
    return !parser.Params().isEmpty();
}

QString TCommandKeys::GetUsageLine(const QString &Text) const
{
    return QLatin1Char(' ') + QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QLatin1Char(' ') + Text;
}

QObject *TCommandKeys::WalkPath(QObject *From, const QStringList &Segments)
{
    // For "A.B.C" the walk visits A and B and leaves C to the caller as the property name. If B
    // names no object, the result is the object of A, not null; null comes back only for a null
    // From.
    QObject *obj = From;
    // Every segment but the last names an object; the walk stops at the first
    // one that does not.
    for (qsizetype i = 0; obj && i + 1 < Segments.size(); ++i) {
        const QMetaProperty p = FindPublishedProperty(obj, Segments[i]);
        QObject *next = p.isValid() ? PropertyObject(*obj, p) : nullptr;
        if (!next)
            break;
        obj = next;
    }
    return obj;
}

QObject *TCommandKeys::GetPathObject(const QString &Path) const
{
    return WalkPath(FOwner, Path.split(QLatin1Char('.')));
}

bool TCommandKeys::IsHelpCanOff(const TCommandRecord *Cmd) const
{
    return Cmd->ShortName.startsWith(QLatin1Char('-'));
}

QMetaProperty TCommandKeys::BoundProperty(const QString &LongName, QObject *&Obj) const
{
    // Obj is set even when no property is found, so callers have to test the returned property as
    // well. A name without a dot belongs to the owner itself.
    Obj = LongName.contains(QLatin1Char('.')) ? GetPathObject(LongName) : FOwner;
    if (!Obj)
        return QMetaProperty();
    return FindPublishedProperty(Obj, LongName.section(QLatin1Char('.'), -1));
}

void TCommandKeys::SetKeyValue(const QString &Name, const QString &Value)
{
    // Without an owner every key is ignored, unknown ones too, so no exception comes from here.
    if (Name.isEmpty() || !FOwner)
        return;
    // This key works without a record in the table, and its value is ignored.
    if (Name.compare(QLatin1String("-nogui"), Qt::CaseInsensitive) == 0) {
        const QMetaProperty p = FindPublishedProperty(FOwner, QStringLiteral("NoGUI"));
        if (p.isValid())
            p.write(FOwner, true);
        return;
    }
    const TCommandRecord *rec = nullptr;
    for (const auto &r : FList) {
        // The first record in the order of adding wins, matched by its long name, its short name
        // or the short name with ":off" or ":on".
        if (r->LongName.compare(Name, Qt::CaseInsensitive) == 0 || r->ShortName.compare(Name, Qt::CaseInsensitive) == 0 ||
            (r->ShortName + QStringLiteral(":off")).compare(Name, Qt::CaseInsensitive) == 0 ||
            (r->ShortName + QStringLiteral(":on")).compare(Name, Qt::CaseInsensitive) == 0) {
            rec = r.get();
            break;
        }
    }
    if (!rec)
        throw EInvalidCommandKey(QStringLiteral("Invalid command key name ") + Name);
    ApplyToProperty(rec, Name, Value);
}

void TCommandKeys::ApplyToProperty(const TCommandRecord *Record, const QString &Name, const QString &Value)
{
    QObject *obj = nullptr;
    const QMetaProperty prop = BoundProperty(Record->LongName, obj);
    // A long name that is no property is a key its table handles itself.
    if (!obj || !prop.isValid())
        return;
    if (Value.isEmpty()) {
        // For the short name "-log", both "-log" and "-log:on" mean on and "-log:off" means off.
        // The first test keeps a short name that itself ends with ":off" meaning on. With a value
        // given, the suffix plays no part.
        const bool on = Name.compare(Record->ShortName, Qt::CaseInsensitive) == 0 ||
                        !Name.endsWith(QLatin1String(":off"), Qt::CaseInsensitive);
        if (prop.metaType().id() == QMetaType::Bool) {
            if (!prop.write(obj, on))
                InvalidValue(Name, Value);
            return;
        }
        if (prop.isEnumType() && !prop.isFlagType()) {
            // An enumeration of up to two keys is treated as a switch with the ordinals 0 and 1. A
            // larger one needs a value, so the bare key leaves it unchanged.
            if (prop.enumerator().keyCount() <= 2 && !prop.write(obj, on ? 1 : 0))
                InvalidValue(Name, Value);
            return;
        }
    }
    if (prop.isFlagType()) {
        QString list = Value.trimmed();
        if (list.startsWith(QLatin1Char('[')) && list.endsWith(QLatin1Char(']')))
            list = list.mid(1, list.size() - 2);
        const QMetaEnum e = prop.enumerator();
        // The result replaces the old flags instead of adding to them: "[A, C]" with A = 1 and C =
        // 4 writes 5, and an empty list writes 0.
        int bits = 0;
        for (const QString &raw : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString item = raw.trimmed();
            const QVariant v = Record->Format ? Record->Format->Convert(item) : QVariant(item);
            int bit = 0;
            // An item that is no declared value is skipped without an error, unlike a bad value
            // for the other property types.
            if (ReadEnum(e, v, bit) && e.valueToKey(bit))
                bits |= bit;
        }
        if (!prop.write(obj, bits))
            InvalidValue(Name, Value);
        return;
    }
    // An empty value for a text or a number also arrives here: unless Format maps it, it clears a
    // text property and is refused by a numeric one.
    const QVariant v = Record->Format ? Record->Format->Convert(Value) : QVariant(Value);
    if (!StoreVariant(obj, prop, v))
        InvalidValue(Name, Value);
}
