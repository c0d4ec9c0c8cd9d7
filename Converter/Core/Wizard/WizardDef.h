#pragma once
// The wizard definition as the wizard window reads it, without the window:
// which steps a definition shows for a job's options (conditions on the
// options, categories), how step captions are translated, and the window's
// client size. The definition is an XML element "wizard" whose children are
// "page" and "category" elements; a category may hold further categories.
#include <QList>
#include <QSize>
#include <QString>
#include <functional>

class TCustomProperties;
class TxmlNode;

// One visible step: its translated caption and its "page" element, which
// belongs to the definition.
struct TWizardPageEntry
{
    QString Caption;
    TxmlNode *Node = nullptr;
};

// Whether a condition ("if" attribute) holds for the job's options. The text
// is a property, "=" or "<>", and a value; it is split into words at runs
// of "<", "=" and ">", blanks belong to the words. "Block.Name" reads Name
// of the options' option block Block (searched also inside nested blocks),
// or of the options themselves when they hold no such block. Values compare
// without regard to case (enumerations and Booleans by their names, "True");
// "<>" anywhere negates. A property that cannot be read makes the condition
// false, with "<>" as well.
bool EvaluatePageCondition(const QString &Condition, TCustomProperties *Properties);

// The translation of a step caption: the whole caption when it has one,
// else each part between "\" translated by itself.
QString TranslatePageCaption(const QString &Caption);

// The visible steps of a definition in document order. A category is
// entered when its condition holds (always without one); a page is taken
// when its condition holds, or, without one, when ShowWizardPage answers
// true for its "class".
QList<TWizardPageEntry> CollectWizardPages(const TxmlNode *Wizard, TCustomProperties *Properties,
                                           const std::function<bool(const QString &PageClass)> &ShowWizardPage);

// Every "page" element of a definition, inside categories as well, in
// document order, whatever the conditions say.
QList<TxmlNode *> WizardPageNodes(const TxmlNode *Wizard);

// The client size a definition asks for ("width", "height"), at least
// Minimum, in device-independent pixels: the screen's scale is applied by
// the window system, never here.
QSize WizardClientSize(const TxmlNode *Wizard, const QSize &Minimum);
