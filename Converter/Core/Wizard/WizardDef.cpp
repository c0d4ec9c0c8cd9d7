/*
 * Turns a wizard definition into the list of steps to show. CollectWizardPages walks the element
 * tree, tests conditions against the job's options through EvaluatePageCondition and translates
 * the captions of the pages it takes. WizardPageNodes makes the same walk without conditions. Both
 * return pointers into the definition, so it must outlive the lists.
 */
#include "WizardDef.h"

#include "cmProp.h"
#include "cmPropList.h"
#include "xGetText.h"
#include "xToken.h"
#include "xXML.h"

#include <QMetaProperty>
#include <algorithm>

namespace {

const TCharSet ConditionDelimiters{u'<', u'=', u'>'};

// The published property of that name (letter case ignored), invalid when
// the object has none.
QMetaProperty FindMetaProperty(const QObject &Obj, const QString &Name)
{
    const QMetaObject &meta = *Obj.metaObject();
    for (int i = 0; i < meta.propertyCount(); ++i) {
        const QMetaProperty prop = meta.property(i);
        if (QString::fromLatin1(prop.name()).compare(Name, Qt::CaseInsensitive) == 0)
            return prop;
    }
    return {};
}

// The property's value as a condition compares it; false when there is no
// such property.
bool ReadConditionValue(TCustomProperties *Properties, const QString &Property, QString &Value)
{
    const QObject *owner = Properties;
    QString name = Property;
    // Splits at the first dot: "A.B.C" looks for block "A" and then for a property called "B.C",
    // which no property can be named, so the condition fails.
    const qsizetype dot = Property.indexOf(u'.');
    if (dot >= 0) {
        name = Property.mid(dot + 1);
        if (QObject *block = Properties->FindProperty(Property.left(dot)))
            owner = block;
    }
    const QMetaProperty prop = FindMetaProperty(*owner, name);
    if (!prop.isValid() || !prop.isReadable())
        return false;
    // Byte arrays are read directly, one character per byte, instead of through PropertyToText.
    if (prop.metaType().id() == QMetaType::QByteArray)
        Value = QString::fromLatin1(prop.read(owner).toByteArray());
    else
        Value = PropertyToText(*owner, prop);
    return true;
}

bool HasCondition(const TxmlNode *Node)
{
    return Node->ValueExists(QStringLiteral("if"));
}

void Collect(const TxmlNode *Parent, TCustomProperties *Properties,
             const std::function<bool(const QString &)> &ShowWizardPage, int Depth, QList<TWizardPageEntry> &Out)
{
    // Bounds the recursion; categories nested deeper than MaxXMLDepth are left out without an
    // error.
    if (Depth > MaxXMLDepth)
        return;
    for (TxmlNode *child : Parent->Children()) {
        if (child->IsName(QStringLiteral("category"))) {
            // When a category's condition fails, its whole subtree is skipped and the conditions
            // of the pages inside are not evaluated.
            if (!HasCondition(child) || EvaluatePageCondition(child->GetValues(QStringLiteral("if")), Properties))
                Collect(child, Properties, ShowWizardPage, Depth + 1, Out);
        } else if (child->IsName(QStringLiteral("page"))) {
            // A page with its own condition doesn't consult ShowWizardPage. Without a condition,
            // an empty callback shows the page.
            const bool shown = HasCondition(child)
                                   ? EvaluatePageCondition(child->GetValues(QStringLiteral("if")), Properties)
                                   : !ShowWizardPage || ShowWizardPage(child->GetValues(QStringLiteral("class")));
            if (shown)
                Out.append({TranslatePageCaption(child->GetValues(QStringLiteral("caption"))), child});
        }
    }
}

void CollectAll(const TxmlNode *Parent, int Depth, QList<TxmlNode *> &Out)
{
    if (Depth > MaxXMLDepth)
        return;
    for (TxmlNode *child : Parent->Children()) {
        if (child->IsName(QStringLiteral("category")))
            CollectAll(child, Depth + 1, Out);
        else if (child->IsName(QStringLiteral("page")))
            Out.append(child);
    }
}

// A catalog answers the empty text with its header; that is no caption.
QString TranslateWizardDef(const QString &Text)
{
    return Text.isEmpty() ? Text : dgettext(QStringLiteral("default"), Text);
}

} // namespace

bool EvaluatePageCondition(const QString &Condition, TCustomProperties *Properties)
{
    // Without options every condition is false, those with "<>" included.
    if (!Properties)
        return false;
    const QString property = ExtractWord(1, Condition, ConditionDelimiters);
    const QString expected = ExtractWord(2, Condition, ConditionDelimiters);
    QString value;
    try {
        if (property.isEmpty() || !ReadConditionValue(Properties, property, value))
            return false;
    } catch (...) {
        return false; // a getter that fails reads as no such property
    }
    const bool equal = value.compare(expected, Qt::CaseInsensitive) == 0;
    // For "Mode<>Pdf" and a current value of "pdf", the comparison ignores case and gives equal,
    // so the result is false.
    return Condition.contains(QStringLiteral("<>")) ? !equal : equal;
}

QString TranslatePageCaption(const QString &Caption)
{
    const QString whole = TranslateWizardDef(Caption);
    // A changed text is the sign that a translation exists; a translation identical to the caption
    // goes on to the part-by-part attempt.
    if (whole != Caption)
        return whole;
    // If "Output\Folder" has no translation but "Folder" becomes "Ordner", the result is
    // "Output\Ordner". Empty parts are kept, so the separators survive.
    QStringList parts = Caption.split(u'\\');
    for (QString &part : parts)
        part = TranslateWizardDef(part);
    return parts.join(u'\\');
}

QList<TWizardPageEntry> CollectWizardPages(const TxmlNode *Wizard, TCustomProperties *Properties,
                                           const std::function<bool(const QString &PageClass)> &ShowWizardPage)
{
    QList<TWizardPageEntry> out;
    if (Wizard)
        Collect(Wizard, Properties, ShowWizardPage, 0, out);
    return out;
}

QList<TxmlNode *> WizardPageNodes(const TxmlNode *Wizard)
{
    QList<TxmlNode *> out;
    if (Wizard)
        CollectAll(Wizard, 0, out);
    return out;
}

QSize WizardClientSize(const TxmlNode *Wizard, const QSize &Minimum)
{
    if (!Wizard)
        return Minimum;
    // Each side is raised separately: 800 by 300 with a minimum of 600 by 400 gives 800 by 400.
    return {std::max(Wizard->GetValueInt(QStringLiteral("width")), Minimum.width()),
            std::max(Wizard->GetValueInt(QStringLiteral("height")), Minimum.height())};
}
