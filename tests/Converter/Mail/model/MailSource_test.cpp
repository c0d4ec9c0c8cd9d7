#include "model/MailSource.h"
#include "model/MailStringList.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The source the line reader gives: its lines, each followed by LF.
QByteArray AsLineReaderGives(const QByteArray &bytes, bool removeTrailer)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    TMailStringList lines;
    lines.LoadFromStream(buffer);
    if (removeTrailer)
        lines.RemoveAppleTrailer();
    QByteArray out;
    for (const QByteArray &line : lines.Lines())
        out += line + '\n';
    return out;
}

QString Write(const QTemporaryDir &dir, const char *name, const QByteArray &data)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
    return path;
}

} // namespace

// Line ends and the property-list trailer come out as the line reader
// gives them, so that a source read once parses as it did line by line.
TEST(TMailSource, LineEndsAndTrailerAsTheLineReaderGivesThem)
{
    const QByteArray plist = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist>\n<plist version=\"1.0\">\n<dict/>\n</plist>\n";
    const QByteArray cases[] = {
        "",
        "a",
        "a\r\nb",
        "a\rb\n",
        "a\r\r\n\r\n\nb\n",
        "\n",
        "x\r",
        "a\n\r",
        "\r",
        "--b--\r\n\r",
        "12\nFrom: a\n\nbody\n" + plist,
        "From: a\r\n\r\nbody\r\n" + plist + "\r\n \r\n",
        "From: a\n\n</plist>\n",
    };
    for (const QByteArray &c : cases) {
        for (const bool trailer : {false, true}) {
            auto source = TMailSource::FromBytes(c);
            source->NormaliseLineEnds();
            if (trailer)
                source->RemoveAppleTrailer();
            EXPECT_EQ(QByteArray(source->Data(), source->Size()), AsLineReaderGives(c, trailer))
                << c.toPercentEncoding().constData() << " trailer " << trailer;
        }
    }
}

// A file is read up to the end of a given line, however its lines fall on
// the pieces it is read in, and the rest is read when asked for.
TEST(TMailSource, ReadsUpToALineAndTheRestLater)
{
    QTemporaryDir dir;
    QByteArray lines;
    for (int i = 0; i < 5000; ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    const QByteArray longLines = QByteArray(100000, 'x') + "\n" + QByteArray(70000, 'y') + "\n" + "z";
    const struct
    {
        QByteArray Data;
        int MaxLines;
        qint64 MaxBytes;
        QByteArray Held;
        bool Complete;
    } cases[] = {
        {lines, 2000, TMailSource::MaxBytes, lines.left(lines.indexOf("line 2000")), false},
        {lines.left(lines.indexOf("line 2000")), 2000, TMailSource::MaxBytes, lines.left(lines.indexOf("line 2000")), true},
        {lines.left(lines.indexOf("line 1999")), 2000, TMailSource::MaxBytes, lines.left(lines.indexOf("line 1999")), true},
        {longLines, 1, TMailSource::MaxBytes, longLines.left(100001), false},
        {longLines, 2, TMailSource::MaxBytes, longLines.left(170002), false},
        {longLines, 3, TMailSource::MaxBytes, longLines, true},
        {longLines, 2, 150000, longLines.left(150000), false},
        {lines, -1, TMailSource::MaxBytes, lines, true},
        // A probe of the first bytes of a whole read is not the whole file.
        {lines, -1, 1024, lines.left(1024), false},
        {lines.left(1024), -1, 1024, lines.left(1024), true},
        {QByteArray(), 2000, TMailSource::MaxBytes, QByteArray(), true},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString path = Write(dir, QByteArray("f" + QByteArray::number(n++)).constData(), c.Data);
        auto source = TMailSource::ReadFile(path, c.MaxLines, c.MaxBytes);
        EXPECT_EQ(source->Bytes(), c.Held) << n;
        EXPECT_EQ(source->Complete(), c.Complete) << n;
        source->ReadRest();
        EXPECT_EQ(source->Bytes(), c.Data) << n;
        EXPECT_TRUE(source->Complete());
    }
    EXPECT_THROW(TMailSource::ReadFile(dir.filePath(QStringLiteral("missing.eml"))), EFileReadError);
}

// Into a buffer apart, the bytes are looked at sixteen (or 64) at a time:
// the same bytes come out as in place, for CRs at every position of a block
// and across two blocks, at the end, lone or doubled, a last line without a
// line end, and base64 lines as mail programs write them (76 characters and
// CR LF) over more than a block; and given in pieces.
TEST(TMailSource, LineEndsIntoAnotherBufferAsInPlace)
{
    QList<QByteArray> cases = {"", "\r", "\n", "\r\n", "a\r", "abc", QByteArray(15, 'x') + "\r\n",
                               QByteArray(16, 'x') + "\r", QByteArray(15, 'x') + "\r" + QByteArray(16, 'y'),
                               QByteArray(31, 'x') + "\r\r\n\r\nz", QByteArray(63, 'x') + "\r\n" + QByteArray(64, 'y'),
                               QByteArray(64, 'x') + "\r", QByteArray(127, 'x') + "\r\r"};
    // One CR (lone, before LF, doubled) at every position of two wide blocks.
    for (const char *mark : {"\r", "\r\n", "\r\r\n"})
        for (int at = 0; at < 130; ++at)
            cases << QByteArray(at, 'x') + mark + QByteArray(140 - at, 'y');
    QByteArray base64;
    for (int line = 0; line < 200; ++line)
        base64 += QByteArray(76, char('A' + line % 26)) + "\r\n";
    cases << base64 << base64.chopped(2) << base64.chopped(1) << QByteArray(base64).replace("Q\r\n", "Q\n");
    const char pool[] = "ab\r\n\r\r\n";
    quint32 seed = 7;
    for (int c = 0; c < 300; ++c) {
        QByteArray bytes;
        const int size = int((seed = seed * 1103515245 + 12345) >> 22) % 600;
        // Sparse line ends too, so that many wide blocks hold none.
        const quint32 sparse = c % 2 ? 4 : 64;
        for (int i = 0; i < size; ++i) {
            seed = seed * 1103515245 + 12345;
            bytes += (seed >> 16) % sparse ? char('a' + (seed >> 8) % 26) : pool[(seed >> 8) % (sizeof pool - 1)];
        }
        cases << bytes;
    }
    for (const QByteArray &bytes : cases) {
        QByteArray inPlace = bytes + '?';
        inPlace.truncate(TMailSource::NormaliseLineEnds(inPlace.data(), bytes.size()));
        QByteArray apart(bytes.size() + 1, '?');
        apart.truncate(TMailSource::NormaliseLineEnds(bytes.constData(), bytes.size(), apart.data()));
        EXPECT_EQ(apart, inPlace) << bytes.toStdString();
        EXPECT_TRUE(inPlace.endsWith('\n'));
        // Given in pieces, wherever they are cut (a CR LF across two pieces
        // too), the same bytes come out.
        for (const qsizetype piece : {1, 2, 3, 16, 63, 64, 65, 129, 4096}) {
            QByteArray pieces(bytes.size() + 1, '?');
            TLineEndsWriter writer(pieces.data());
            for (qsizetype at = 0; at < bytes.size(); at += piece)
                writer.Append(bytes.constData() + at, qMin(piece, bytes.size() - at));
            pieces.truncate(writer.Finish());
            EXPECT_EQ(pieces, inPlace) << "pieces of " << piece << ": " << bytes.left(200).toStdString();
        }
    }
}

// A start read up to a bound that falls in a line like a boundary line, or
// right after a CR, reads on until that line shows what it is; any other
// line stays cut at the bound.
TEST(TMailSource, AStartReadsOnToTheEndOfABoundaryLikeLine)
{
    QTemporaryDir dir;
    const QByteArray lone = "head\n--b\roC more\nrest of the file\n";
    const QByteArray crlf = "head\r\n--b\r\nrest of the file\r\n";
    const struct
    {
        const char *Name;
        QByteArray Data;
        qint64 Bound;
        QByteArray Held;
        bool Complete;
    } cases[] = {
        {"after a lone CR", lone, lone.indexOf('\r') + 1, lone.left(lone.indexOf("rest")), false},
        {"inside the boundary-like line", lone, lone.indexOf('\r') - 1, lone.left(lone.indexOf("rest")), false},
        {"between CR and LF", crlf, crlf.indexOf("--b\r") + 4, crlf.left(crlf.indexOf("rest")), false},
        {"after a CR in a text line", "abc\rdef\nmore\n", 4, "abc\rd", false},
        {"in a text line", "abcdef\nmore\n", 3, "abc", false},
        {"a boundary-like line the file ends in", "x\n--b", 4, "x\n--b", true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Write(dir, QByteArray("s" + QByteArray::number(n++)).constData(), c.Data);
        auto source = TMailSource::ReadFile(path, -1, c.Bound);
        EXPECT_EQ(source->Bytes(), c.Held);
        EXPECT_EQ(source->Complete(), c.Complete);
        // Read on from a start of fewer bytes, the same.
        auto shorter = TMailSource::ReadFile(path, -1, 1);
        shorter->ReadRest(c.Bound);
        if (c.Bound > 1) {
            EXPECT_EQ(shorter->Bytes(), c.Held);
        }
        source->ReadRest();
        EXPECT_EQ(source->Bytes(), c.Data);
    }
}
