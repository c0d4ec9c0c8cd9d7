/*
 * Compares MimeFieldParse with GMime: what it reads from an address list or a Content-Type must
 * equal what the library reads from the same bytes. Fixed cases also pin which texts it accepts
 * and which it declines, and seeded random texts then look for accepted input where the two
 * differ. Items and LibraryItems bring both address results into one string form. Lower bounds on
 * the number of accepted texts keep the random comparison from passing with almost nothing
 * compared.
 */
#include "mime/MimeFieldParse.h"
#include "mime/MimeParts.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
// GLib headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

namespace {

// Writes the items as "name|email" in the form LibraryItems gives, so one string comparison covers
// count, order, names and addresses. Nothing is trimmed here, so stray spaces the reader leaves
// around a name show as a difference.
QString Items(const std::vector<std::shared_ptr<TMailAddressItem>> &items)
{
    QStringList out;
    for (const auto &item : items)
        out << item->Name + u'|' + item->Email;
    return out.join(QStringLiteral(" ;; "));
}

// The mailboxes the library parses (groups marked), names trimmed.
QString LibraryItems(const QByteArray &text)
{
    QStringList out;
    InternetAddressList *list = internet_address_list_parse(MimeParserOptions(), text.constData());
    // GMime gives a null list for text without addresses; the loop then ends at once and the
    // result is an empty string.
    for (int i = 0; list && i < internet_address_list_length(list); ++i) {
        InternetAddress *ia = internet_address_list_get_address(list, i);
        if (!INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            // The mark has no bar, while Items puts one in every entry, so a group the reader
            // accepted shows as a difference.
            out << QStringLiteral("<group>");
            continue;
        }
        out << QString::fromUtf8(internet_address_get_name(ia)).trimmed() + u'|'
                   + QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia))).trimmed();
    }
    // The parsed list belongs to the caller, and g_object_unref must not be given null.
    if (list)
        g_object_unref(list);
    return out.join(QStringLiteral(" ;; "));
}

// Draws one entry with equal chance; the list must not be empty.
QByteArray Pick(QRandomGenerator &r, const std::vector<QByteArray> &from)
{
    return from[size_t(r.bounded(int(from.size())))];
}

} // namespace

// The address lists read here are read as the library reads them; anything
// else is left to it.
TEST(MimeFieldParse, AddressListsAsTheLibraryReadsThem)
{
    InitializeMimeLibrary();
    const struct
    {
        const char *Text;
        // Whether PlainAddresses must accept the text; where it is false, the items are not looked
        // at.
        bool Plain;
    } cases[] = {
        {"a@b.c", true},
        {"John Smith <john@example.org>, \"Smith, Jane\" <jane@example.org>", true},
        {"=?utf-8?B?w5xiZXJzaWNodA==?= <u@x.org>", true},
        {"J. Smith  <j@x.org>", true},
        {"<bare@x.org>", true},
        {"Team: a@b.c, d@e.f;", false},   // a group
        {"a@b.c (comment)", false},
        {"\"quoted \\\"pair\\\"\" <q@x.org>", false},
        {"M\xC3\xBCller <m@x.org>", true}, // UTF-8 text, as a decoded field gives it
        {"\"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD, \xD0\x9F.\" <i@x.ru>", true},
        {"M\xFCller <m@x.org>", false},        // bytes that are no UTF-8
        {"a@b.c,,d@e.f", false},
        {"", false},
    };
    for (const auto &c : cases) {
        std::vector<std::shared_ptr<TMailAddressItem>> items;
        EXPECT_EQ(MimeFieldParse::PlainAddresses(c.Text, items), c.Plain) << c.Text;
        if (c.Plain) {
            EXPECT_EQ(Items(items), LibraryItems(c.Text)) << c.Text;
        }
    }
    // Lists made of many pieces, and random text of address characters.
    static const std::vector<QByteArray> names = {"John Smith", "J. Smith", "Anna", "=?utf-8?B?w5xiZXJzaWNodA==?=",
                                                  "=?utf-8?Q?M=C3=BCller?= Anna", "Bob  Two  Spaces", "O'Neil",
                                                  "=?iso-8859-1?q?caf=E9?= =?utf-8?b?w6k=?=", "Dr.",
                                                  "Иван Петров", "Иван  Петров", "И.И. Петров", "山田太郎",
                                                  "山田 太郎", "«Иван»", "Иван\xC2\xA0Петров",
                                                  "=?utf-8?q?Gr=C3=BC=C3=9Fe?= Иван", "Иван =?utf-8?q?a?="};
    static const std::vector<QByteArray> quoted = {"\"John Smith\"", "\"Smith, John\"", "\"\"", "\" padded \"",
                                                   "\"a (b) <c>\"", "\"x@y.z\"", "\"Петров, Иван\"",
                                                   "\" 山田 \""};
    static const std::vector<QByteArray> addresses = {"a@b.c", "john.smith@example.com", "x+y@ex-ample.org",
                                                      "o'neil@x.io", "a@b", "u_1@sub.domain.example"};
    // The last two pieces are cut-off UTF-8 sequences, and no piece starts with a continuation
    // byte, so they stay invalid wherever they land.
    static const std::vector<QByteArray> pieces = {"a", "x.y", "@", "<", ">", ",", "\"", " ", "\t", ".", "=?utf-8?q?a?=",
                                                   "=?", "?=", "'", "-", "example.com", "e@f.g", "(c)", ";", ":",
                                                   "\\", "[1.2.3.4]", "=", "?", "Иван", "山", "\xC2\xA0",
                                                   "é", "\xD0", "\xE5\xB1"};
    // The fixed seed gives the same texts on each run, so a reported difference can be repeated.
    QRandomGenerator r(20240305);
    int differ = 0, read = 0;
    for (int i = 0; i < 40000; ++i) {
        QByteArray text;
        // Odd rounds join one to four complete addresses into a list; even rounds string together
        // up to 14 loose pieces, mostly malformed.
        if (i % 2) {
            for (int k = 1 + r.bounded(4); k > 0; --k) {
                if (!text.isEmpty())
                    text += r.bounded(2) ? ", " : ",";
                const QByteArray addr = Pick(r, addresses);
                switch (r.bounded(4)) {
                case 0: text += addr; break;
                case 1: text += Pick(r, names) + " <" + addr + '>'; break;
                case 2: text += Pick(r, quoted) + " <" + addr + '>'; break;
                default: text += '<' + addr + '>';
                }
            }
        } else {
            for (int k = 1 + r.bounded(14); k > 0; --k)
                text += Pick(r, pieces);
        }
        std::vector<std::shared_ptr<TMailAddressItem>> items;
        // Declining is no error here, since such text is left to the library; just accepted text
        // is compared.
        if (!MimeFieldParse::PlainAddresses(text, items))
            continue;
        ++read;
        // Differences are all counted, but the first four alone are printed, so a broad failure
        // does not flood the log.
        if (Items(items) != LibraryItems(text) && ++differ < 5)
            ADD_FAILURE() << text.constData();
    }
    EXPECT_EQ(differ, 0);
    // Half of the 40000 rounds build whole addresses, so a reader that declined most of them would
    // miss this bound.
    EXPECT_GT(read, 15000);
}

// A parameter of a plainly written Content-Type is the library's.
TEST(MimeFieldParse, TypeParametersAsTheLibraryReadsThem)
{
    InitializeMimeLibrary();
    auto library = [](const QByteArray &value) {
        GMimeContentType *ct = g_mime_content_type_parse(MimeParserOptions(), value.constData());
        // The parameter's text belongs to ct, so it is copied before the unref. A missing
        // parameter gives an empty array, which compares equal to an empty value.
        const QByteArray boundary = ct ? QByteArray(g_mime_content_type_get_parameter(ct, "boundary")) : QByteArray();
        if (ct)
            g_object_unref(ct);
        return boundary;
    };
    static const std::vector<QByteArray> pieces = {"; ", ";", "boundary", "BOUNDARY", "charset", "=", "\"", "abc",
                                                   "=_Part_1", "x y", " ", "\t", "name", "a.b", "(c)", "*", "0", "'",
                                                   "?", "-", "/", ",", "\\"};
    QRandomGenerator r(11);
    int differ = 0, read = 0;
    for (int i = 0; i < 40000; ++i) {
        QByteArray value = "multipart/mixed";
        // The pieces follow the type directly, so the first one can also run into it, as in
        // "multipart/mixedabc".
        for (int k = 1 + r.bounded(10); k > 0; --k)
            value += Pick(r, pieces);
        QByteArray ours;
        if (!MimeFieldParse::PlainTypeParameter(value, "boundary", ours))
            continue;
        ++read;
        if (ours != library(value) && ++differ < 5)
            ADD_FAILURE() << value.constData();
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(read, 2000);
    QByteArray boundary;
    // The quotes are dropped, while the leading equals sign and the inner space belong to the
    // value.
    EXPECT_TRUE(MimeFieldParse::PlainTypeParameter("multipart/mixed; boundary=\"=_a b\"", "boundary", boundary));
    EXPECT_EQ(boundary, "=_a b");
    // A parameter split into numbered sections is not plain and must be declined, even with a
    // single section.
    EXPECT_FALSE(MimeFieldParse::PlainTypeParameter("multipart/mixed; boundary*0=a", "boundary", boundary));
}
