/*
 * Runs command lines against a QObject and checks what ends up in its properties. Each key is
 * bound to a property name, or to a dotted path through a child object, and the text given for it
 * is converted to the type of that property. Every test builds its own TKeysFixture, so no values
 * or deleted keys carry over from one test to the next.
 */
#include "CmdKeys.h"
#include "CmdParser.h"
#include "TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Offers properties of different types for the keys to write. As its Q_OBJECT macro stands in a
// source file, the moc output has to be included at the end of this one, or the meta-object would
// be undefined at link time.
class TKeyTarget : public QObject
{
    Q_OBJECT
public:
    enum TLevel { lvLow, lvMid, lvHigh };
    Q_ENUM(TLevel)
    enum TFlag { fA = 1, fB = 2, fC = 4 };
    // Registering the flags lets a value be written as a list of names, such as fA and fC.
    Q_DECLARE_FLAGS(TFlags, TFlag)
    Q_FLAG(TFlags)
    enum TOnOff { ooOff, ooOn };
    Q_ENUM(TOnOff)

private:
    // The private section does not hide these: properties are reached through the meta-object, and
    // MEMBER makes moc generate the access to the field.
    Q_PROPERTY(bool Recurse MEMBER FRecurse)
    Q_PROPERTY(int Limit MEMBER FLimit)
    Q_PROPERTY(double Zoom MEMBER FZoom)
    Q_PROPERTY(QString Name MEMBER FName)
    Q_PROPERTY(TLevel Level MEMBER FLevel)
    Q_PROPERTY(TOnOff Mode MEMBER FMode)
    Q_PROPERTY(TFlags Flags READ Flags WRITE SetFlags)
    Q_PROPERTY(bool NoGUI MEMBER FNoGUI)
    Q_PROPERTY(QObject *Sub READ Sub)

public:
    QObject *Sub() { return FSub; }
    TFlags Flags() const { return FFlags; }
    void SetFlags(TFlags v) { FFlags = v; }
    // Starts as true so that switching the key off leaves a visible change.
    bool FRecurse = true;
    int FLimit = 0;
    double FZoom = 1;
    QString FName;
    TLevel FLevel = lvLow;
    TOnOff FMode = ooOff;
    TFlags FFlags;
    bool FNoGUI = false;
    // Not owned; the fixture points it at its own Sub object.
    QObject *FSub = nullptr;
};

class TKeyTargetSub : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Text MEMBER FText)
public:
    QString FText;
};

struct TKeysFixture
{
    TKeyTarget Target;
    TKeyTargetSub Sub;
    // Declared after the objects it writes to, so it is destroyed before them.
    TCommandKeys Keys{&Target};
    TKeysFixture()
    {
        Target.FSub = &Sub;
        Keys.Add(QStringLiteral("Recurse"), QStringLiteral("-r"), QStringLiteral("Include subfolders"), QStringLiteral("Source"));
        Keys.Add(QStringLiteral("Limit"), QStringLiteral("limit"), QStringLiteral("Limit"), QStringLiteral("Source"));
        Keys.Add(QStringLiteral("Zoom"), QStringLiteral("zoom"), QStringLiteral("Zoom"));
        Keys.Add(QStringLiteral("Name"), QStringLiteral("name"), QStringLiteral("Name"));
        // Only 0 and 2 get names here, which leaves lvMid, value 1, unknown to the format.
        auto level = std::make_unique<TPropertyFormat>();
        level->Add(0, QStringLiteral("low"), QStringLiteral("l"), QString());
        level->Add(2, QStringLiteral("high"), QStringLiteral("h"), QString());
        Keys.Add(QStringLiteral("Level"), QStringLiteral("level"), QStringLiteral("Level"), QString(), std::move(level));
        Keys.Add(QStringLiteral("Mode"), QStringLiteral("-mode"), QStringLiteral("Mode"));
        Keys.Add(QStringLiteral("Flags"), QStringLiteral("flags"), QStringLiteral("Flags"));
        Keys.Add(QStringLiteral("Sub.Text"), QStringLiteral("text"), QStringLiteral("Text"));
        Keys.Add(QStringLiteral("Handled"), QStringLiteral("handled"), QStringLiteral("Not a property"));
    }
};

TEST(CommandKeys, LinesSetTheBoundProperties)
{
    // In German the point groups thousands and the comma starts the fraction, so 1.234,5 has to be
    // read as 1234.5.
    TLocaleGuard locale(QLocale(QLocale::German, QLocale::Germany));
    TKeysFixture f;
    // Covers the odd spellings: -5 is a value despite its dash, name works without one, H finds
    // the short name h and so 2, and -mode with no value turns on. The unknown fZ is passed over,
    // leaving 1 | 4 = 5. The key handled has no property and still must not raise.
    EXPECT_TRUE(f.Keys.ProcessCommandLine(QStringLiteral(
        "prog -r:off -limit -5 -zoom 1.234,5 name \"A b\" -level H -mode -flags \"[fA, fC, fZ]\" -text x -handled y")));
    // The fixture adds no key for this property, yet its name in capitals sets it, and an empty
    // value means true.
    f.Keys.SetKeyValue(QStringLiteral("-NOGUI"), QString());
    EXPECT_FALSE(f.Target.FRecurse);
    EXPECT_EQ(f.Target.FLimit, -5);
    EXPECT_DOUBLE_EQ(f.Target.FZoom, 1234.5);
    EXPECT_EQ(f.Target.FName, QStringLiteral("A b"));
    EXPECT_EQ(f.Target.FLevel, TKeyTarget::lvHigh);
    EXPECT_EQ(f.Target.FMode, TKeyTarget::ooOn);
    EXPECT_EQ(f.Target.FFlags, TKeyTarget::TFlags(TKeyTarget::fA | TKeyTarget::fC));
    EXPECT_EQ(f.Sub.FText, QStringLiteral("x"));
    EXPECT_TRUE(f.Target.FNoGUI);
    EXPECT_TRUE(f.Keys.KeyExists(QStringLiteral("-r:off")));
    // Still under the German locale: a point with one digit after it is no thousands group, so 2.5
    // has to stay two and a half.
    EXPECT_TRUE(f.Keys.ProcessCommandLine(QStringLiteral("prog -r -zoom 2.5")));
    EXPECT_TRUE(f.Target.FRecurse);
    EXPECT_DOUBLE_EQ(f.Target.FZoom, 2.5);
}

TEST(CommandKeys, RejectedValuesAndNamesRaise)
{
    TKeysFixture f;
    struct TCase
    {
        const char *Cmd;
        const char *Message;
    } cases[] = {
        {"prog -limit many", "invalid value \"many\" for key limit"},
        {"prog -limit 99999999999", "invalid value \"99999999999\" for key limit"},
        {"prog -zoom wide", "invalid value \"wide\" for key zoom"},
        {"prog -level 7", "invalid value \"7\" for key level"},
    };
    // The number 99999999999 lies beyond the int limit of 2147483647 and must be refused, not
    // wrapped. The message names the key without its dash.
    for (const TCase &c : cases) {
        try {
            f.Keys.ProcessCommandLine(QString::fromUtf8(c.Cmd));
            ADD_FAILURE() << c.Cmd;
        } catch (const EInvalidCommandKeyValue &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        }
    }
    EXPECT_THROW(f.Keys.SetKeyValue(QStringLiteral("nokey"), QStringLiteral("1")), EInvalidCommandKey);
    // Lines before the failing one stay applied.
    EXPECT_THROW(f.Keys.ProcessCommandLine(QStringLiteral("prog -limit 3 -zoom x")), EInvalidCommandKeyValue);
    EXPECT_EQ(f.Target.FLimit, 3);
}

TEST(CommandKeys, FormatsCategoriesAndValues)
{
    TKeysFixture f;
    const TCommandRecord *level = f.Keys.FindCommand(QStringLiteral("LEVEL"));
    ASSERT_NE(level, nullptr);
    // A known name gives its number, in whatever case; text the format does not know comes back
    // unchanged.
    EXPECT_EQ(level->Format->Convert(QStringLiteral("HIGH")).toInt(), 2);
    EXPECT_EQ(level->Format->Convert(QStringLiteral("mid")).toString(), QStringLiteral("mid"));
    EXPECT_EQ(level->Format->GetName(2, true), QStringLiteral("high"));
    EXPECT_EQ(level->Format->GetName(2, false), QStringLiteral("h"));
    EXPECT_TRUE(level->Format->GetName(1, true).isEmpty());
    level->Format->Remove(0);
    EXPECT_FALSE(level->Format->CanConvert(QStringLiteral("low")));

    f.Keys.Category(QStringLiteral("Source"))->SetIndex(5);
    f.Keys.SortCategories();
    EXPECT_EQ(f.Keys.Categories(0)->Name(), QStringLiteral("Source"));
    EXPECT_EQ(f.Keys.Categories(0)->Count(), 2);
    // Deleting has to take the key out of both its category and the lookup by name.
    f.Keys.DeleteCommand(f.Keys.FindCommand(QStringLiteral("limit")));
    EXPECT_EQ(f.Keys.Categories(0)->Count(), 1);
    EXPECT_EQ(f.Keys.FindCommand(QStringLiteral("limit")), nullptr);

    // Read from the left: backslash and n become a line break, a doubled backslash becomes a
    // single one whose following n stays a letter, and a backslash before x is kept.
    EXPECT_EQ(TCommandKeys::ExpandValue(QStringLiteral("a\\nb\\\\n\\x")), QStringLiteral("a\nb\\n\\x"));
    EXPECT_TRUE(f.Keys.IsHelpCanOff(f.Keys.FindCommand(QStringLiteral("-r"))));
    EXPECT_FALSE(f.Keys.IsHelpCanOff(f.Keys.FindCommand(QStringLiteral("name"))));
    // A three-segment path yields the object its first two name.
    EXPECT_EQ(f.Keys.GetPathObject(QStringLiteral("Sub.Text")), &f.Sub);
    // A path whose first step is not found falls back to the root object instead of giving null.
    EXPECT_EQ(f.Keys.GetPathObject(QStringLiteral("Nothing.Text")), &f.Target);
}

} // namespace

#include "CmdKeys_test.moc"
