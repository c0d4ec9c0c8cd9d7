/*
 * Turns job options back into text, the reverse of applying a command line. Build walks the key
 * table, finds the property behind each key with Resolve, drops what need not or must not be
 * written and hands key and value to a generator; GenerateCommandLine collects these into one
 * shell-ready line. GenerateDescription makes a similar walk over the options it is given, but
 * writes an HTML list for people, with translated names and without comparing to defaults. Both
 * share Ordinal and NumberText, so numbers are read and written alike.
 */
#include "ConvCmdGen.h"

#include "ConvCmdKeys.h"
#include "cmPropList.h"
#include "cmProp.h"
#include "xGetText.h"

#include <QLocale>
#include <QMetaEnum>
#include <QRegularExpression>

namespace {

bool IsNumberOrBool(const QMetaProperty &Prop)
{
    // Flags are tested first because Qt reports a flag type as an enumeration type too. The result
    // decides in Build whether a value is compared with its default, which plain enumerations and
    // texts are not.
    if (Prop.isFlagType())
        return true;
    if (Prop.isEnumType())
        return false;
    switch (Prop.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// The value of an enumeration, flag or Boolean as its number.
qlonglong Ordinal(const QObject *Obj, const QMetaProperty &Prop)
{
    const QVariant v = Prop.read(Obj);
    if (Prop.metaType().id() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    if (Prop.isEnumType()) {
        // Enumerations come back as their own type; their number is the int.
        QVariant copy = v;
        if (copy.convert(QMetaType::fromType<int>()))
            return copy.toInt();
    }
    return v.toLongLong();
}

QString NumberText(const QVariant &Value)
{
    // The C locale keeps the decimal point whatever the user's settings, so a half is written 0.5
    // and not 0,5.
    if (Value.typeId() == QMetaType::Double || Value.typeId() == QMetaType::Float)
        return QLocale::c().toString(Value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return Value.toString();
}

// The object and property a long name binds to, from Root (job options):
// a named option block first, then the object properties of Root.
QMetaProperty Resolve(TCustomProperties *Root, const QString &LongName, QObject *&Obj)
{
    Obj = Root;
    if (!Root)
        return QMetaProperty();
    const QStringList segments = LongName.split(QLatin1Char('.'));
    if (segments.size() > 1) {
        // For "A.B.C" the block named A is looked for first and the walk goes on with B and C;
        // when there is no such block, all three names are followed from Root.
        QObject *from = Root->FindProperty(segments.first());
        QStringList rest = segments.mid(1);
        if (!from) {
            from = Root;
            rest = segments;
        }
        for (qsizetype i = 0; from && i + 1 < rest.size(); ++i) {
            const QMetaProperty p = FindPublishedProperty(from, rest[i]);
            QObject *next = p.isValid() ? PropertyObject(*from, p) : nullptr;
            // The comma expression clears Obj before returning an invalid property, so a broken
            // path leaves no half-way object behind.
            if (!next)
                return Obj = nullptr, QMetaProperty();
            from = next;
        }
        Obj = from;
    }
    // When only the last name is unknown, Obj is set but the property is invalid, so callers have
    // to test both.
    return Obj ? FindPublishedProperty(Obj, segments.last()) : QMetaProperty();
}

} // namespace

void TConverterCommandLineGenerator::Add(const TCommandRecord *, const QString &Key, const QString &Value)
{
    // A switch comes with an empty value and is written as the key alone. The blank after each
    // entry separates it from the next; GenerateCommandLine trims the last one.
    FCmd += Key;
    if (!Value.isEmpty())
        FCmd += QLatin1Char(' ') + Value;
    FCmd += QLatin1Char(' ');
}

QString ShellQuote(const QString &Text)
{
    // Words made of these characters need no quotes in a POSIX shell. The dash is missing from the
    // first set, so -5 is quoted while a-5 is not, and an empty text becomes a pair of quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.,/:=+@%][A-Za-z0-9_.,/:=+@%-]*$"));
    if (plain.match(Text).hasMatch())
        return Text;
    QString out = QStringLiteral("'");
    for (QChar c : Text) {
        if (c == QLatin1Char('\''))
            out += QStringLiteral("'\\''");
        else
            out += c;
    }
    return out + QLatin1Char('\'');
}

QString ApplyValueFormat(const QString &Pattern, const QVariant &Value)
{
    // The pattern follows printf. Flags and width are matched so that the whole specifier is
    // replaced, but only the precision shapes the number.
    static const QRegularExpression spec(QStringLiteral("%%|%[-+ 0#]*[0-9]{0,3}(?:\\.([0-9]{1,2}))?([sduxgef])"));
    QString out;
    qsizetype pos = 0;
    bool used = false;
    QRegularExpressionMatchIterator it = spec.globalMatch(Pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += Pattern.mid(pos, m.capturedStart() - pos);
        pos = m.capturedEnd();
        if (m.captured(0) == QLatin1String("%%")) {
            out += QLatin1Char('%');
            continue;
        }
        // There is one value, so only the first specifier takes it and later ones stay as written.
        // A doubled percent sign does not count: "%.1f%%" with 12.5 gives "12.5%".
        if (used) {
            out += m.captured(0);
            continue;
        }
        used = true;
        const QChar conv = m.captured(2).at(0);
        if (conv == QLatin1Char('f') || conv == QLatin1Char('e') || conv == QLatin1Char('g')) {
            bool ok = false;
            const double d = Value.toDouble(&ok);
            // Without a given precision, g uses 6 and f and e use 2. A value that is no number is
            // put in as its text.
            const int precision = m.captured(1).isEmpty() ? (conv == QLatin1Char('g') ? 6 : 2) : m.captured(1).toInt();
            out += ok ? QLocale::c().toString(d, conv.toLatin1(), precision) : Value.toString();
        } else {
            out += Value.typeId() == QMetaType::Bool ? (Value.toBool() ? QStringLiteral("True") : QStringLiteral("False"))
                                                     : Value.toString();
        }
    }
    return out + Pattern.mid(pos);
}

bool TConverterCommandKeys::IsDescriptionKey(const QObject *, const TCommandRecord *Record) const
{
    // The whole long name is compared, so a property of the same name reached through a path is
    // still described.
    for (const char *name : {"LogVerbosity", "LogFileName", "LogMode", "DoAccessViolation"})
        if (Record->LongName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

QString TConverterCommandKeys::GetKeyCaption(const TCommandRecord *Record) const
{
    // The caption is returned escaped, while GetValueText returns plain text that
    // GenerateDescription escapes itself.
    return TranslateDefault(Record->Description).toHtmlEscaped();
}

QString TConverterCommandKeys::GetValueText(const QVariant &Value, const TCommandRecord *) const
{
    return NumberText(Value);
}

bool TConverterCommandKeys::IsGenerationKey(const QString &PropName) const
{
    // Build passes the name of the property found, not the long name, so these two are left out at
    // the end of a path as well.
    return PropName.compare(QLatin1String("LogVerbosity"), Qt::CaseInsensitive) != 0 &&
           PropName.compare(QLatin1String("LogFileName"), Qt::CaseInsensitive) != 0;
}

void TConverterCommandKeys::Build(IConverterGenerator &Generator) const
{
    TCustomProperties *props = Properties();
    if (!props)
        return;
    for (int i = 0; i < CommandCount(); ++i) {
        const TCommandRecord *rec = Commands(i);
        QObject *obj = nullptr;
        const QMetaProperty prop = Resolve(props, rec->LongName, obj);
        // A key whose path leads nowhere in the present options is passed over, so one table can
        // serve options that lack some of the blocks.
        if (!obj || !prop.isValid() || !prop.isReadable())
            continue;
        const QString propName = QString::fromLatin1(prop.name());
        if (!IsGenerationKey(propName) || !props->IsCmdKeyVisible(rec->LongName) ||
            IsSecretProperty(*obj->metaObject(), prop.name()))
            continue;
        QObject *defObj = nullptr;
        // The default is found by the same long name in a second set of options. Without that set
        // Resolve gives a null object, and zero then stands in as the default.
        const QMetaProperty defProp = Resolve(FDefaults.get(), rec->LongName, defObj);
        const bool hasDefault = defObj && defProp.isValid();
        QString key, value;
        if (!rec->ShortName.startsWith(QLatin1Char('-'))) {
            key = QLatin1Char('-') + rec->ShortName;
            const QVariant v = prop.read(obj);
            if (IsNumberOrBool(prop)) {
                const QVariant d = hasDefault ? defProp.read(defObj) : QVariant();
                // Only numbers, flags and Booleans are dropped for being at their default; a text
                // or plain enumeration is written whenever it is not empty.
                if (hasDefault ? (v == d) : (v.toDouble() == 0))
                    continue;
            }
            if (prop.isFlagType()) {
                const QMetaEnum e = prop.enumerator();
                const int bits = int(Ordinal(obj, prop));
                QStringList names;
                for (int k = 0; k < e.keyCount(); ++k) {
                    const int bit = e.value(k);
                    // A name is listed when all its bits are set, so a name for a combination
                    // appears beside its parts: with A=1, B=2 and AB=3, a value of 3 gives
                    // [A,B,AB]. Names of value 0 would match any value and are skipped.
                    if (bit == 0 || (bits & bit) != bit)
                        continue;
                    QString name = QString::fromLatin1(e.key(k));
                    if (rec->Format) {
                        const QString formatted = rec->Format->GetName(bit, true);
                        if (!formatted.isEmpty())
                            name = formatted;
                    }
                    names << name;
                }
                value = QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']');
            } else if (rec->Format) {
                // An enumeration is looked up by its number, as the flag bits above are.
                const QVariant raw = prop.isEnumType() ? QVariant(int(Ordinal(obj, prop))) : v;
                value = rec->Format->GetName(raw, true);
                // A value without a name could not be written in a form the key accepts, so
                // generation stops here; entries already handed to the generator stay there.
                if (value.isEmpty())
                    throw EInvalidCommandKeyValue(QStringLiteral("Cannot process property ") + rec->LongName +
                                                  QStringLiteral(" for value ") + raw.toString());
            } else if (prop.isEnumType()) {
                // By name, so that the parser reads it back.
                value = QString::fromLatin1(prop.enumerator().valueToKey(int(Ordinal(obj, prop))));
            } else if (prop.metaType().id() == QMetaType::Bool) {
                value = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
            } else {
                value = NumberText(v);
            }
            // A key written without its value would make the parser take the next item as the
            // value, so the key is left out.
            if (value.isEmpty())
                continue;
            value = ShellQuote(value.trimmed());
        } else {
            const qlonglong ordinal = Ordinal(obj, prop);
            const qlonglong def = hasDefault ? Ordinal(defObj, defProp) : 0;
            // A switch is written only when it differs from its default. With a default of 0, a
            // value of 1 gives the bare key; with a default of 1, a value of 0 gives the key with
            // ":off".
            if (ordinal == def)
                continue;
            key = rec->ShortName;
            if (ordinal == 0)
                key += QStringLiteral(":off");
        }
        Generator.Add(rec, key.trimmed(), value);
    }
}

QString TConverterCommandKeys::GenerateCommandLine() const
{
    QString out;
    // The destination goes before the keys, so that the parser counts it among the free items
    // ahead of the first key.
    if (Properties() && !Properties()->Destination().isEmpty())
        out = ShellQuote(Properties()->Destination()) + QLatin1Char(' ');
    TConverterCommandLineGenerator generator;
    Build(generator);
    return (out + generator.Cmd()).trimmed();
}

QString TConverterCommandKeys::GenerateDescription(TCustomProperties *Props) const
{
    // The options come from the caller and may differ from Properties(); null gives an empty text,
    // not an empty list.
    if (!Props)
        return QString();
    QString out = QStringLiteral("<UL>");
    if (!Props->Destination().isEmpty())
        out += QStringLiteral("<li>") + TranslateDefault(QStringLiteral("Destination")).toHtmlEscaped() + QStringLiteral(": ") +
               Props->Destination().toHtmlEscaped() + QStringLiteral("</li>");
    for (int i = 0; i < CommandCount(); ++i) {
        const TCommandRecord *rec = Commands(i);
        QObject *obj = nullptr;
        const QMetaProperty prop = Resolve(Props, rec->LongName, obj);
        // Secret properties are kept out here just as in Build. Defaults are not consulted, so a
        // value at its default is described too.
        if (!obj || !prop.isValid() || !IsDescriptionKey(obj, rec) ||
            !Props->ShowDescription(QString::fromLatin1(prop.name())) ||
            IsSecretProperty(*obj->metaObject(), prop.name()) || !prop.isReadable())
            continue;
        if (!rec->ShortName.startsWith(QLatin1Char('-'))) {
            const QString caption = GetKeyCaption(rec) + QStringLiteral(": ");
            const QVariant v = prop.read(obj);
            if (prop.isFlagType()) {
                const QMetaEnum e = prop.enumerator();
                const int bits = int(Ordinal(obj, prop));
                QStringList names;
                for (int k = 0; k < e.keyCount(); ++k) {
                    const int bit = e.value(k);
                    if (bit == 0 || (bits & bit) != bit)
                        continue;
                    // The name of a bit comes from the format in its short form and is translated,
                    // where Build writes the long form untranslated for the parser.
                    const QString name = rec->Format ? TranslateDefault(rec->Format->GetName(bit, false))
                                                     : GetValueText(QString::fromLatin1(e.key(k)), rec);
                    names << name.toHtmlEscaped();
                }
                out += QStringLiteral("<li>") + caption + QLatin1Char('[') + names.join(QLatin1Char(',')) +
                       QStringLiteral("]</li>");
                continue;
            }
            QString text;
            if (rec->Format) {
                const QVariant raw = prop.isEnumType() ? QVariant(int(Ordinal(obj, prop))) : v;
                text = TranslateDefault(rec->Format->GetName(raw, false));
            } else {
                // An enumeration without a format is passed on by its name, so GetValueText gets a
                // readable text and not a number.
                text = GetValueText(prop.isEnumType() ? QVariant(QString::fromLatin1(prop.enumerator().valueToKey(
                                                            int(Ordinal(obj, prop)))))
                                                      : v,
                                    rec);
            }
            // A property without a text, such as an empty file name, gets no list item.
            if (!text.isEmpty())
                out += QStringLiteral("<li>") + caption + text.toHtmlEscaped() + QStringLiteral("</li>");
        } else {
            // A switch is described in both states, so one that is off shows up as No.
            out += QStringLiteral("<li>") + GetKeyCaption(rec) + QStringLiteral(": ") +
                   TranslateDefault(Ordinal(obj, prop) != 0 ? QStringLiteral("Yes") : QStringLiteral("No")) +
                   QStringLiteral("</li>");
        }
    }
    return out.trimmed() + QStringLiteral("</UL>");
}
