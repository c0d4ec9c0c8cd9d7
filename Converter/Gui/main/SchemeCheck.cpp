/*
 * Checks a loaded scheme against what the running program has registered, so that an unknown name
 * is found before anything uses it. RegisterSchemeCheck puts SchemeSelfCheck in the project data's
 * hook, and from there control goes through CheckScheme to CheckConvertTasks. The helpers walk the
 * scheme's nodes, load the wizard definitions it refers to, and ask the wizard manager, the class
 * registry and the converter manager for each name. They return nothing and keep no state: a
 * failed check leaves as an exception, and a missing optional part of the scheme simply passes.
 */
#include "main/SchemeCheck.h"

#include "ClassMan.h"
#include "ConvMan.h"
#include "Wizard/WizardDef.h"
#include "wizards/WizardMan.h"
#include "cmProp.h"
#include "dmProject.h"
#include "xXML.h"

#include <QMetaProperty>

namespace {

const QString CR = QStringLiteral("\r");

QString SchemeFileName()
{
    return XMLFolder + SchemeName + QStringLiteral(".xml");
}

// A wizard definition, from its file or else its built-in resource, as the
// wizards themselves are loaded.
std::unique_ptr<TxmlNode> LoadDefinition(const QString &FileName)
{
    if (!XMLFileOrResourceExists(FileName))
        throw ESchemeCheck(QStringLiteral("Cannot load XML ") + FileName);
    return LoadXMLWithIncludes(FileName);
}

// Accepts both shapes of a definition: the document's own root is the wizard, or the wizard is a
// node under it. The result points into Document and lives as long as it does; null when neither
// shape fits.
TxmlNode *WizardOf(TxmlNode *Document)
{
    return Document->IsName(QStringLiteral("wizard")) ? Document : Document->FindNode(QStringLiteral("wizard"));
}

// FileName goes into the message and is not opened here, so it must name the file that Wizard
// really came from.
void CheckWizardPages(const TxmlNode *Wizard, const QString &FileName)
{
    for (const TxmlNode *page : WizardPageNodes(Wizard)) {
        const QString pageClass = page->GetValues(QStringLiteral("class"));
        if (!WizardManager().Exists(pageClass))
            throw ESchemeCheck(QStringLiteral("Page ") + pageClass + QStringLiteral(" not exists") + CR
                               + QStringLiteral("XML: ") + FileName);
    }
}

// A wizard written inside the scheme wins over the one named by the "wizard" value of
// "converters"; having neither is an error.
void CheckWizard(TxmlNode *Root)
{
    QString fileName = SchemeFileName();
    // Owns the separately loaded definition. It is declared outside the branch because wizard
    // points into it until the pages have been checked.
    std::unique_ptr<TxmlNode> loaded;
    TxmlNode *wizard = Root->FindNode(QStringLiteral("wizard"));
    if (!wizard) {
        const TxmlNode *converters = Root->FindNode(QStringLiteral("converters"));
        const QString name = converters ? converters->GetValues(QStringLiteral("wizard")) : QString();
        if (name.isEmpty())
            throw ESchemeCheck(QStringLiteral("No wizard found") + CR + QStringLiteral("XML: ") + fileName);
        // From here on messages name the wizard's own file, not the scheme's.
        fileName = XMLFolder + name + QStringLiteral(".xml");
        loaded = LoadDefinition(fileName);
        wizard = WizardOf(loaded.get());
        if (!wizard)
            throw ESchemeCheck(QStringLiteral("No wizard found: ") + fileName);
    }
    CheckWizardPages(wizard, fileName);
}

void CheckTools(const TxmlNode *Tools)
{
    for (const TxmlNode *tool : Tools->Children()) {
        if (!tool->IsName(QStringLiteral("tool")))
            continue;
        const QString name = tool->GetValues(QStringLiteral("wizard"));
        const QString fileName = XMLFolder + name + QStringLiteral(".xml");
        std::unique_ptr<TxmlNode> loaded;
        TxmlNode *wizard = nullptr;
        // A missing file is not raised by a loader here: an empty name, an absent definition and a
        // definition without a wizard all leave wizard null and end in the one message below.
        if (!name.isEmpty() && XMLFileOrResourceExists(fileName)) {
            loaded = LoadXMLWithIncludes(fileName);
            wizard = WizardOf(loaded.get());
        }
        if (!wizard)
            throw ESchemeCheck(QStringLiteral("Cannot find wizard for tool") + CR + name);
        CheckWizardPages(wizard, fileName);
        const QString properties = tool->GetValues(QStringLiteral("properties"));
        // The options class is optional, but a name that is given must be registered.
        if (!properties.isEmpty() && !GetRegisteredClass(properties))
            throw ESchemeCheck(QStringLiteral("Tools properties class not found") + CR + properties);
    }
}

void CheckLayout(const TxmlNode *Root)
{
    const TxmlNode *layout = Root->FindNode(QStringLiteral("layout"));
    // A scheme without a layout is valid, and so is a frame without a name below.
    if (!layout)
        return;
    for (const TxmlNode *child : layout->Children()) {
        if (child->IsName(QStringLiteral("browse")) || child->IsName(QStringLiteral("info"))) {
            const QString name = child->GetValues(QStringLiteral("name"));
            if (!name.isEmpty() && !GetRegisteredClass(name))
                throw ESchemeCheck(QStringLiteral("No class found: ") + name);
        } else if (child->IsName(QStringLiteral("tools"))) {
            CheckTools(child);
        }
    }
}

} // namespace

void CheckScheme(TxmlNode *SchemeRoot)
{
    if (!SchemeRoot)
        return;
    // Only these two checks turn a failure into a message and a stop. The module checks after the
    // block let ESchemeCheck go to the caller as it is.
    try {
        CheckWizard(SchemeRoot);
        CheckLayout(SchemeRoot);
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        ShowMessage(message, 1);
        TerminateApplication();
        // The program is stopping: nothing of the start-up goes on.
        throw EAbort(message);
    }
    if (!WizardManager().Exists(QStringLiteral("ReportType")))
        throw ESchemeCheck(QStringLiteral("Unit frWizardReportType not found"));
    if (!WizardManager().Exists(QStringLiteral("ReportColumns")))
        throw ESchemeCheck(QStringLiteral("Unit frWizardReportColumns not found"));
    if (!ConverterManager().GetTask(100))
        throw ESchemeCheck(QStringLiteral("Unit ReportTask not found"));
}

void CheckConvertTasks(TxmlNode *SchemeRoot)
{
    const TxmlNode *converters = SchemeRoot ? SchemeRoot->FindNode(QStringLiteral("converters")) : nullptr;
    if (!converters || !PropertiesClass)
        return;
    // One options object serves as a scratch converter from type names to numbers; nothing is run
    // with it.
    const std::unique_ptr<TCustomProperties> props = PropertiesClass();
    if (!props)
        return;
    const int typeIndex = props->metaObject()->indexOfProperty("ConvertType");
    // Without a "ConvertType" property there is no number to look up, so the check passes
    // silently.
    if (typeIndex < 0)
        return;
    const QMetaProperty convertType = props->metaObject()->property(typeIndex);
    for (const TxmlNode *convert : converters->Children()) {
        // The search is for a substring in any letter case, so "NoConv" among other options also
        // skips the converter.
        if (!convert->IsName(QStringLiteral("convert"))
            || convert->GetValues(QStringLiteral("options")).contains(QStringLiteral("noconv"), Qt::CaseInsensitive))
            continue;
        const QString value = convert->GetValues(QStringLiteral("value"));
        props->SetConvertTypeStr(value);
        // The task number is the property as read back after setting the name, plus the class's
        // origin: a type that reads as 3 with an origin of 100 asks for task 103.
        const int index = convertType.read(props.get()).toInt() + props->ConvertTypeOrigin();
        if (!ConverterManager().GetTask(index))
            throw ESchemeCheck(QStringLiteral("Cannot find convert task for ") + value);
    }
}

void SchemeSelfCheck(TxmlNode *SchemeRoot)
{
    CheckScheme(SchemeRoot);
    CheckConvertTasks(SchemeRoot);
}

void RegisterSchemeCheck()
{
    // The hook is a plain function pointer, so setting it replaces whatever was there before.
    SchemeCheckHook = &SchemeSelfCheck;
}
