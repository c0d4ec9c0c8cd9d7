/*
 * Builds the table of command-line keys from an XML scheme and lets that scheme shape the help
 * text. The constructor creates the options and their defaults, adds the conversion key, derives
 * the file filter and then reads examples, categories and keys in document order. Each scheme key
 * is tied to a property of the options and carries its "description" element as user data. The
 * help methods look there first and otherwise fall back to the base class, so the XML tree must
 * outlive this object.
 */
#include "XMLCmd.h"

#include "cmProp.h"
#include "cmPropList.h"
#include "dmProject.h"
#include "xFileUtil.h"
#include "xGetText.h"
#include "xXML.h"
#include "ConvCmdGen.h"

#include <QMetaEnum>

namespace {

// The property a scheme key names, from the job options: object properties
// followed, a segment that names none looked up as a named option block.
QMetaProperty ResolveSchemeProperty(TCustomProperties *Props, const QString &Path)
{
    if (!Props || Path.isEmpty())
        return QMetaProperty();
    const QStringList segments = Path.split(QLatin1Char('.'));
    QObject *obj = Props;
    // Walks all segments but the last: for "A.B.C" it steps into A, then B, and C is looked up on
    // B afterwards. A step that finds nothing sets obj to null, which ends the loop and yields an
    // invalid property.
    for (qsizetype i = 0; obj && i + 1 < segments.size(); ++i) {
        const QMetaProperty p = FindPublishedProperty(obj, segments[i]);
        QObject *next = p.isValid() ? PropertyObject(*obj, p) : nullptr;
        if (!next)
            if (auto *props = qobject_cast<TCustomProperties *>(obj))
                next = props->FindProperty(segments[i]);
        obj = next;
    }
    return obj ? FindPublishedProperty(obj, segments.last()) : QMetaProperty();
}

} // namespace

TXMLPropertyFormat::TXMLPropertyFormat(const QMetaProperty &Prop)
{
    // Plain enumerations get a name table. Flags, other types and an invalid property leave
    // FIsEnum off, and their values pass through unchanged.
    if (Prop.isValid() && Prop.isEnumType() && !Prop.isFlagType()) {
        FIsEnum = true;
        const QMetaEnum e = Prop.enumerator();
        for (int i = 0; i < e.keyCount(); ++i)
            FValues.insert(QString::fromLatin1(e.key(i)).toLower(), e.value(i));
    }
}

void TXMLPropertyFormat::Add(const QVariant &Value, const QString &LongName, const QString &ShortName,
                             const QString &Description)
{
    if (!FIsEnum) {
        TPropertyFormat::Add(Value, LongName, ShortName, Description);
        return;
    }
    // Translates the scheme's value name to the enumeration's number, ignoring case. A name the
    // enumeration lacks adds no subkey at all.
    const auto it = FValues.constFind(Value.toString().toLower());
    if (it != FValues.constEnd())
        TPropertyFormat::Add(*it, LongName, ShortName, Description);
}

// Called from the constructor's initializer list before the base exists, so it must not touch
// instance state. Both an unset factory and one that returns null raise the same exception.
std::unique_ptr<TCustomProperties> TXMLCommandKeys::CreateProperties()
{
    if (!PropertiesClass)
        throw Exception(QStringLiteral("PropertiesClass not defined"));
    std::unique_ptr<TCustomProperties> props = PropertiesClass();
    if (!props)
        throw Exception(QStringLiteral("PropertiesClass not defined"));
    // Options read from a command line (and the fresh ones they are
    // compared with) behave as such: nested options follow.
    props->MarkCreatedCmd();
    return props;
}

TXMLCommandKeys::TXMLCommandKeys(TxmlNode *Cmd, TxmlNode *Converters, TxmlNode *Filter)
    : TConverterCommandKeys(CreateProperties()), FCmdXML(Cmd)
{
    // A second, separate object holds the defaults, so values read into the first one don't alter
    // what they are compared with.
    SetDefaults(CreateProperties());
    if (Converters) {
        Category(QStringLiteral("Conversion"))->SetIndex(400);
        auto format = std::make_unique<TConverterPropertyFormat>();
        // "convert" elements may stand in groups; the walk is bounded.
        std::function<void(const TxmlNode *, int)> collect = [&](const TxmlNode *node, int depth) {
            if (depth > 16)
                return;
            for (TxmlNode *child : node->Children()) {
                if (child->IsName(QStringLiteral("convert"))) {
                    const QString value = child->GetValues(QStringLiteral("value"));
                    if (!value.isEmpty()) {
                        // A conversion marked "nocmd" is not offered, but it still reaches the
                        // continue below, so its children are not searched either.
                        if (!child->GetValues(QStringLiteral("options")).contains(QLatin1String("nocmd"), Qt::CaseInsensitive)) {
                            const TxmlNode *wizard = child->FindNode(QStringLiteral("wizard"));
                            format->Add(value, value, value, wizard ? wizard->GetValues(QStringLiteral("caption")) : QString());
                        }
                        continue;
                    }
                }
                // Reached by groups and by "convert" elements without a value; both are searched
                // for conversions further down.
                collect(child, depth + 1);
            }
        };
        collect(Converters, 0);
        // The format must be complete by now, since ownership moves to the new key.
        Add(QStringLiteral("ConvertTypeCmd"), QStringLiteral("c"), QStringLiteral("Convert to"),
            QStringLiteral("Conversion"), std::move(format));
    }
    if (Filter) {
        QStringList all, primary;
        for (TxmlNode *item : Filter->Children()) {
            if (!item->IsName(QStringLiteral("item")))
                continue;
            const QString ext = item->GetValues(QStringLiteral("ext"));
            if (ext.isEmpty())
                continue;
            all << ext;
            if (item->GetValueBool(QStringLiteral("primary")))
                primary << ext;
        }
        // Primary extensions replace the full list when there are some. With "doc" primary and
        // "txt" not, the filter is "doc"; with neither primary it is "doc;txt".
        FFilter = (primary.isEmpty() ? all : primary).join(QLatin1Char(';'));
    }
    // Cmd is used unchecked and must not be null, whereas Converters and Filter may be.
    AcceptRelativePaths = Cmd->GetValueBool(QStringLiteral("relative_paths"));
    // The whole attribute must equal "no_destination"; another word beside it would prevent the
    // match.
    NoDestination = Cmd->GetValues(QStringLiteral("options")).compare(QLatin1String("no_destination"), Qt::CaseInsensitive) == 0;
    // Document order matters, because a key is checked against those already added and may be
    // dropped or may delete one.
    for (TxmlNode *child : Cmd->Children()) {
        if (child->IsName(QStringLiteral("example")))
            AddExample(QString(), ExampleText(child));
        else if (child->IsName(QStringLiteral("category")))
            ReadCategory(child);
        else if (child->IsName(QStringLiteral("key")))
            ReadKey(child, QString());
    }
}

QString TXMLCommandKeys::ExampleText(const TxmlNode *Node)
{
    QString text = Node->Value().trimmed();
    text.replace(QLatin1Char('{'), QLatin1Char('<'));
    text.replace(QLatin1Char('}'), QLatin1Char('>'));
    return text;
}

void TXMLCommandKeys::ReadCategory(TxmlNode *Node)
{
    const QString name = Node->GetValues(QStringLiteral("name"));
    TCommandKeyCategory *category = Category(name);
    // Without the attribute the category keeps the index it already has.
    if (Node->ValueExists(QStringLiteral("index")))
        category->SetIndex(Node->GetValueInt(QStringLiteral("index")));
    for (TxmlNode *child : Node->Children()) {
        if (child->IsName(QStringLiteral("key")))
            ReadKey(child, name);
        else if (child->IsName(QStringLiteral("example")))
            AddExample(name, ExampleText(child));
    }
}

void TXMLCommandKeys::ReadKey(TxmlNode *Key, const QString &CategoryName)
{
    const QString name = Key->GetValues(QStringLiteral("name"));
    const bool ignore = Key->GetValues(QStringLiteral("options")).compare(QLatin1String("ignore"), Qt::CaseInsensitive) == 0;
    // The short name is compared as well, so a command that FindCommand matched some other way
    // doesn't count as a duplicate. For a real duplicate the first key stays, unless the new one
    // says "ignore", which deletes it.
    if (TCommandRecord *existing = FindCommand(name); existing && existing->ShortName.compare(name, Qt::CaseInsensitive) == 0) {
        if (ignore)
            DeleteCommand(existing);
        return;
    }
    if (ignore || name.isEmpty())
        return;
    const QString property = Key->GetValues(QStringLiteral("property"));
    std::unique_ptr<TPropertyFormat> format;
    for (TxmlNode *sub : Key->Children()) {
        if (!sub->IsName(QStringLiteral("subkey")))
            continue;
        // Created at the first subkey, so a key without subkeys is added with a null format.
        // "source" is tried when "property" doesn't resolve, and it merely supplies the
        // enumeration names; the key itself stays bound to "property".
        if (!format) {
            QMetaProperty prop = ResolveSchemeProperty(Properties(), property);
            if (!prop.isValid())
                prop = ResolveSchemeProperty(Properties(), Key->GetValues(QStringLiteral("source")));
            format = std::make_unique<TXMLPropertyFormat>(prop);
        }
        QString longName = sub->GetValues(QStringLiteral("name"));
        QString shortName = longName;
        const qsizetype open = longName.indexOf(QLatin1Char('('));
        const qsizetype close = longName.indexOf(QLatin1Char(')'), open + 1);
        // For "(f)ile" the brackets are at 0 and 2, so the short name is "f". Removing the first
        // bracket shifts the second to 1, hence close - 1, and the long name becomes "file".
        if (open >= 0 && close > open) {
            shortName = longName.mid(open + 1, close - open - 1);
            longName.remove(open, 1);
            longName.remove(close - 1, 1);
        }
        // Without a "value" attribute the short name doubles as the value.
        const QString value = sub->ValueExists(QStringLiteral("value")) ? sub->GetValues(QStringLiteral("value")) : shortName;
        format->Add(value, longName, shortName, sub->GetValues(QStringLiteral("desc")).toHtmlEscaped());
    }
    TCommandRecord *rec = Add(property, name, Key->GetValues(QStringLiteral("desc")).toHtmlEscaped(), CategoryName,
                              std::move(format), Key->FindNode(QStringLiteral("description")));
    if (const TxmlNode *comment = Key->FindNode(QStringLiteral("comment"))) {
        QString text = comment->GetValues(QStringLiteral("value"));
        // Replaces the two characters backslash and n, not a real line break. The comment is not
        // escaped, unlike the descriptions above.
        text.replace(QStringLiteral("\\n"), QStringLiteral("<br>"));
        rec->Comment = text;
    }
    // A secret is never offered as a key.
    QObject *obj = nullptr;
    const QMetaProperty prop = BoundProperty(property, obj);
    if (obj && prop.isValid() && IsSecretProperty(*obj->metaObject(), prop.name()))
        rec->Visible = false;
}

const TxmlNode *TXMLCommandKeys::DescriptionOf(const TCommandRecord *Record)
{
    // The cast relies on ReadKey passing the "description" element as user data. The result can be
    // null, so callers test it.
    return static_cast<const TxmlNode *>(Record->UserData);
}

bool TXMLCommandKeys::IsHelpCommandVisible(const TCommandRecord *Cmd) const
{
    const TxmlNode *desc = DescriptionOf(Cmd);
    // A secret stays hidden whatever the scheme says.
    if (!Cmd->Visible && desc && desc->ValueExists(QStringLiteral("help"))) {
        QObject *obj = nullptr;
        const QMetaProperty prop = BoundProperty(Cmd->LongName, obj);
        if (obj && prop.isValid() && IsSecretProperty(*obj->metaObject(), prop.name()))
            return false;
    }
    // The attribute overrides the record's Visible flag in both directions, so a hidden key that
    // isn't secret can still appear in the help.
    if (desc && desc->ValueExists(QStringLiteral("help")))
        return desc->GetValueBool(QStringLiteral("help"));
    return TConverterCommandKeys::IsHelpCommandVisible(Cmd);
}

bool TXMLCommandKeys::IsDescriptionKey(const QObject *Obj, const TCommandRecord *Record) const
{
    const TxmlNode *desc = DescriptionOf(Record);
    if (desc && desc->ValueExists(QStringLiteral("visible"))) {
        // Holds either "false" or the name of a property of Obj that decides. A name Obj doesn't
        // have hides the key.
        const QString visible = desc->GetValues(QStringLiteral("visible"));
        if (visible.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        const QMetaProperty p = FindPublishedProperty(Obj, visible);
        if (!p.isValid())
            return false;
        const QVariant v = p.read(Obj);
        // A value that isn't Boolean shows the key when it converts to exactly 1; 2 hides it.
        return v.typeId() == QMetaType::Bool ? v.toBool() : v.toInt() == 1;
    }
    return TConverterCommandKeys::IsDescriptionKey(Obj, Record);
}

QString TXMLCommandKeys::GetKeyCaption(const TCommandRecord *Record) const
{
    const TxmlNode *desc = DescriptionOf(Record);
    // The caption is translated before encoding, so the lookup sees the scheme's original text.
    if (desc && desc->ValueExists(QStringLiteral("caption")))
        return HTMLEncode(TranslateDefault(desc->GetValues(QStringLiteral("caption"))), heKeepMarkup);
    return TConverterCommandKeys::GetKeyCaption(Record);
}

QString TXMLCommandKeys::GetValueText(const QVariant &Value, const TCommandRecord *Record) const
{
    const TxmlNode *desc = DescriptionOf(Record);
    if (desc && desc->ValueExists(QStringLiteral("value_format")))
        return ApplyValueFormat(desc->GetValues(QStringLiteral("value_format")), Value);
    return TConverterCommandKeys::GetValueText(Value, Record);
}

void RegisterXMLCommandKeys()
{
    // The factory takes Filter before Converters, while the constructor takes them the other way
    // round. Both have the same type, so the compiler would not notice a swap.
    CommandKeysClass = [](TxmlNode *Cmd, TxmlNode *Filter, TxmlNode *Converters) -> std::unique_ptr<TCommandKeys> {
        return std::make_unique<TXMLCommandKeys>(Cmd, Converters, Filter);
    };
}
