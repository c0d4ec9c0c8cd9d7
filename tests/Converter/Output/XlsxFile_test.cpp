#include "XlsxFile.h"

#include <QByteArray>
#include <QList>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <random>
#include <xlsxwriter.h>
#include <xlsxwriter/xmlwriter.h>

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
