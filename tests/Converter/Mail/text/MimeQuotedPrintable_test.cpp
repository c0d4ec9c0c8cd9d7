#include "mime/MimeMessage.h"
#include "mime/MimeParts.h"
#include "text/MailCharset.h"
#include "text/MimeQuotedPrintable.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

QByteArray InPieces(const QByteArray &text, QRandomGenerator &r)
{
    TQuotedPrintableDecoder decoder;
    QByteArray out;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype n = qMin<qsizetype>(text.size() - at, 1 + r.bounded(4));
        QByteArray piece(decoder.MaxDecoded(n), Qt::Uninitialized);
        piece.truncate(decoder.Decode(text.constData() + at, n, piece.data()));
        out += piece;
        at += n;
    }
    decoder.Finish();
    return out;
}

} // namespace

// "=" followed by blanks before the line end is a soft break (the blanks
// go first); every other spelling reads as the library has always read it,
// whole or in pieces cut anywhere.
TEST(MimeQuotedPrintable, SoftBreakAfterBlanksAndTheLibrarysReadings)
{
    const struct
    {
        QByteArray Text, Decoded;
    } cases[] = {
        {"ab=  \r\ncd", "abcd"},
        {"ab= \t\ncd", "abcd"},
        {"ab=\t\r\ncd", "abcd"},
        {"ab=\r\ncd=\ncd", "abcdcd"},
        {"caf=C3=A9 =e9", "caf\xC3\xA9 \xE9"},
        {"a  \r\nb", "a  \r\nb"},         // blanks after no "=" stay
        {"ab=  x\r\n", "ab=  x\r\n"},     // blanks and text after "=": kept as they are
        {"ab= x", "ab= x"},
        {"ab= =41", "ab= =41"},           // one blank takes the byte after it along
        {"ab=  =41", "ab=  A"},
        {"ab=  \rx", "ab=  \rx"},
        {"a=ZZb", "a=ZZb"},
        {"end=", "end"},                  // a "=" at the end goes, with its blanks
        {"end=   ", "end"},
        {"end=  \r", "end"},
        {"", ""},
    };
    QRandomGenerator r(2045);
    for (const auto &c : cases) {
        EXPECT_EQ(DecodeQuotedPrintableText(c.Text.constData(), c.Text.size()), c.Decoded) << c.Text.constData();
        for (int round = 0; round < 20; ++round)
            EXPECT_EQ(InPieces(c.Text, r), c.Decoded) << c.Text.constData();
    }
}

// A text part whose lines end in "=" and blanks reads as one line, in the
// part's lines and in its data.
TEST(MimeQuotedPrintable, BodyWithBlanksAfterItsSoftBreaks)
{
    InitializeMimeLibrary();
    const QByteArray mail = "From: a@example.com\r\nSubject: qp\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\n"
                            "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                            "Sehr geehrte Damen und Herren, bitte pr=C3=BCfen Sie die Rech=  \r\n"
                            "nung vom Mai.= \t\r\n"
                            " Danke.\r\n";
    TMimeMessage msg;
    msg.SetSource(mail);
    const auto body = msg.TextBody();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->Lines().join(QLatin1Char('\n')).trimmed(),
              QStringLiteral("Sehr geehrte Damen und Herren, bitte prüfen Sie die Rechnung vom Mai. Danke."));
    EXPECT_EQ(body->DecodedData().trimmed(),
              QByteArray("Sehr geehrte Damen und Herren, bitte pr\xC3\xBC" "fen Sie die Rechnung vom Mai. Danke."));
}
