/*
 * Tests how a wizard page ties its controls to an options object, which value property a control
 * class offers, which picture a page shows and when its video button appears. LoadBindings copies
 * option values into the controls named in the page's binding strings, and SaveBindings copies
 * them back. A page gets its definition through SetWizardNode before Prepare is called. The video
 * test works through global settings and hooks, which it has to reset at its end.
 */
#include "wizards/cmWizardFrame.h"

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "WizardTestSupport.h"
#include "dmProject.h"
#include "xXML.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Options with a character and a set besides the enumeration, text and
// Boolean of the shared test options.
class TBindingProperties : public TWizardTestProperties
{
    Q_OBJECT
public:
    // Each part is one bit, and the bound check boxes follow the same order: the first stands for
    // 0x1, the second for 0x2, the third for 0x4.
    enum TPart { bpHeader = 0x1, bpBody = 0x2, bpFooter = 0x4 };
    Q_DECLARE_FLAGS(TParts, TPart)
    Q_FLAG(TParts)

private:
    // Bindings refer to these property names. The private section does not hide them, since access
    // through the meta-object ignores C++ access rules.
    Q_PROPERTY(QChar Separator READ Separator WRITE SetSeparator)
    Q_PROPERTY(TParts Parts READ Parts WRITE SetParts)

public:
    QChar Separator() const { return FSeparator; }
    void SetSeparator(QChar Value) { FSeparator = Value; }
    TParts Parts() const { return FParts; }
    void SetParts(TParts Value) { FParts = Value; }

private:
    QChar FSeparator = u';';
    TParts FParts = bpBody;
};

// A page of plain controls bound by name.
class TBoundPage : public TCommonWizardFrame
{
public:
    TBoundPage()
    {
        auto *layout = new QVBoxLayout(Body());
        // The object name is the key by which a binding finds its control. The layout makes Body()
        // the parent, which then owns the widget.
        auto add = [&](QWidget *w, const char *name) {
            w->setObjectName(QString::fromLatin1(name));
            layout->addWidget(w);
        };
        add(new QLineEdit, "edTitle");
        add(new QLineEdit, "edSeparator");
        add(new QCheckBox(QStringLiteral("Keep folder structure")), "cbKeep");
        for (const char *name : {"rbPDF", "rbTIFF", "rbCopy"})
            add(new QRadioButton(QString::fromLatin1(name + 2)), name);
        for (const char *name : {"cbHeader", "cbBody", "cbFooter"})
            add(new QCheckBox(QString::fromLatin1(name + 2)), name);
        add(new QComboBox, "cbMode");
        // The order of the items matters: index 1 and index 2 are compared with cfmOverwrite and
        // cfmRename in the binding test.
        qobject_cast<QComboBox *>(Body()->findChild<QWidget *>(QStringLiteral("cbMode")))
            ->addItems({QStringLiteral("ask"), QStringLiteral("overwrite"), QStringLiteral("rename")});
        add(new QPushButton(QStringLiteral("Press")), "bnPress");
        // Several controls after the equals sign are paired with values by position: rbTIFF,
        // second in its list, goes with wtcTIFF, and the third box with the third bit. cbMissing
        // and NoSuchProperty have no counterpart, and loading and saving must still work with them
        // in the list.
        Controls << QStringLiteral("Title=edTitle") << QStringLiteral("Separator=edSeparator")
                 << QStringLiteral("KeepFolderStructure=cbKeep")
                 << QStringLiteral("ConvertType=rbPDF,rbTIFF,rbCopy")
                 << QStringLiteral("Parts=cbHeader,cbBody,cbFooter,cbMissing")
                 << QStringLiteral("CheckFileMode=cbMode") << QStringLiteral("NoSuchProperty=edTitle");
    }
    template <class T>
    T *Control(const char *Name) const
    {
        return findChild<T *>(QString::fromLatin1(Name));
    }
};

QImage PictureOf(TCommonWizardFrame &Page)
{
    // A new QImage has undefined pixels. Clearing them makes two pictures comparable even where
    // the icon paints nothing.
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    Page.Picture()->Icon().paint(&p, image.rect());
    return image;
}

} // namespace

TEST(PropertyManager, ValuePropertiesByClassAndKind)
{
    TPropertyManager manager;
    EXPECT_EQ(manager.GetDefProp(QStringLiteral("QCheckBox"), tkInteger), QStringLiteral("checked"));
    EXPECT_EQ(manager.GetDefProp(QStringLiteral("qcheckbox"), tkString), QStringLiteral("checked"));
    EXPECT_EQ(manager.GetDefProp(QStringLiteral("QComboBox"), tkInteger), QStringLiteral("currentIndex"));
    EXPECT_EQ(manager.GetDefProp(QStringLiteral("QComboBox"), tkString), QStringLiteral("currentText"));
    EXPECT_EQ(manager.GetDefProp(QStringLiteral("QLabel"), tkUnknown), QString());
    // Without an entry of the kind (or of any kind) the class's first entry.
    manager.RegisterProperty(QStringLiteral("QSlider"), QStringLiteral("value"), tkInteger);
    // The pair exists in other letters, so nothing may be added; otherwise the tkString lookup
    // below would return "VALUE".
    manager.RegisterProperty(QStringLiteral("qslider"), QStringLiteral("VALUE"), tkString); // listed already
    EXPECT_EQ(manager.GetDefProp(QStringLiteral("QSlider"), tkString), QStringLiteral("value"));
    // A control of a derived class takes its ancestor's entry.
    QRadioButton radio;
    EXPECT_EQ(manager.DefProp(&radio, tkInteger), QStringLiteral("checked"));
    QPushButton button;
    EXPECT_EQ(manager.DefProp(&button, tkUnknown), QString());
}

TEST(CommonWizardFrame, BindingsLoadAndSaveEveryKind)
{
    TBindingProperties props;
    props.SetTitle(QStringLiteral("Quarterly"));
    props.SetKeepFolderStructure(false);
    props.SetConvertType(TWizardTestProperties::wtcTIFF);
    // Header and footer make 0x1 | 0x4 = 0x5, so after loading the first and third boxes must be
    // ticked and the second clear.
    props.SetParts(TBindingProperties::TParts(TBindingProperties::bpHeader) | TBindingProperties::bpFooter);
    props.SetCheckFileMode(cfmRename);
    TBoundPage page;
    // Leaves the combo box out of the first round, so that CheckFileMode still holds cfmRename
    // when it is bound alone further down.
    page.Controls.removeAll(QStringLiteral("CheckFileMode=cbMode"));
    page.LoadBindings(&props);
    EXPECT_EQ(page.Control<QLineEdit>("edTitle")->text(), QStringLiteral("Quarterly"));
    EXPECT_EQ(page.Control<QLineEdit>("edSeparator")->text(), QStringLiteral(";"));
    EXPECT_FALSE(page.Control<QCheckBox>("cbKeep")->isChecked());
    EXPECT_FALSE(page.Control<QRadioButton>("rbPDF")->isChecked());
    EXPECT_TRUE(page.Control<QRadioButton>("rbTIFF")->isChecked());
    EXPECT_TRUE(page.Control<QCheckBox>("cbHeader")->isChecked());
    EXPECT_FALSE(page.Control<QCheckBox>("cbBody")->isChecked());
    EXPECT_TRUE(page.Control<QCheckBox>("cbFooter")->isChecked());
    Snapshot(&page);

    page.Control<QLineEdit>("edTitle")->setText(QStringLiteral("Yearly"));
    page.Control<QLineEdit>("edSeparator")->setText(QString());
    page.Control<QCheckBox>("cbKeep")->setChecked(true);
    // Radio buttons under one parent exclude each other, so this also switches rbTIFF off and
    // SaveBindings finds a single button on.
    page.Control<QRadioButton>("rbCopy")->setChecked(true);
    page.Control<QCheckBox>("cbHeader")->setChecked(false);
    page.Control<QCheckBox>("cbBody")->setChecked(true);
    page.SaveBindings(&props);
    EXPECT_EQ(props.Title(), QStringLiteral("Yearly"));
    EXPECT_EQ(props.Separator(), QChar(0));
    EXPECT_TRUE(props.KeepFolderStructure());
    EXPECT_EQ(props.ConvertType(), TWizardTestProperties::wtcCopy);
    // Header was cleared and body ticked, while footer is still on from the load: 0x2 | 0x4 = 0x6.
    EXPECT_EQ(props.Parts(), TBindingProperties::TParts(TBindingProperties::bpBody) | TBindingProperties::bpFooter);

    // An enumeration bound to one control goes by its ordinal.
    page.Controls = QStringList{QStringLiteral("CheckFileMode=cbMode")};
    page.LoadBindings(&props);
    EXPECT_EQ(page.Control<QComboBox>("cbMode")->currentIndex(), 2);
    page.Control<QComboBox>("cbMode")->setCurrentIndex(1);
    page.SaveBindings(&props);
    EXPECT_EQ(props.CheckFileMode(), cfmOverwrite);

    // A control class without a value property cannot be bound.
    page.Controls = QStringList{QStringLiteral("Title=bnPress")};
    try {
        page.LoadBindings(&props);
        // Reached only when LoadBindings does not throw; without it a missing exception would go
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Default property for class QPushButton not defined"));
    }
}

TEST(CommonWizardFrame, PictureFromTheImageOrTheClass)
{
    // Three pages: a class without a picture of its own, a class with one, and the first class
    // again with an image name, which must win over the class. That name is in lower case, so the
    // lookup must ignore case.
    TxmlNode definition(QStringLiteral("wizard"));
    TxmlNode *plain = definition.Add(QStringLiteral("page"));
    plain->SetValues(QStringLiteral("class"), QStringLiteral("NoPictureOfItsOwn"));
    TxmlNode *folder = definition.Add(QStringLiteral("page"));
    folder->SetValues(QStringLiteral("class"), QStringLiteral("SelectFolder"));
    TxmlNode *named = definition.Add(QStringLiteral("page"));
    named->SetValues(QStringLiteral("class"), QStringLiteral("NoPictureOfItsOwn"));
    named->SetValues(QStringLiteral("image"), QStringLiteral("selectfolder"));

    QList<QImage> pictures;
    for (TxmlNode *node : {plain, folder, named}) {
        TTestWizardPage page;
        page.SetWizardNode(node);
        page.Prepare();
        EXPECT_FALSE(page.VideoButton()->isVisibleTo(&page));
        pictures << PictureOf(page);
    }
    EXPECT_EQ(pictures[1], pictures[2]);
    // Rules out that the pages all show the same picture, which would satisfy the line above as
    // well.
    EXPECT_NE(pictures[0], pictures[1]);
    TTestWizardPage page;
    page.SetWizardNode(named);
    EXPECT_EQ(page.FrameClass(), QStringLiteral("NoPictureOfItsOwn"));
    EXPECT_EQ(page.ImageName(), QStringLiteral("selectfolder"));
    EXPECT_EQ(page.Index(), -1); // outside a wizard
}

TEST(CommonWizardFrame, VideoButtonWhenTheSchemeHasATrack)
{
    TGuiTestServices services;
    RegisterProjectData();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    XMLFolderOverride = dir.path();
    ProductName = SchemeName = QStringLiteral("Quillmont");
    auto savedHook = SchemeCheckHook;
    // Takes the installed check out of the way, as the scheme written below holds nothing but a
    // video track.
    SchemeCheckHook = [](TxmlNode *) {};
    ASSERT_FALSE(WriteTestFile(dir.filePath(QStringLiteral("Quillmont.xml")),
                               "<video><track src=\"wizard.SelectFolder\"/></video>")
                     .isEmpty());
    QString played;
    // The global hook keeps a reference to the local variable, so it must be cleared before the
    // test returns.
    VideoHook = [&](const QString &Topic) { played = Topic; };
    {
        // The inner block destroys the page and the project while the overrides and hooks are
        // still in place.
        auto project = TProjectData::Create<TProjectData>();
        TxmlNode definition(QStringLiteral("wizard"));
        TxmlNode *node = definition.Add(QStringLiteral("page"));
        // The track in the scheme is named "wizard." plus this class, and that match makes the
        // button appear.
        node->SetValues(QStringLiteral("class"), QStringLiteral("SelectFolder"));
        TTestWizardPage page;
        page.SetWizardNode(node);
        page.Prepare();
        ASSERT_TRUE(page.VideoButton()->isVisibleTo(&page));
        Snapshot(&page);
        page.VideoButton()->click();
        EXPECT_EQ(played, QStringLiteral("wizard.SelectFolder"));
    }
    VideoHook = {};
    SchemeCheckHook = savedHook;
    XMLFolderOverride.clear();
    SchemeName.clear();
    // The temporary folder removes only itself; this folder lies outside it and needs its own
    // removal.
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Halvenport"))
        .removeRecursively();
}

#include "cmWizardFrame_test.moc"
