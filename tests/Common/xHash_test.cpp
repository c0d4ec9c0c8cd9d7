/*
 * Exercises tables that are read both by key and by position, with wide, byte-string and integer
 * keys. Entries stay in the order they were added, and a removal moves the later ones down. The
 * tests pin down which tables fold case, what a repeated or absent key does, and who frees stored
 * objects. For the last point CountedHash reports each destruction to a counter in the test.
 */
#include "xHash.h"
#include <gtest/gtest.h>

namespace
{
// Adds one to an outside counter when destroyed, so the counter has to outlive the object.
struct CountedHash
{
    explicit CountedHash(int *deaths) : Deaths(deaths) {}
    ~CountedHash() { ++*Deaths; }
    int *Deaths;
};
} // namespace

TEST(TWideStringIntegerHash, KeysIgnoreCase)
{
    TWideStringIntegerHash h;
    h.Add(QStringLiteral("Abc"), 1);
    EXPECT_EQ(h.Get(QStringLiteral("aBC")), 1);
    // Adding a key that is already there, in whatever case, changes nothing: the value stays 1.
    h.Add(QStringLiteral("ABC"), 2);
    EXPECT_EQ(h.Get(QStringLiteral("abc")), 1);
    h.Update(QStringLiteral("abc"), 5);
    EXPECT_EQ(h.Get(QStringLiteral("ABC")), 5);
    EXPECT_EQ(h.Count(), 1);
    // Update replaced the value but kept the spelling of the first Add.
    EXPECT_EQ(h.GetKey(0), QStringLiteral("Abc"));

    // Inc on an absent key adds it with 1; on "abc" below it takes 5 to 6.
    h.Inc(QStringLiteral("new"));
    EXPECT_EQ(h.Get(QStringLiteral("NEW")), 1);
    h.Inc(QStringLiteral("abc"));
    EXPECT_EQ(h.Numbers(0), 6);
    // An absent key reads as 0, so Get alone cannot tell it from a stored 0.
    EXPECT_EQ(h.Get(QStringLiteral("absent")), 0);
}

TEST(TWideStringIntegerHash, RemovalKeepsOrderWithoutGaps)
{
    TWideStringIntegerHash h;
    h.Add(QStringLiteral("k1"), 1);
    h.Add(QStringLiteral("k2"), 2);
    h.Add(QStringLiteral("k3"), 3);
    h.Delete(QStringLiteral("K2"));
    h.Delete(QStringLiteral("absent"));
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h.GetKey(0), QStringLiteral("k1"));
    // "k3" moved from position 2 to 1 and took its number along.
    EXPECT_EQ(h.GetKey(1), QStringLiteral("k3"));
    EXPECT_EQ(h.GetNumber(1), 3);
    EXPECT_FALSE(h.IsDeleted(0));
    EXPECT_FALSE(h.IsDeleted(1));
    // Valid positions run from 0 to Count() - 1, so 2 is already out of range.
    EXPECT_THROW(h.IsDeleted(2), EListError);
}

TEST(TWideStringObjectHash, CaseSensitivityIsChosenAtCreation)
{
    int a = 0, b = 0;
    // The first argument says whether the table owns its objects, the second whether case matters;
    // without the second, case is folded.
    TWideStringObjectHash<int> exact(false, true);
    EXPECT_TRUE(exact.Add(QStringLiteral("a"), &a));
    EXPECT_TRUE(exact.Add(QStringLiteral("A"), &b));
    EXPECT_EQ(exact.Get(QStringLiteral("A")), &b);

    TWideStringObjectHash<int> folded(false);
    EXPECT_TRUE(folded.Add(QStringLiteral("a"), &a));
    // The refused Add leaves the first object in place.
    EXPECT_FALSE(folded.Add(QStringLiteral("A"), &b));
    EXPECT_EQ(folded.Get(QStringLiteral("A")), &a);
    EXPECT_EQ(folded.Objects(0), &a);
    EXPECT_EQ(folded.Get(QStringLiteral("b")), nullptr);
}

// Both object tables free the same way; run the rules over each.
template <class Table, class Key> void CheckOwnership(Key k1, Key k2, Key k3)
{
    // Counts in the owning part: Delete frees one, Clear the remaining two, which makes 3, and the
    // table's destructor the one added after Clear, which makes 4.
    int deaths = 0;
    {
        Table owning(true);
        owning.Add(k1, new CountedHash(&deaths));
        owning.Add(k2, new CountedHash(&deaths));
        owning.Add(k3, new CountedHash(&deaths));
        owning.Delete(k2);
        EXPECT_EQ(deaths, 1);
        owning.Clear();
        EXPECT_EQ(deaths, 3);
        owning.Add(k1, new CountedHash(&deaths));
    }
    EXPECT_EQ(deaths, 4);

    deaths = 0;
    // Lives on the stack and outlasts the table below, so a table that freed it would delete
    // memory that never came from new.
    CountedHash kept(&deaths);
    {
        // Delete, Clear and the destructor each let go of the object once, and none of them may
        // count a death.
        Table borrowing(false);
        borrowing.Add(k1, &kept);
        borrowing.Delete(k1);
        borrowing.Add(k2, &kept);
        borrowing.Clear();
        borrowing.Add(k3, &kept);
    }
    EXPECT_EQ(deaths, 0);

    Table borrowing(false);
    borrowing.Add(k1, new CountedHash(&deaths));
    borrowing.Add(k2, new CountedHash(&deaths));
    // DestroyObjects frees the objects even though this table does not own them, and empties it so
    // that no dangling pointers stay behind.
    borrowing.DestroyObjects();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(borrowing.Count(), 0);
}

TEST(ObjectHashes, OwningTablesFreeTheirObjects)
{
    // The three keys share one template parameter, so they must have the same type: QString here,
    // QByteArray for the other table.
    CheckOwnership<TWideStringObjectHash<CountedHash>>(QStringLiteral("k1"), QStringLiteral("k2"),
                                                   QStringLiteral("k3"));
    CheckOwnership<TStringObjectHash<CountedHash>>(QByteArray("k1"), QByteArray("k2"), QByteArray("k3"));
}

TEST(TStringObjectHash, UpdateReplacesAndAdds)
{
    int deaths = 0;
    TStringObjectHash<CountedHash> h(true);
    // A null object still makes an entry, so Exists is true and the Update below replaces it
    // instead of adding a second one.
    h.Add("Nil", nullptr);
    EXPECT_TRUE(h.Exists("nil"));
    auto *first = new CountedHash(&deaths);
    h.Update("NIL", first);
    EXPECT_EQ(h.Get("nil"), first);
    EXPECT_EQ(h.Count(), 1);

    // Freeing the old object without comparing pointers would leave the table holding a dead one.
    h.Update("nil", first); // the same object is not freed
    EXPECT_EQ(deaths, 0);
    h.Update("nil", new CountedHash(&deaths));
    EXPECT_EQ(deaths, 1);

    h.Update("other", new CountedHash(&deaths));
    EXPECT_EQ(h.Count(), 2);
    EXPECT_EQ(h.GetKey(1), QByteArray("other"));

    // Frees the object put in by the second replacing Update and moves "other" down to position 0.
    h.Delete(0); // by index
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(h.GetKey(0), QByteArray("other"));
    EXPECT_THROW(h.Delete(1), EListError);
}

TEST(TStringObjectHash, WideKeysGoThroughTheAnsiCodePage)
{
    int euro = 0, eacute = 0, greek = 0;
    TStringObjectHash<int> h(false);
    // Wide keys are stored as Windows-1252 bytes, where the euro sign is 0x80.
    h.Add(QString::fromUtf8("\u20AC"), &euro);
    h.Add(QString::fromUtf8("caf\u00E9"), &eacute);
    h.Add(QString::fromUtf8("\u03B1"), &greek); // not in the code page
    EXPECT_EQ(h.GetKey(0), QByteArray("\x80"));
    // Folding covers accented letters of the code page too: 0xC9 finds the key stored with 0xE9.
    EXPECT_EQ(h.Get(QByteArray("CAF\xC9")), &eacute);
    EXPECT_EQ(h.Get(QString::fromUtf8("CAF\u00C9")), &eacute);
    EXPECT_EQ(h.GetKey(2), QByteArray("?"));
    // Characters outside the code page all turn into '?', so this emoji finds the entry added for
    // the Greek letter.
    EXPECT_TRUE(h.Exists(QString::fromUtf8("\U0001F600"))); // one '?' for the pair
    EXPECT_EQ(HashAnsiKey(QString::fromUtf8("\u0160\u0153\u0178")), QByteArray("\x8A\x9C\x9F"));
    // The code page's undefined codes keep their C1 characters, as the code
    // page decodes them, so such a key reads back as itself.
    EXPECT_EQ(HashAnsiKey(QString(QChar(0x81)) + QChar(0x9D)), QByteArray("\x81\x9D"));
}

TEST(TStringStringHash, CaseRuleIsChosenAtCreation)
{
    // Case matters by default here and true turns folding on, the reverse of the second argument
    // of TWideStringObjectHash.
    TStringStringHash exact;
    exact.Add("Key", "1");
    exact.Add("key", "2");
    EXPECT_EQ(exact.Count(), 2);
    EXPECT_EQ(exact.Get("key"), QByteArray("2"));

    TStringStringHash folded(true);
    folded.Add("Key", "1");
    EXPECT_FALSE(folded.Add("KEY", "2"));
    QByteArray value;
    EXPECT_TRUE(folded.Get("kEy", value));
    EXPECT_EQ(value, QByteArray("1"));
    // A failed Get empties the output, which still held "1" from the call before.
    EXPECT_FALSE(folded.Get("none", value));
    EXPECT_TRUE(value.isEmpty());
    // SetValue overwrites the value of an existing key and appends a new one.
    folded.SetValue("key", "3");
    folded.SetValue("new", "4");
    EXPECT_EQ(folded.Values(0), QByteArray("3"));
    EXPECT_EQ(folded.Keys(1), QByteArray("new"));
}

TEST(TWideStringHash, LoadFileMaskAddsExtensions)
{
    TWideStringHash h;
    // Empty parts between semicolons are skipped, and a dot is put only before a part that lacks
    // one, so ".MSG" stays as it is.
    h.LoadFileMask(QStringLiteral(";eml;;.MSG;"));
    ASSERT_EQ(h.Count(), 2);
    EXPECT_EQ(h.GetString(0), QStringLiteral(".eml"));
    EXPECT_EQ(h.Strings(1), QStringLiteral(".MSG"));
    EXPECT_TRUE(h.Exists(QStringLiteral(".msg")));

    h.LoadFileMask(QStringLiteral(" txt"));
    EXPECT_TRUE(h.Exists(QStringLiteral(". txt"))); // blanks are kept
}

TEST(TWideStringHash, AddAnswersTheStoredKeyOnlyWhenNew)
{
    TWideStringHash h;
    const QString *stored = h.Add(QStringLiteral("Zip"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, QStringLiteral("Zip"));
    EXPECT_EQ(h.Add(QStringLiteral("ZIP")), nullptr);
    // The pointer leads to the table's own key, so a lookup in other case gives the same address.
    EXPECT_EQ(h.KeyPointer(QStringLiteral("zip")), stored);
    EXPECT_EQ(h.KeyPointer(QStringLiteral("rar")), nullptr);

    h.LoadArray({QStringLiteral(".7z"), QStringLiteral(".tar")});
    h.LoadStrings({QStringLiteral(".TAR"), QStringLiteral(".gz")});
    // "Zip", ".7z", ".tar" and ".gz" make four; ".TAR" only repeats a key.
    EXPECT_EQ(h.Count(), 4);
    h.Remove(QStringLiteral("zip"));
    EXPECT_FALSE(h.Exists(QStringLiteral("Zip")));
    EXPECT_EQ(h.GetString(0), QStringLiteral(".7z"));
}

TEST(IntegerHashes, KeysArePointerSized)
{
    // With eight-byte integers this is 2^62. Cut to 32 bits, high + 1 would become 1 and collide
    // with the other key below.
    const THashInt high = THashInt(1) << (sizeof(THashInt) * 8 - 2);
    int x = 0;

    TIntegerPointerHash pointers;
    pointers.Add(high + 1, &x);
    pointers.Add(1, nullptr);
    EXPECT_EQ(pointers.Get(high + 1), &x);
    EXPECT_EQ(pointers.Get(1), nullptr);
    // Null is the answer both for a key stored with null and for an absent one.
    EXPECT_EQ(pointers.Get(2), nullptr);
    EXPECT_EQ(pointers.Keys(0), high + 1);
    pointers.Delete(high + 1);
    EXPECT_EQ(pointers.Count(), 1);
    EXPECT_EQ(pointers.GetKey(0), 1);

    TIntegerIntegerHash numbers;
    numbers.Add(-5, high);
    // Put replaces the value of a key that exists and adds the key otherwise.
    numbers.Put(-5, 7);
    numbers.Put(3, 9);
    EXPECT_EQ(numbers.Get(-5), 7);
    EXPECT_EQ(numbers.Values(1), 9);
    numbers.Delete(-5);
    EXPECT_EQ(numbers.GetValue(0), 9);

    TIntegerWideStringHash names;
    // An object's address serves as the key, which is why keys must hold a whole pointer.
    const auto identity = reinterpret_cast<THashInt>(&x);
    names.Add(identity, QStringLiteral("a.txt"));
    names.SetValue(identity, QStringLiteral("a (1).txt"));
    QString name;
    EXPECT_TRUE(names.Get(identity, name));
    EXPECT_EQ(name, QStringLiteral("a (1).txt"));
    // As in the string table, a miss empties the output.
    EXPECT_FALSE(names.Get(identity + 1, name));
    EXPECT_TRUE(name.isEmpty());
    names.Delete(identity);
    EXPECT_EQ(names.Count(), 0);
}
