/*
 * Checks that a form leaves its constructor translated and with its font in points. A small French
 * catalogue is compiled into a temporary folder and the shared translator is pointed at it before
 * the form is built.
 */
#include "framework/cmForm.h"

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "xGetText.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class TTestForm : public TCustomConverterForm
{
public:
    TTestForm()
    {
        setWindowTitle(QStringLiteral("Print"));
        auto *layout = new QVBoxLayout(this);
        Caption = new QLabel(QStringLiteral("Printer"), this);
        layout->addWidget(Caption);
        // Comes last, as the title and the label must be set before they can be translated.
        FormCreate();
    }
    QLabel *Caption;
};

} // namespace

TEST(ConverterForm, TranslatedAndInPointsWhenCreated)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(CompileCatalog(dir.path(), QStringLiteral("fr"), QStringLiteral("default"),
                               "msgid \"Print\"\nmsgstr \"Imprimer\"\nmsgid \"Printer\"\nmsgstr \"Imprimante\"\n"));
    // The translator is shared by the whole process; left as it is, later tests would search a
    // temporary folder already deleted.
    const QString saved = TGetText::Instance().BaseDirectory();
    TGetText::Instance().SetBaseDirectory(dir.path());
    TGetText::Instance().UseLanguage(QStringLiteral("fr"));
    {
        TTestForm form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Imprimer"));
        EXPECT_EQ(form.Caption->text(), QStringLiteral("Imprimante"));
        // 13 pixels at 96 pixels per inch; Qt scales points to the screen.
        EXPECT_DOUBLE_EQ(form.font().pointSizeF(), 9.75);
        Snapshot(&form);
    }
    TGetText::Instance().SetBaseDirectory(saved);
    TGetText::Instance().UseLanguage(QStringLiteral("en"));
}
