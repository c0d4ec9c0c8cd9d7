#include "mime/MimeMessage.h"
#include "mime/MimeParts.h"
#include "text/MailCharset.h"
#include "text/MailHeaderText.h"
#include "text/EncodingFamilies.h"
#include "xCodePage.h"

#include <gtest/gtest.h>

// Every charset family that mail uses, decoded on every route of the
// program (a body, encoded words split at random character boundaries,
// padded and unpadded, an RFC 2231 name, a raw header field) against ICU's
// decoder of the same superset. Where the web's table differs from ICU the
// difference is listed, with its reason, and nowhere else.

namespace {

using namespace EncodingFamilies;

QString AttachmentName(const QByteArray &mail)
{
    TMimeMessage msg;
    msg.SetSource(mail);
    const auto parts = msg.AttachmentParts();
    return parts.size() == 1 ? parts.front()->FileName : QString();
}

} // namespace

TEST(WebEncodings, EveryRouteReadsAsAnIndependentDecoder)
{
    InitializeMimeLibrary();
    QRandomGenerator r(20261218);
    for (const TFamily &f : Families()) {
        SCOPED_TRACE(f.Label);
        const QByteArray iconvName = CharsetIconvName(f.Label);
        ASSERT_FALSE(iconvName.isEmpty());
        int differing = 0;
        const TAlphabet a = Alphabet(f, iconvName, differing);
        EXPECT_GE(int(a.Bytes.size()), f.MinAgreeing) << differing << " differ";
        if (a.Bytes.empty())
            continue;
        const bool jis = QByteArray(f.Label) == "iso-2022-jp";
        for (int round = 0; round < 30; ++round) {
            const TSample s = Sample(a, r, 1 + r.bounded(14), false);
            // ICU takes an escape right after another for an error: its
            // reading of the characters one by one stands.
            QString icu;
            if (!jis) {
                ASSERT_TRUE(IcuDecode(f.Icu, s.Bytes, icu));
                ASSERT_EQ(icu, s.Text);
            }
            // The body.
            EXPECT_EQ(MailCharset::Decode(s.Bytes, QString::fromLatin1(f.Label)), s.Text) << s.Bytes.toHex().constData();
            // Encoded words. An ISO-2022-JP word holds whole escapes.
            if (!jis) {
                const QByteArray words = EncodedWords(s, f.Label, r);
                EXPECT_EQ(MailHeaderText::DecodeWords(words), s.Text) << words.constData();
            }
            // A raw header field, in the message's charset (a field that is
            // UTF-8 as well is read as UTF-8; blanks around it go).
            if (s.Text == s.Text.trimmed() && !QString::fromUtf8(s.Bytes).toUtf8().startsWith(s.Bytes)) {
                MailCharset::THeaderCharsetScope scope(QString::fromLatin1(f.Label));
                EXPECT_EQ(MailCharset::DecodeHeader(s.Bytes), s.Text.trimmed()) << s.Bytes.toHex().constData();
            }
        }
        // RFC 2231 names, in the charset the value names.
        for (int round = 0; round < 4; ++round) {
            const TSample s = Sample(a, r, 1 + r.bounded(10), true);
            const QByteArray mail = "From: a@example.com\r\nSubject: names\r\nMIME-Version: 1.0\r\n"
                                    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                                    "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                                    "--b\r\nContent-Type: application/octet-stream\r\n"
                                    "Content-Disposition: attachment; filename*="
                                    + QByteArray(f.Label) + "''" + Percent(s.Bytes) + ".bin\r\n"
                                    "Content-Transfer-Encoding: base64\r\n\r\nAAAA\r\n--b--\r\n";
            EXPECT_EQ(AttachmentName(mail), s.Text + QStringLiteral(".bin")) << s.Bytes.toHex().constData();
        }
    }
}
