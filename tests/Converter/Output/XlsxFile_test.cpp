#include "XlsxFile.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <xlsxwriter.h>
#include <xlsxwriter/shared_strings.h>
#include <xlsxwriter/xmlwriter.h>

// The library's own writer of the table's element, exported by it.
extern "C" void _write_sst(lxw_sst *self);

namespace {

template <typename TFunction>
TFunction *LibraryOwn(const char *Name)
{
    // The definition after the program's own: the library's.
    return reinterpret_cast<TFunction *>(dlsym(RTLD_NEXT, Name));
}

QByteArray Taken(char *Text)
{
    const QByteArray bytes(Text);
    free(Text);
    return bytes;
}

} // namespace

// The program's text helpers answer as the workbook library's own for every
// text: control characters anywhere (at and around every eight- and
// sixteen-byte step,
// at the start and the end), tabs and line feeds, a NUL that ends the text,
// UTF-8 and bytes that are none, and a text larger than any buffer. The
// library binds to them.
TEST(XlsxFileTest, TheLibrarysTextHelpersAnswerAsItsOwn)
{
    using TEscape = char *(const char *);
    using TLength = size_t(const char *);
    TEscape *ownEscape = LibraryOwn<TEscape>("lxw_escape_control_characters");
    TLength *ownLength = LibraryOwn<TLength>("lxw_utf8_strlen");
    ASSERT_NE(ownEscape, nullptr);
    ASSERT_NE(ownLength, nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "lxw_escape_control_characters"), reinterpret_cast<void *>(&lxw_escape_control_characters));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "lxw_has_control_characters"), reinterpret_cast<void *>(&lxw_has_control_characters));
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "lxw_utf8_strlen"), reinterpret_cast<void *>(&lxw_utf8_strlen));

    QList<QByteArray> texts{"", "plain text", "\r\n", "a\rb\x01" "c\x1f", "\t\n kept", "\x7f\x80 \xff\xfe",
                            "line\r", "\rline", "Zo\xc3\xab \xe4\xbc\x9a \xf0\x9f\x98\x80 ok", "_x000D_ \r"};
    QByteArray all;
    for (int c = 1; c < 0x20; ++c)
        all += char(c);
    texts << all << all + "tail" << "head" + all;
    QByteArray nul("before\r\0after\r", 14);
    texts << nul;
    for (int at = 0; at < 40; ++at) {
        QByteArray t(40, 'a');
        t[at] = '\x0b';
        texts << t << t.left(at + 1);
        t.replace('a', '\n');
        texts << t;
    }
    std::mt19937 random(7);
    const char alphabet[] = "\x01\x09\x0a\x0d\x1b\x1f\x20\x21" "a_x\x7f\x80\xbf\xc3\xe4\xf0\xff";
    for (int i = 0; i < 3000; ++i) {
        QByteArray t(int(random() % 72), Qt::Uninitialized);
        for (char &c : t)
            c = alphabet[random() % (sizeof alphabet - 1)];
        texts << t;
    }
    QByteArray large;
    for (int i = 0; i < 20000; ++i)
        large += "A line of a message body, \xc3\xa9t\xc3\xa9 \x01\r\n";
    texts << large;
    // A control character in every byte, far past what a count of each
    // step holds.
    texts << QByteArray(10000, '\r') << QByteArray(10000, '\x01') + "end";

    for (const QByteArray &text : texts) {
        const char *c = text.constData();
        const QByteArray escaped = Taken(lxw_escape_control_characters(c));
        EXPECT_EQ(escaped, Taken(ownEscape(c))) << text.left(40).toHex().constData();
        EXPECT_EQ(lxw_utf8_strlen(c), ownLength(c)) << text.left(40).toHex().constData();
        // The library's own asks nothing and escapes every text: a text with
        // nothing to escape is its own escape.
        EXPECT_EQ(bool(lxw_has_control_characters(c)), escaped != QByteArray(c)) << text.left(40).toHex().constData();
    }
    EXPECT_FALSE(lxw_has_control_characters(nullptr));
}

// The program names cells as the library's own does: every column with rows
// of each length, the sheet's last row and column, and rows past what a
// sheet holds (the row's text is cut to the room the library gives it).
TEST(XlsxFileTest, TheLibrarysCellNamesAreItsOwn)
{
    using TCellName = void(char *, lxw_row_t, lxw_col_t);
    TCellName *own = LibraryOwn<TCellName>("lxw_rowcol_to_cell");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "lxw_rowcol_to_cell"), reinterpret_cast<void *>(&lxw_rowcol_to_cell));
    QList<lxw_row_t> rows{0, 8, 9, 10, 98, 99, 100, 12345, 999999, LXW_ROW_MAX - 1, LXW_ROW_MAX, 9999998, 9999999,
                          99999998, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    QList<lxw_col_t> cols;
    for (int col = 0; col < LXW_COL_MAX; ++col)
        cols << lxw_col_t(col);
    cols << lxw_col_t(18277) << lxw_col_t(18278) << lxw_col_t(40000) << lxw_col_t(65534);
    for (const lxw_col_t col : cols)
        for (const lxw_row_t row : rows) {
            char mine[LXW_MAX_CELL_NAME_LENGTH + 8], theirs[LXW_MAX_CELL_NAME_LENGTH + 8];
            lxw_rowcol_to_cell(mine, row, col);
            own(theirs, row, col);
            ASSERT_STREQ(mine, theirs) << "row " << row << ", column " << col;
        }
}

namespace {

// What a shared-string table writes as its part, whole.
QByteArray WrittenPart(const std::function<void(FILE *)> &Write)
{
    char *bytes = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&bytes, &size);
    Write(file);
    fclose(file);
    QByteArray part(bytes, qsizetype(size));
    free(bytes);
    return part;
}

} // namespace

// The program's shared-string table answers and writes as the library's
// own, which the library binds to: the same index for each text however
// often it comes (thousands of texts, each given up to five times, so that
// the table grows many times and its texts fill several blocks, small and
// mapped; one text larger than the block it comes to and than any write), the
// same counts, and the same part:
// blanks kept where a text begins or ends with a space, tab or line feed and
// not where it begins or ends with another control character, control
// characters escaped, markup as entities, UTF-8 and bytes that are none, a
// NUL that ends a text, and a rich string written as the library writes it
// (found again when its text comes as a plain string).
TEST(XlsxFileTest, TheSharedStringsAreTheLibrarysOwn)
{
    using TNew = lxw_sst *();
    using TFree = void(lxw_sst *);
    using TIndex = sst_element *(lxw_sst *, const char *, uint8_t);
    using TStrings = void(lxw_sst *);
    TNew *ownNew = LibraryOwn<TNew>("lxw_sst_new");
    TFree *ownFree = LibraryOwn<TFree>("lxw_sst_free");
    TIndex *ownIndex = LibraryOwn<TIndex>("lxw_get_sst_index");
    TStrings *ownStrings = LibraryOwn<TStrings>("_write_sst_strings");
    ASSERT_TRUE(ownNew && ownFree && ownIndex && ownStrings);
    for (const char *name : {"lxw_sst_new", "lxw_sst_free", "lxw_get_sst_index", "_write_sst_strings"})
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), dlsym(RTLD_NEXT, name)) << name;

    QList<QByteArray> texts{"plain", " lead", "trail ", "\tlead", "trail\t", "\nlead", "trail\n", "\rlead",
                            "trail\r", "\x0blead", "trail\x0c", "\x01", " ", "\t", "\r", "\r\n", "a & b < c > d",
                            "&amp;", "<t>", "\"quoted\" 'single'", "_x000D_", "Zo\xc3\xab \xe4\xbc\x9a \xf0\x9f\x98\x80",
                            "\x7f\x80\xff", "\xc2\xa0nbsp\xc2\xa0", "plain"};
    texts << QByteArray("cut\0here", 8) << "cut";
    std::mt19937 random(11);
    const char alphabet[] = "\x01\x09\x0a\x0d\x1f\x20&<>\"'a_x\x7f\x80\xc3\xa9";
    for (int i = 0; i < 20000; ++i) {
        QByteArray t(int(1 + random() % (i % 100 == 0 ? 3000 : 60)), Qt::Uninitialized);
        for (char &c : t)
            c = alphabet[random() % (sizeof alphabet - 1)];
        for (int times = int(random() % 5); times >= 0; --times)
            texts.insert(qsizetype(random() % quint32(texts.size() + 1)), t);
    }
    QByteArray large;
    for (int i = 0; i < 150000; ++i)
        large += "A line of a message & its <body>, \xc3\xa9t\xc3\xa9\r\n";
    texts << large << large << "<r><t>rich</t></r>";

    lxw_sst *mine = lxw_sst_new();
    lxw_sst *theirs = ownNew();
    ASSERT_TRUE(mine && theirs);
    for (const QByteArray &text : texts) {
        const uint8_t rich = text.startsWith("<r>");
        const sst_element *a = lxw_get_sst_index(mine, text.constData(), rich);
        const sst_element *b = ownIndex(theirs, text.constData(), rich);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->index, b->index) << text.left(40).toHex().constData();
        ASSERT_STREQ(a->string, b->string);
    }
    const sst_element *again = lxw_get_sst_index(mine, "<r><t>rich</t></r>", 0);
    EXPECT_EQ(again->index, ownIndex(theirs, "<r><t>rich</t></r>", 0)->index);
    EXPECT_EQ(mine->string_count, theirs->string_count);
    EXPECT_EQ(mine->unique_count, theirs->unique_count);

    const QByteArray written = WrittenPart([&](FILE *file) {
        mine->file = file;
        lxw_sst_assemble_xml_file(mine);
    });
    // The library's own assembly, with its own strings.
    const QByteArray expected = WrittenPart([&](FILE *file) {
        theirs->file = file;
        lxw_xml_declaration(file);
        _write_sst(theirs);
        ownStrings(theirs);
        lxw_xml_end_tag(file, "sst");
    });
    EXPECT_GT(written.size(), 10 * 1024 * 1024);
    EXPECT_TRUE(written == expected) << "the parts differ from byte "
                                     << std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first
                                            - written.begin();
    mine->file = theirs->file = nullptr;
    lxw_sst_free(mine);
    ownFree(theirs);
}
