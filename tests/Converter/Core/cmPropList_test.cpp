/*
 * Turns Qt properties into saved texts and reads them back. TSample offers one property for each
 * kind of value, TBlock is a nested group and TOwner holds such a group beside a null one. A
 * property list is built from a class first; saving walks it to write texts into an in-memory
 * store, and loading walks it to put them into another object. Which names take part depends on
 * the declaration order, name prefixes, the STORED flag and the "Secret" class info.
 */
#include "cmPropList.h"
#include <gtest/gtest.h>

namespace {

// The order of the Q_PROPERTY lines is the order expected in the list, so moving one changes a
// test. Hidden is not STORED, ReadOnly has no writer, CmdForm and wizardShowSomething are among
// the names the job rules drop, and Skipped is ignored on request.
class TSample : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("Secret", "Password")
public:
    enum TKind { skNone, skPDF, skHTML };
    // Registers the member names with the meta-object, without which an enumeration could not be
    // written as "skPDF".
    Q_ENUM(TKind)
    enum TOption { soFirst = 1, soSecond = 2, soThird = 4 };
    // The members are single bits, so a set is their sum: soSecond and soThird together are 6.
    Q_DECLARE_FLAGS(TOptions, TOption)
    Q_FLAG(TOptions)

    Q_PROPERTY(int Count MEMBER Count)
    Q_PROPERTY(bool Flag MEMBER Flag)
    Q_PROPERTY(TKind Kind MEMBER Kind)
    Q_PROPERTY(TOptions Options READ GetOptions WRITE SetOptions)
    Q_PROPERTY(double Ratio MEMBER Ratio)
    Q_PROPERTY(QChar Sep MEMBER Sep)
    Q_PROPERTY(QByteArray Ansi MEMBER Ansi)
    Q_PROPERTY(QString Text MEMBER Text)
    Q_PROPERTY(qint64 Big MEMBER Big)
    Q_PROPERTY(QString Password MEMBER Password)
    Q_PROPERTY(QString Hidden MEMBER Hidden STORED false)
    Q_PROPERTY(QString CmdForm MEMBER CmdForm)
    Q_PROPERTY(bool wizardShowSomething READ wizardShowSomething)
    Q_PROPERTY(int ReadOnly READ ReadOnlyValue)
    Q_PROPERTY(QString Skipped MEMBER Skipped)

public:
    bool wizardShowSomething() const { return true; }
    TOptions GetOptions() const { return Options; }
    void SetOptions(TOptions v) { Options = v; }
    int ReadOnlyValue() const { return 7; }

    int Count = 0;
    bool Flag = false;
    TKind Kind = skNone;
    TOptions Options;
    double Ratio = 0;
    // A default QChar is code 0, which is why the text of an unset separator is "0".
    QChar Sep;
    QByteArray Ansi;
    QString Text;
    qint64 Big = 0;
    QString Password;
    QString Hidden;
    QString CmdForm;
    QString Skipped;
};

// Lets two members joined by | give a TOptions; without it the result would be a plain int that
// does not convert to the set. It has to stand before the first such use.
Q_DECLARE_OPERATORS_FOR_FLAGS(TSample::TOptions)

class TBlock : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Folder MEMBER Folder)
    Q_PROPERTY(bool Delete MEMBER Delete)
    Q_PROPERTY(QString wizardName MEMBER WizardName)
public:
    QString Folder;
    bool Delete = false;
    QString WizardName;
};

// Block and Missing have no writer, so loading cannot swap the pointer; it fills the object that
// is already there.
class TOwner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(TBlock *Block READ GetBlock)
    Q_PROPERTY(TBlock *Missing READ GetMissing)
public:
    TBlock *GetBlock() const { return FBlock.get(); }
    // A null group, which saving has to pass over without making a key for it.
    TBlock *GetMissing() const { return nullptr; }
    QString Name;
    // The group has no QObject parent, so this pointer is its sole owner and GetBlock hands out a
    // pointer that its caller must not delete.
    std::unique_ptr<TBlock> FBlock = std::make_unique<TBlock>();
};

// The lookup is exact in case. An unknown name gives index -1 and with it an invalid property, so
// a misspelt name raises no error here.
QMetaProperty Prop(const QObject &o, const char *name)
{
    return o.metaObject()->property(o.metaObject()->indexOfProperty(name));
}

} // namespace

TEST(SavedProps, JobListFollowsDeclarationAndDropsMarkedNames)
{
    TSample s;
    // The names to ignore are closed by semicolons and match without regard to case: "skipped;"
    // drops Skipped.
    TPropListRef list = JobPropList(s, QStringLiteral("skipped;"));
    QList<QByteArray> expected{"Count", "Flag", "Kind", "Options", "Ratio", "Sep", "Ansi", "Text", "Big", "Password"};
    EXPECT_EQ(list->Names, expected);
    // One list per class, whatever a later object ignores.
    EXPECT_EQ(JobPropList(s, QString()), list);
    // The nested rules keep the names that the job rules drop.
    QList<QByteArray> nested = NestedPropList(TBlock::staticMetaObject)->Names;
    EXPECT_EQ(nested, (QList<QByteArray>{"Folder", "Delete", "wizardName"}));
}

TEST(SavedProps, TextFormsOfEveryKind)
{
    TSample s;
    // Each row holds the text of the untouched value, a change, and the text after it. A set is
    // written in declared order however it was joined, a character as its code (';' is 59), and an
    // empty byte array as "<#0>", while an empty QString stays empty. Big goes past 32 bits.
    struct Case
    {
        const char *name;
        QString empty;
        std::function<void(TSample &)> set;
        QString text;
    } cases[] = {
        {"Count", "0", [](TSample &x) { x.Count = -42; }, "-42"},
        {"Flag", "False", [](TSample &x) { x.Flag = true; }, "True"},
        {"Kind", "skNone", [](TSample &x) { x.Kind = TSample::skHTML; }, "skHTML"},
        {"Options", "<empty>", [](TSample &x) { x.Options = TSample::soThird | TSample::soFirst; }, "soFirst,soThird"},
        {"Ratio", "0", [](TSample &x) { x.Ratio = 0.1; }, "0.1"},
        {"Sep", "0", [](TSample &x) { x.Sep = u';'; }, "59"},
        {"Ansi", "<#0>", [](TSample &x) { x.Ansi = "abc"; }, "abc"},
        {"Text", "", [](TSample &x) { x.Text = QStringLiteral("Grüße"); }, QStringLiteral("Grüße")},
        {"Big", "0", [](TSample &x) { x.Big = 5000000000LL; }, "5000000000"},
    };
    for (const Case &c : cases) {
        TSample fresh;
        // Read before the change, so the row also fixes how a default value is written.
        EXPECT_EQ(PropertyToText(fresh, Prop(fresh, c.name)), c.empty) << c.name;
        c.set(fresh);
        const QString text = PropertyToText(fresh, Prop(fresh, c.name));
        EXPECT_EQ(text, c.text) << c.name;
        // Back from the text into a new object gives the same text again.
        TSample back;
        EXPECT_TRUE(PropertyFromText(back, Prop(back, c.name), text)) << c.name;
        EXPECT_EQ(PropertyToText(back, Prop(back, c.name)), text) << c.name;
    }
}

TEST(SavedProps, ReadingTexts)
{
    TSample s;
    s.Options = TSample::soSecond;
    EXPECT_TRUE(PropertyFromText(s, Prop(s, "Options"), QStringLiteral("<empty>")));
    EXPECT_EQ(s.Options, TSample::TOptions());
    // Brackets, blanks after the comma and another letter case are all accepted when a set is
    // read.
    EXPECT_TRUE(PropertyFromText(s, Prop(s, "Options"), QStringLiteral("[soSecond, sothird]")));
    EXPECT_EQ(s.Options, TSample::soSecond | TSample::soThird);
    // An unknown member leaves the whole set unchanged.
    EXPECT_FALSE(PropertyFromText(s, Prop(s, "Options"), QStringLiteral("soFirst,soNothing")));
    EXPECT_EQ(s.Options, TSample::soSecond | TSample::soThird);

    EXPECT_TRUE(PropertyFromText(s, Prop(s, "Kind"), QStringLiteral("skpdf")));
    EXPECT_EQ(s.Kind, TSample::skPDF);
    // Enumerations are read by name, without regard to case. A number is refused, even though 1 is
    // the value of skPDF.
    EXPECT_FALSE(PropertyFromText(s, Prop(s, "Kind"), QStringLiteral("1")));
    EXPECT_EQ(s.Kind, TSample::skPDF);

    for (const char *t : {"1", "TRUE", "true"}) {
        // Cleared on each pass; otherwise a true left over from the pass before would hide a text
        // that was not understood.
        s.Flag = false;
        EXPECT_TRUE(PropertyFromText(s, Prop(s, "Flag"), QString::fromLatin1(t)));
        EXPECT_TRUE(s.Flag) << t;
    }
    // A text that is no Boolean is refused and the property keeps its value.
    EXPECT_FALSE(PropertyFromText(s, Prop(s, "Flag"), QStringLiteral("yes")));
    EXPECT_TRUE(s.Flag);

    s.Count = 5;
    // "5x" is refused as a whole, not read up to the x. An empty text is accepted but changes
    // nothing, so Count is still 5 after both calls.
    EXPECT_FALSE(PropertyFromText(s, Prop(s, "Count"), QStringLiteral("5x")));
    EXPECT_TRUE(PropertyFromText(s, Prop(s, "Count"), QString()));
    EXPECT_EQ(s.Count, 5);

    // "<#0>" empties any string kind; a character that is no number is code 0.
    s.Ansi = "x";
    s.Text = QStringLiteral("y");
    EXPECT_TRUE(PropertyFromText(s, Prop(s, "Ansi"), QStringLiteral("<#0>")));
    EXPECT_TRUE(PropertyFromText(s, Prop(s, "Text"), QStringLiteral("<#0>")));
    EXPECT_TRUE(s.Ansi.isEmpty());
    EXPECT_TRUE(s.Text.isEmpty());
    s.Sep = u'x';
    EXPECT_TRUE(PropertyFromText(s, Prop(s, "Sep"), QStringLiteral("tab")));
    EXPECT_EQ(s.Sep, QChar(0));

    // A decimal comma from an older file reads as well.
    EXPECT_TRUE(PropertyFromText(s, Prop(s, "Ratio"), QStringLiteral("2,5")));
    EXPECT_DOUBLE_EQ(s.Ratio, 2.5);
}

TEST(SavedProps, SaveLeavesSecretsOutUnlessAsked)
{
    TSample s;
    s.Password = QStringLiteral("hunter2");
    s.Text = QStringLiteral("t");
    // The list is kept per class, so the first call decides what is ignored. The same text as in
    // the first test makes the result independent of the order in which the tests run.
    TPropListRef list = JobPropList(s, QStringLiteral("skipped;"));

    TMemPropertyStore store;
    // The last argument decides on secrets: false leaves Password out, and true, used for the copy
    // below, writes it.
    SavePropList(s, *list, store, false);
    EXPECT_FALSE(store.HasValue(QStringLiteral("Password")));
    EXPECT_FALSE(store.HasValue(QStringLiteral("Hidden")));
    EXPECT_FALSE(store.HasValue(QStringLiteral("wizardShowSomething")));
    EXPECT_FALSE(store.HasValue(QStringLiteral("objectName")));
    // The store finds a value without regard to case, since it was written under "Text".
    EXPECT_EQ(store.ReadValue(QStringLiteral("text")), QStringLiteral("t"));

    TMemPropertyStore copy;
    SavePropList(s, *list, copy, true);
    TSample back;
    LoadPropList(back, *list, copy);
    EXPECT_EQ(back.Password, QStringLiteral("hunter2"));
    // The answer comes from the class alone, by its "Secret" class info; no object is needed and
    // the case of the name does not matter.
    EXPECT_TRUE(IsSecretProperty(TSample::staticMetaObject, "password"));
    EXPECT_FALSE(IsSecretProperty(TSample::staticMetaObject, "Text"));
}

TEST(SavedProps, NestedObjectsUnderTheirOwnKey)
{
    TOwner o;
    o.Name = QStringLiteral("n");
    o.FBlock->Folder = QStringLiteral("/out");
    o.FBlock->Delete = true;
    TMemPropertyStore store;
    SaveNestedObject(o, store, false);
    // With false the key must exist already and is not created, so this proves that saving made
    // it. LeaveKey has to follow before a name on the outer level is looked up again.
    ASSERT_TRUE(store.EnterKey(QStringLiteral("block"), false));
    EXPECT_EQ(store.ReadValue(QStringLiteral("Folder")), QStringLiteral("/out"));
    EXPECT_EQ(store.ReadValue(QStringLiteral("Delete")), QStringLiteral("True"));
    store.LeaveKey();
    EXPECT_FALSE(store.EnterKey(QStringLiteral("Missing"), false));

    TOwner back;
    // The group of the new object exists before loading and is filled in place.
    LoadNestedObject(back, store);
    EXPECT_EQ(back.Name, QStringLiteral("n"));
    EXPECT_EQ(back.FBlock->Folder, QStringLiteral("/out"));
    EXPECT_TRUE(back.FBlock->Delete);

    // Without the sub-key the nested object keeps what it has.
    TMemPropertyStore flat;
    flat.WriteValue(QStringLiteral("Name"), QStringLiteral("m"));
    TOwner kept;
    kept.FBlock->Folder = QStringLiteral("keep");
    LoadNestedObject(kept, flat);
    EXPECT_EQ(kept.Name, QStringLiteral("m"));
    EXPECT_EQ(kept.FBlock->Folder, QStringLiteral("keep"));
}

TEST(SavedProps, AssignByNamesCopiesCommonNamesOnly)
{
    TBlock target;
    target.Folder = QStringLiteral("old");
    target.Delete = true;
    TSample source; // shares no name with TBlock
    // Both values were set away from their defaults first, so a stray copy from the unrelated
    // class would show.
    AssignByNames(source, target);
    EXPECT_EQ(target.Folder, QStringLiteral("old"));
    EXPECT_TRUE(target.Delete);

    TBlock other;
    other.Folder = QStringLiteral("new");
    other.Delete = false;
    // With the same class on both sides each value is copied, also a false over a true.
    AssignByNames(other, target);
    EXPECT_EQ(target.Folder, QStringLiteral("new"));
    EXPECT_FALSE(target.Delete);
}

#include "cmPropList_test.moc"
