/*
 * Checks THash through its public calls: insertion order, lookup, index errors, key folding and
 * ownership. Tables are filled with Add or Put, then read back by key or by index. Ownership is
 * measured through Counted, whose destructor raises an int held by the test, and through use_count
 * for shared pointers. Tests share no state, but the death counts inside a test are cumulative, so
 * an added step shifts the numbers after it.
 */
#include "GenericHash.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Counts its own destruction, to see who frees stored objects.
struct Counted
{
    // The counter is borrowed and must outlive the object, so a test declares it before the table
    // or smart pointer that holds a Counted.
    explicit Counted(int *deaths) : Deaths(deaths) {}
    ~Counted() { ++*Deaths; }
    int *Deaths;
};

enum class Colour { Red, Green, Blue };

struct IThing
{
    virtual ~IThing() = default;
};
struct Thing : IThing
{
};

// Walks the indexes from 0 to Count() - 1, so one comparison shows both the order of the keys and
// that no gap is left between them.
template <class K, class V> std::vector<K> KeysOf(const THash<K, V> &h)
{
    std::vector<K> keys;
    for (int i = 0; i < h.Count(); ++i)
        keys.push_back(h.Keys(i));
    return keys;
}
} // namespace

// Unsupported key or value kinds are refused when the table type is formed.
static_assert(THashKey<int> && THashKey<quintptr> && THashKey<Colour> && THashKey<Counted *>);
static_assert(THashKey<QString> && THashKey<QByteArray>);
static_assert(!THashKey<double> && !THashKey<std::string> && !THashKey<std::shared_ptr<IThing>>);
static_assert(THashValue<std::function<void(int)>> && THashValue<std::shared_ptr<IThing>>);
static_assert(THashValue<QString> && THashValue<Colour> && THashValue<Counted *>);
// A unique_ptr cannot be the stored type, although Add accepts one as an argument for a table of
// raw pointers.
static_assert(!THashValue<double> && !THashValue<std::vector<int>> && !THashValue<std::unique_ptr<IThing>>);

TEST(THash, KeepsInsertionOrderAndCompactsOnRemove)
{
    THash<int, QString> h;
    for (int k = 1; k <= 5; ++k)
        EXPECT_TRUE(h.Add(k * 10, QString::number(k)));
    // Add refuses a present key and leaves the old value, while Put further down replaces it.
    EXPECT_FALSE(h.Add(30, QStringLiteral("again")));
    EXPECT_EQ(h.Get(30), QStringLiteral("3"));

    EXPECT_TRUE(h.Remove(20));
    EXPECT_FALSE(h.Remove(20));
    EXPECT_TRUE(h.Remove(40));
    // Removing 20 moves 50 from index 4 to 3, and removing 40 moves it on to 2; 30 ends at index
    // 1.
    EXPECT_EQ(KeysOf(h), (std::vector<int>{10, 30, 50}));
    // The index over the keys follows the compaction.
    EXPECT_EQ(h.IndexOf(50), 2);
    EXPECT_EQ(h.Get(50), QStringLiteral("5"));
    EXPECT_EQ(h.Values(1), QStringLiteral("3"));
    EXPECT_FALSE(h.IsDeleted(0));

    // Put on a present key keeps its place, so 10 stays at index 0, while the absent 60 is
    // appended.
    h.Put(10, QStringLiteral("ten"));
    h.Put(60, QStringLiteral("six"));
    EXPECT_EQ(KeysOf(h), (std::vector<int>{10, 30, 50, 60}));
    EXPECT_EQ(h.Get(10), QStringLiteral("ten"));

    h.Clear();
    EXPECT_EQ(h.Count(), 0);
    EXPECT_FALSE(h.Exists(10));
    // This succeeds only if Clear also emptied the key lookup; a leftover entry for 10 would make
    // Add refuse it.
    EXPECT_TRUE(h.Add(10, QStringLiteral("new")));
}

TEST(THash, AbsentKeysYieldEmptyValues)
{
    THash<QString, const QMetaObject *> classes;
    EXPECT_EQ(classes.Get(QStringLiteral("none")), nullptr);

    THash<int, QString> names;
    // The stale text shows that a failed Get overwrites the caller's variable instead of leaving
    // it alone.
    QString value = QStringLiteral("stale");
    EXPECT_FALSE(names.Get(7, value));
    EXPECT_TRUE(value.isEmpty());
    names.Add(7, QStringLiteral("seven"));
    EXPECT_TRUE(names.Get(7, value));
    EXPECT_EQ(value, QStringLiteral("seven"));

    THash<Colour, int> colours;
    colours.Add(Colour::Green, 2);
    EXPECT_EQ(colours.Get(Colour::Green), 2);
    // A stored 0 would look the same as this result, so callers who must tell them apart need
    // Exists or the Get that returns bool.
    EXPECT_EQ(colours.Get(Colour::Blue), 0);
}

TEST(THash, IndexOutsideTheTableIsAListError)
{
    // With one entry the only valid index is 0, so 1 (equal to Count) and -1 test both edges.
    THash<int, int> h;
    h.Add(1, 1);
    EXPECT_THROW(h.GetKey(1), EListError);
    EXPECT_THROW(h.GetValue(-1), EListError);
    EXPECT_THROW(h.RemoveAt(1), EListError);
    EXPECT_EQ(h.Count(), 1);
}

TEST(THash, StringKeysFoldUnicodeCase)
{
    THash<QString, int> h;
    h.Add(QStringLiteral("Abc"), 1);
    h.Add(QString::fromUtf8("ÄÖÜ"), 2);
    h.Add(QString::fromUtf8("ΟΔΟΣ"), 3);
    h.Add(QString::fromUtf8("straße"), 4);
    // This letter takes two UTF-16 units in a QString, so folding unit by unit would not match it
    // with its small form.
    h.Add(QString::fromUtf8("\U00010400"), 5); // Deseret capital long I

    // The stored values start at 1, so a 0 from Get below can only mean that the key was not
    // found.
    EXPECT_EQ(h.Get(QStringLiteral("aBC")), 1);
    EXPECT_EQ(h.GetKey(0), QStringLiteral("Abc")); // stored as first added
    EXPECT_EQ(h.Get(QString::fromUtf8("äöü")), 2);
    // Final sigma and sigma fold alike.
    EXPECT_EQ(h.Get(QString::fromUtf8("οδος")), 3);
    EXPECT_EQ(h.Get(QString::fromUtf8("οδοσ")), 3);
    // Simple folding keeps sharp s apart from "ss".
    EXPECT_EQ(h.Get(QString::fromUtf8("STRASSE")), 0);
    EXPECT_EQ(h.Get(QString::fromUtf8("STRAßE")), 4);
    EXPECT_EQ(h.Get(QString::fromUtf8("\U00010428")), 5);
    EXPECT_FALSE(h.Add(QStringLiteral("ABC"), 9));
    EXPECT_EQ(h.Count(), 5);
}

TEST(THash, AnsiKeysFoldCodePageLetters)
{
    // No single offset folds these bytes: e acute differs from its capital by 0x20, s caron by
    // 0x10 and y diaeresis by 0x60. The division and multiplication signs, and the two brackets,
    // are also 0x20 apart yet must stay distinct.
    struct Case
    {
        const char *added;
        const char *looked;
        bool same;
    } cases[] = {
        {"Key", "kEY", true},
        {"\xE9t\xE9", "\xC9T\xC9", true}, // e acute
        {"\x9A", "\x8A", true},           // s caron
        {"\x9C", "\x8C", true},           // oe ligature
        {"\x9E", "\x8E", true},           // z caron
        {"\xFF", "\x9F", true},           // y diaeresis
        {"\xF7", "\xD7", false},          // division and multiplication signs
        {"\xDF", "SS", false},            // sharp s has no upper case here
        {"\xB5", "\xCC", false},          // micro sign stays
        {"[", "{", false},
    };
    for (const Case &c : cases) {
        // A new table for each row keeps the row's key at index 0 and stops earlier rows from
        // matching.
        THash<QByteArray, int> h;
        h.Add(QByteArray(c.added), 1);
        EXPECT_EQ(h.Exists(QByteArray(c.looked)), c.same) << c.added << " / " << c.looked;
        EXPECT_EQ(h.GetKey(0), QByteArray(c.added));
    }
}

TEST(THash, PointerKeysCompareByAddress)
{
    int a = 0, b = 0;
    THash<int *, QString> h;
    h.Add(&a, QStringLiteral("a"));
    h.Add(&b, QStringLiteral("b"));
    EXPECT_EQ(h.Get(&b), QStringLiteral("b"));
    EXPECT_EQ(h.Get(nullptr), QString());

    THash<quintptr, int> wide;
    // Sets the top bit, bit 63 where quintptr has 64 bits. The two keys then differ in that bit
    // alone, so a table that cut keys to their lower half would take the second for a duplicate.
    const quintptr high = quintptr(1) << (sizeof(quintptr) * 8 - 1);
    wide.Add(high | 1, 1);
    wide.Add(1, 2);
    EXPECT_EQ(wide.Get(high | 1), 1);
    EXPECT_EQ(wide.Get(1), 2);
}

TEST(THash, OwningTableFreesItsObjects)
{
    // Six Counted objects are made in this test, so a final count of 6 means each was freed once.
    int deaths = 0;
    {
        THash<QString, Counted *> h(true);
        EXPECT_TRUE(h.Add(QStringLiteral("a"), new Counted(&deaths)));
        EXPECT_TRUE(h.Add(QStringLiteral("b"), new Counted(&deaths)));
        EXPECT_TRUE(h.Add(QStringLiteral("c"), new Counted(&deaths)));

        // A present key leaves the object with the caller.
        auto spare = std::make_unique<Counted>(&deaths);
        // String keys ignore case, so "A" is already present; the move only offers the pointer,
        // and a refused Add leaves it filled.
        EXPECT_FALSE(h.Add(QStringLiteral("A"), std::move(spare)));
        ASSERT_NE(spare, nullptr);
        spare.reset();
        EXPECT_EQ(deaths, 1);

        h.Remove(QStringLiteral("B"));
        EXPECT_EQ(deaths, 2);

        Counted *same = h.Get(QStringLiteral("a"));
        // The table has to compare the pointers before freeing the old value, or it would keep an
        // object it had just deleted.
        h.Put(QStringLiteral("a"), same); // storing the same object frees nothing
        EXPECT_EQ(deaths, 2);
        h.Put(QStringLiteral("a"), new Counted(&deaths));
        EXPECT_EQ(deaths, 3);

        auto moved = std::make_unique<Counted>(&deaths);
        EXPECT_TRUE(h.Add(QStringLiteral("d"), std::move(moved)));
        EXPECT_EQ(moved, nullptr);
        EXPECT_EQ(h.Count(), 3);
    }
    EXPECT_EQ(deaths, 6); // a, c and d went with the table
}

TEST(THash, BorrowingTableFreesNothingButDestroyObjects)
{
    int deaths = 0;
    // Lives on the stack, so a delete by any table here would be an error in itself and not just a
    // wrong count.
    Counted kept(&deaths);
    {
        THash<int, Counted *> h;
        h.Add(1, &kept);
        h.Remove(1);
        h.Add(2, &kept);
        h.Clear();
        h.Add(3, &kept);
        // A const pointer is a reference to something the table never owns.
        THash<int, const Counted *> refs(true);
        refs.Add(1, &kept);
    }
    EXPECT_EQ(deaths, 0);

    THash<int, Counted *> h;
    h.Add(1, new Counted(&deaths));
    h.Add(2, new Counted(&deaths));
    // Key 3 is absent, so the refusal comes from the table not owning its objects, not from a
    // duplicate.
    auto refused = std::make_unique<Counted>(&deaths);
    // A borrowing table never takes ownership from a unique_ptr.
    EXPECT_FALSE(h.Add(3, std::move(refused)));
    EXPECT_NE(refused, nullptr);
    // Frees the stored objects on request and empties the table, so no dangling pointers stay
    // behind. The count of 2 leaves out kept and refused, which are still alive.
    h.DestroyObjects();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(h.Count(), 0);
}

TEST(THash, InterfacesAndProceduresHoldOneReference)
{
    auto thing = std::make_shared<Thing>();
    THash<QString, std::shared_ptr<IThing>> things;
    things.Add(QStringLiteral("t"), thing);
    // One reference is the test's and one the table's; a higher number would mean that Add left an
    // extra copy behind.
    EXPECT_EQ(thing.use_count(), 2);
    EXPECT_EQ(things.Get(QStringLiteral("T")).get(), thing.get());
    EXPECT_EQ(things.Get(QStringLiteral("x")), nullptr);
    things.Remove(QStringLiteral("t"));
    EXPECT_EQ(thing.use_count(), 1);

    using TDispose = std::function<int(int)>;
    auto captured = std::make_shared<int>(40);
    {
        THash<int, TDispose> procs;
        procs.Add(1, [captured](int n) { return *captured + n; });
        // The lambda holds its own copy of captured, so the count shows how many copies of the
        // procedure are alive: here just the stored one.
        EXPECT_EQ(captured.use_count(), 2);
        EXPECT_EQ(procs.Get(1)(2), 42);
        EXPECT_FALSE(procs.Get(2)); // empty procedure for an absent key
    }
    EXPECT_EQ(captured.use_count(), 1);
}
