#include "HTMLGoogleEmo.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// The code point whose picture a markup holds, by comparing with the
// picture of U+1F600; counts the pictures.
int Pictures(const QByteArray &Html)
{
    return int(Html.count("<img style=\"margin:0 0.2ex;vertical-align:middle;max-height:24px\" src=\"data:image/"));
}

} // namespace

TEST(HTMLGoogleEmo, TheFontGivesColourPictures)
{
    ASSERT_TRUE(THTMLGoogleEmo::HasEmoji(0x1F600)) << "the colour-emoji font is not installed";
    const QImage image = QImage::fromData(THTMLGoogleEmo::EmojiPicture(0x1F600), "PNG");
    ASSERT_FALSE(image.isNull());
    // A yellow face, not a black outline.
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 3);
    EXPECT_GT(centre.red(), 150);
    EXPECT_GT(centre.green(), 100);
    EXPECT_LT(centre.blue(), 120);
    // Only code points the font has, inside the ranges taken.
    EXPECT_FALSE(THTMLGoogleEmo::HasEmoji(0x1F6C6));
    EXPECT_FALSE(THTMLGoogleEmo::HasEmoji(0x1F6F0));
    EXPECT_FALSE(THTMLGoogleEmo::HasEmoji(0xE9));
}

TEST(HTMLGoogleEmo, EveryFormOfAnEmojiBecomesOnePicture)
{
    ASSERT_TRUE(THTMLGoogleEmo::HasEmoji(0x1F600));
    const QByteArray png = THTMLGoogleEmo::SetEmoIcons("\xF0\x9F\x98\x80", false);
    ASSERT_EQ(Pictures(png), 1);
    struct Case
    {
        QByteArray In;
        QByteArray After; // the text that follows the picture
    };
    const Case cases[] = {
        {"a&#x1F600;b", "b"},       {"a&#X1f600;b", "b"},   {"a&#x1f600b", ""}, // no ";": the hex digits run on
        {"a&#128512;b", "b"},       {"a&#128512 b", " b"},  {"a&#55357;&#56832;b", "b"},
        {"a&#xD83D;&#xDE00;b", "b"}, {"a\xF0\x9F\x98\x80;b", "b"},
    };
    for (const Case &c : cases) {
        const QByteArray out = THTMLGoogleEmo::SetEmoIcons(c.In, false);
        if (c.After.isEmpty()) {
            EXPECT_EQ(out, c.In) << c.In.constData();
            continue;
        }
        EXPECT_EQ(Pictures(out), 1) << c.In.constData();
        EXPECT_TRUE(out.startsWith('a')) << c.In.constData();
        EXPECT_TRUE(out.endsWith("\">" + c.After)) << out.right(12).constData();
        // The same code point gives the same picture, whatever its form.
        EXPECT_EQ(out.mid(1, out.size() - 1 - c.After.size()), png) << c.In.constData();
    }
}

TEST(HTMLGoogleEmo, OtherTextStaysAsItIs)
{
    const QByteArray plain = "caf&#233; &#xE9; caf\xC3\xA9 &#x1F6C6; &#x1F6F0; \xE2\x82\xAC &amp;";
    EXPECT_EQ(THTMLGoogleEmo::SetEmoIcons(plain, false), plain);
    // Two emoji written one after the other are both found.
    EXPECT_EQ(Pictures(THTMLGoogleEmo::SetEmoIcons("&#x1F600;&#x1F680;", false)), 2);
    EXPECT_EQ(Pictures(THTMLGoogleEmo::SetEmoIcons("&#128512;&#128640;", false)), 2);
    // Raw bytes count only in UTF-8 text.
    EXPECT_EQ(THTMLGoogleEmo::SetEmoIcons("\xF0\x9F\x98\x80", false, false), QByteArray("\xF0\x9F\x98\x80"));
}

TEST(HTMLGoogleEmo, BmpPicturesSitOnWhite)
{
    const QByteArray out = THTMLGoogleEmo::SetEmoIcons("&#x1F600;", true);
    ASSERT_TRUE(out.contains("src=\"data:image/bmp;base64,"));
    const qsizetype start = out.indexOf("base64,") + 7;
    const QImage bmp = QImage::fromData(QByteArray::fromBase64(out.mid(start, out.indexOf('"', start) - start)), "BMP");
    ASSERT_FALSE(bmp.isNull());
    EXPECT_EQ(bmp.pixelColor(0, 0), QColor(Qt::white));
}

TEST(HTMLGoogleEmo, EmojiInsideMarkupStayAsTheyAreOnlyTextGetsPictures)
{
    ASSERT_TRUE(THTMLGoogleEmo::HasEmoji(0x1F600));
    const QByteArray face = "\xF0\x9F\x98\x80";
    const QByteArray kept[] = {
        "<img title=\"" + face + "\" alt='&#x1F600; > x'>",
        "<a href=\"x\" title=" + face + ">",
        // A quote inside an unquoted value or a name opens nothing.
        "<p data-x=it's title=" + face + ">",
        "<p data-x=a\"b title='" + face + " >'>",
        "<!-- " + face + " -->",
        "<title>Hi " + face + "</title>",
        "<style>p:after{content:\"" + face + "\"}</style>",
        "<script>var s='&#128512;';</script>",
        "<TEXTAREA>" + face + "</textarea>",
    };
    for (const QByteArray &markup : kept) {
        EXPECT_EQ(THTMLGoogleEmo::SetEmoIcons(markup, false), markup) << markup.constData();
        // The text after the markup still gets its picture.
        const QByteArray out = THTMLGoogleEmo::SetEmoIcons(markup + "<p>" + face + "</p>", false);
        EXPECT_EQ(Pictures(out), 1) << markup.constData();
        EXPECT_TRUE(out.startsWith(markup + "<p><img ")) << out.left(80).constData();
    }
    // A lone "<" in text is no markup.
    EXPECT_EQ(Pictures(THTMLGoogleEmo::SetEmoIcons("1 < 2 " + face, false)), 1);
}
