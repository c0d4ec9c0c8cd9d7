/*
 * Supplies the pieces a wizard test is built from: job options whose extension follows the convert
 * type, a page that counts its loads and saves, scoped page registration, and a definition tree
 * naming the pages by class. The driver wraps the test's script in a callback that sorts each
 * modal window into wizard or other.
 */
#include "WizardTestSupport.h"

#include "ConvMan.h"
#include "wizards/WizardMan.h"
#include "wizards/cmWizard.h"
#include "xXML.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

void TWizardTestProperties::SetConvertType(TTestConvertType Value)
{
    FConvertType = Value;
    // Indexed by the enum's value, so the order must match TTestConvertType: wtcTIFF is 1 and
    // gives "tiff", while copy, move and delete (2 to 4) give an empty extension.
    static const char *const exts[] = {"pdf", "tiff", "", "", ""};
    DefaultExt = QString::fromLatin1(exts[Value]);
}

TTestWizardPage::TTestWizardPage(QWidget *Parent) : TCommonWizardFrame(Parent)
{
    Description()->setText(QStringLiteral("A page of the tests."));
    auto *edit = new QLineEdit(Body());
    edit->setObjectName(QStringLiteral("edTitle"));
    auto *layout = new QVBoxLayout(Body());
    layout->setContentsMargins(28, 12, 28, 12);
    layout->addWidget(edit);
    layout->addStretch(1);
    // The part after "=" must equal the edit's object name set above.
    Controls << QStringLiteral("Title=edTitle");
}

void TTestWizardPage::Load()
{
    ++Loads;
    TCommonWizardFrame::Load();
}

void TTestWizardPage::Save()
{
    // Thrown before the count and the inherited save, so Saves leaves out refused attempts.
    if (Refuse)
        throw EAbort(QStringLiteral("refused"));
    ++Saves;
    TCommonWizardFrame::Save();
}

TStandInPage::TStandInPage(const QString &Name, std::function<TCommonWizardFrame *(QWidget *)> FrameClass)
    : FName(Name)
{
    if (!WizardManager().Exists(Name)) {
        RegisterWizardFrame(std::move(FrameClass), Name);
        FRegistered = true;
    }
}

TStandInPage::~TStandInPage()
{
    if (FRegistered)
        WizardManager().UnregisterClass(FName);
}

std::unique_ptr<TxmlNode> PageDefinition(const QStringList &Classes)
{
    auto root = std::make_unique<TxmlNode>(QStringLiteral("wizard"));
    for (const QString &name : Classes) {
        TxmlNode *page = root->Add(QStringLiteral("page"));
        page->SetValues(QStringLiteral("class"), name);
        page->SetValues(QStringLiteral("caption"), name);
    }
    return root;
}

TWizardDriver::TWizardDriver(std::function<void(TCustomWizard &)> Script, std::function<void(QWidget &)> Other)
    : FAnswers([Script, Other](QWidget *Window) {
          auto *wizard = qobject_cast<TCustomWizard *>(Window);
          // Runs outside the try below, so an exception from Other is not caught here.
          if (!wizard && Other) {
              Other(*Window);
              return;
          }
          if (!wizard) {
              ADD_FAILURE() << "not a wizard: " << Window->metaObject()->className();
              return;
          }
          try {
              Script(*wizard);
          } catch (const std::exception &e) {
              ADD_FAILURE() << "the script raised: " << e.what();
              wizard->reject();
          }
      })
{
}
