#include "FileNameBytes.h"

#include "RawNameFiles.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

const QByteArray Latin1Name("caf\xe9.eml");
const QByteArray ReplacementName("caf\xef\xbf\xbd.eml"); // U+FFFD, valid UTF-8

QByteArray AllHighBytes()
{
    QByteArray b;
    for (int c = 0x80; c <= 0xFF; ++c)
        b.append(char(c));
    return b;
}

} // namespace

// Every byte string comes back as itself; valid UTF-8 decodes as UTF-8 and
// anything else is marked raw; two byte strings never share a QString.
TEST(FileNameBytes, NamesRoundTripByteForByte)
{
    struct TCase
    {
        const char *What;
        QByteArray Bytes;
        bool Valid;
    };
    const TCase cases[] = {
        {"ASCII", "plain.eml", true},
        {"UTF-8 two bytes", "caf\xc3\xa9.eml", true},
        {"UTF-8 U+FFFD", ReplacementName, true},
        {"UTF-8 four bytes", "mail \xf0\x9f\x93\xa7.eml", true},
        {"UTF-8 U+10FFFF", "\xf4\x8f\xbf\xbf", true},
        {"Latin-1", Latin1Name, false},
        {"lone continuation", "a\x80z", false},
        {"truncated at the end", "a\xe2\x82", false},
        {"truncated before ASCII", "a\xe2\x82z\xf0\x9f\x93", false},
        {"overlong slash", "\xc0\xaf", false},
        {"overlong three bytes", "\xe0\x80\xaf", false},
        {"overlong four bytes", "\xf0\x80\x80\xaf", false},
        {"encoded surrogate U+DCE9", "\xed\xb3\xa9", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"F5 lead byte", "\xf5\x80\x80\x80", false},
        {"bytes 0x80-0xFF", AllHighBytes(), false},
    };
    QSet<QString> seen;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const QString name = DecodeFileName(c.Bytes);
        EXPECT_EQ(EncodeFileName(name).toHex(), c.Bytes.toHex());
        EXPECT_EQ(HasRawNameBytes(name), !c.Valid);
        if (c.Valid) {
            EXPECT_EQ(name, QString::fromUtf8(c.Bytes));
        }
        EXPECT_FALSE(seen.contains(name)) << "two byte strings decode alike";
        seen.insert(name);
    }
    // The raw byte and the UTF-8 form of the code point it maps to stay apart.
    EXPECT_NE(DecodeFileName("\xe9"), DecodeFileName("\xed\xb3\xa9"));
    EXPECT_EQ(DecodeFileName(Latin1Name), QStringLiteral("caf") + QChar(0xDCE9) + QStringLiteral(".eml"));
    // Text from elsewhere: a lone surrogate that no name decodes to.
    EXPECT_EQ(EncodeFileName(QString(QChar(0xD800))), QByteArray("\xef\xbf\xbd"));
}

TEST(FileNameBytes, ShownNamesSpellRawBytesOut)
{
    EXPECT_EQ(DisplayFileName(DecodeFileName(Latin1Name)), QStringLiteral("caf\\xE9.eml"));
    EXPECT_EQ(DisplayFileName(DecodeFileName("a\x05\x80")), QStringLiteral("a\x05\\x80"));
    EXPECT_EQ(DisplayFileName(DecodeFileName(ReplacementName)), QString::fromUtf8(ReplacementName));
}

// A field shows a path as the list does and reads back the same bytes:
// the shown path while its text is unchanged, typed escapes as bytes, and
// the look-alike's text (U+FFFD) as that other name.
TEST(FileNameBytes, ShownPathsReadBackToTheirBytes)
{
    const QString raw = QStringLiteral("/m/dossier-") + DecodeFileName("\xe9/caf\xe9.pdf");
    // A real name holding the text "\xE9" (which the list shows as it is).
    const QString literal = QStringLiteral("/m/a\\xE9.pdf");
    const struct
    {
        QString Text, Shown;
        QByteArray Bytes;
    } rows[] = {
        {DisplayFileName(raw), raw, "/m/dossier-\xe9/caf\xe9.pdf"},
        {DisplayFileName(raw), QString(), "/m/dossier-\xe9/caf\xe9.pdf"},
        {QStringLiteral("/m/dossier-\\xE9/caf\\xe9 (1).pdf"), raw, "/m/dossier-\xe9/caf\xe9 (1).pdf"},
        {QStringLiteral("/m/dossier-\\xE9/new.pdf"), raw, "/m/dossier-\xe9/new.pdf"},
        {literal, literal, "/m/a\\xE9.pdf"},
        {QStringLiteral("/m/a\\x41 \\xZ9 \\x7F \\x"), QString(), "/m/a\\x41 \\xZ9 \\x7F \\x"},
        {QStringLiteral("/m/caf\\xC3\\xA9.pdf"), QString(), "/m/caf\xc3\xa9.pdf"}, // valid UTF-8: "é"
        {QStringLiteral("/m/caf\uFFFD.pdf"), raw, "/m/caf\xef\xbf\xbd.pdf"},
        {QString(), QString(), ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Text.toStdString());
        EXPECT_EQ(EncodeFileName(FileNameOfDisplay(row.Text, row.Shown)), row.Bytes);
    }
    EXPECT_EQ(FileNameOfDisplay(QStringLiteral("/m/caf\\xC3\\xA9.pdf")), QStringLiteral("/m/caf\u00E9.pdf"));
}

// Names compared without letter case stay apart from their look-alikes,
// whatever comes before the raw byte (the folders of the path above all).
TEST(FileNameBytes, FoldedNamesKeepRawBytes)
{
    const QString raw = QStringLiteral("/home/Ada/Mail/") + DecodeFileName(Latin1Name);
    const QString lookAlike = QStringLiteral("/home/Ada/Mail/") + QString::fromUtf8(ReplacementName);
    EXPECT_NE(FoldFileNameCase(raw), FoldFileNameCase(lookAlike));
    EXPECT_EQ(FoldFileNameCase(raw), QStringLiteral("/home/ada/mail/") + DecodeFileName(Latin1Name));
    EXPECT_EQ(FoldFileNameCase(QStringLiteral("/HOME/") + DecodeFileName("\xE9X")),
              QStringLiteral("/home/") + DecodeFileName("\xE9x"));
    EXPECT_EQ(FoldFileNameCase(QString::fromUtf8("\xF0\x9D\x90\x80" "B")), QString::fromUtf8("\xF0\x9D\x90\x80" "B").toCaseFolded());
}

// A Latin-1 name beside its U+FFFD look-alike: both are listed, each opens
// and goes by its own bytes.
TEST(FileNameBytes, DiskAccessKeepsLookAlikesApart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), Latin1Name), "latin-1 mail"));
    ASSERT_TRUE(WriteRawFile(RawPath(dir.path(), ReplacementName), "the other mail, longer"));

    QStringList names;
    {
        TFolderReader reader(dir.path());
        ASSERT_TRUE(reader.IsOpen());
        QString name;
        while (reader.Next(name)) {
            names << name;
            EXPECT_EQ(EncodeFileName(name), reader.NameBytes());
        }
    }
    names.sort();
    ASSERT_EQ(names.size(), 2);
    EXPECT_NE(names[0], names[1]);

    const QString folder = dir.path() + QLatin1Char('/');
    for (const QString &name : names) {
        SCOPED_TRACE(DisplayFileName(name).toStdString());
        const QByteArray expected = ReadRawFile(EncodeFileName(folder + name));
        ASSERT_FALSE(expected.isEmpty());
        const TFileStatus st = FileStatusOf(folder + name);
        EXPECT_TRUE(st.IsFile);
        EXPECT_EQ(st.Size, expected.size());
        QString error;
        const auto file = OpenFileForReading(folder + name, &error);
        ASSERT_TRUE(file) << error.toStdString();
        EXPECT_EQ(file->readAll(), expected);
        EXPECT_EQ(CanonicalFilePath(folder + name), CanonicalFilePath(dir.path()) + QLatin1Char('/') + name);
    }

    const QString raw = folder + DecodeFileName(Latin1Name);
    QString error;
    EXPECT_FALSE(OpenFileForReading(folder + QStringLiteral("missing.eml"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(OpenFileForReading(dir.path(), &error)) << "a folder is no file";

    // Removing the raw name leaves its look-alike.
    EXPECT_EQ(RemoveFilePath(raw), 0);
    EXPECT_EQ(RawFolderNames(QFile::encodeName(dir.path())), QList<QByteArray>{ReplacementName});
    EXPECT_NE(RemoveFilePath(raw), 0);
}

// A name that is no UTF-8 arrives from outside as bytes: a dropped or
// pasted file URL (percent escapes, or raw bytes in the list), the
// program's argv. Each comes back as the file itself, never its look-alike.
TEST(FileNameBytes, WaysInKeepTheBytes)
{
    const QString raw = QStringLiteral("/tmp/box/") + DecodeFileName(Latin1Name);
    const QString lookAlike = QStringLiteral("/tmp/box/") + QString::fromUtf8(ReplacementName);
    using F = TUrlFault;
    const struct
    {
        QByteArray Url;
        QString File;
        TUrlFault Fault = TUrlFault::None;
    } urls[] = {
        {"file:///tmp/box/caf%E9.eml", raw},
        {"file://localhost/tmp/box/caf%e9.eml", raw},
        {"file:///tmp/box/caf%EF%BF%BD.eml", lookAlike},
        {"file:///tmp/box/caf\xe9.eml", raw}, // a sender that did not escape
        {"FILE:///tmp/a%20b.eml#frag", "/tmp/a b.eml"},
        // The query and the fragment are no part of the path, whichever
        // comes first; a name's own "?" and "#" are escaped.
        {"file:///tmp/a.eml?view=1#top", "/tmp/a.eml"},
        {"file:///tmp/a.eml#top?view=1", "/tmp/a.eml"},
        {"file://localhost?x/tmp/a.eml", "", F::NotLocal},
        {"file:///tmp/why%3F%23.eml", "/tmp/why?#.eml"},
        {"file:///tmp/50%25.eml", "/tmp/50%.eml"},
        // An escape that spells no byte, or spells NUL, names no file.
        {"file:///tmp/50%.eml", "", F::BadEscape},
        {"file:///tmp/50%2.eml", "", F::BadEscape},
        {"file:///tmp/a%zz.eml", "", F::BadEscape},
        {"file:///tmp/a.eml%", "", F::BadEscape},
        {"file:///tmp/a.eml%00.txt", "", F::Nul},
        {"file:///tmp/a%2.eml?q=%", "", F::BadEscape},
        {"file:///tmp/a.eml?q=%00", "/tmp/a.eml"},
        {"file://otherhost/tmp/a.eml", "", F::NotLocal},
        {"http://example.org/a.eml", "", F::NotLocal},
        {"file:relative.eml", "", F::NotLocal},
    };
    for (const auto &c : urls) {
        TUrlFault fault = F::Nul;
        EXPECT_EQ(LocalFileOfUrl(c.Url, &fault), c.File) << c.Url.constData();
        EXPECT_EQ(fault, c.Fault) << c.Url.constData();
    }
    // Out and in again by the same bytes.
    EXPECT_EQ(UrlOfLocalFile(raw).toEncoded(), QByteArray("file:///tmp/box/caf%E9.eml"));
    EXPECT_EQ(LocalFileOfUrl(UrlOfLocalFile(raw)), raw);
    EXPECT_EQ(LocalFileOfUrl(UrlOfLocalFile(lookAlike)), lookAlike);

    // A drop: its uri-list as the sender wrote it; else its URLs.
    QMimeData list;
    list.setData(QStringLiteral("text/uri-list"),
                 "# dropped\r\nfile:///tmp/box/caf%E9.eml\r\nhttp://example.org/\r\nfile:///tmp/box/caf%EF%BF%BD.eml\r\n");
    EXPECT_EQ(LocalFilesOfMimeData(&list), (QStringList{raw, lookAlike}));
    QMimeData urlsOnly;
    urlsOnly.setUrls({UrlOfLocalFile(raw), QUrl::fromLocalFile(QStringLiteral("/tmp/plain.eml"))});
    EXPECT_EQ(LocalFilesOfMimeData(&urlsOnly), (QStringList{raw, QStringLiteral("/tmp/plain.eml")}));

    const char *argv[] = {"quillmont", "/tmp/box/caf\xe9.eml", "plain", nullptr};
    EXPECT_EQ(DecodeArguments(3, argv), (QStringList{raw, QStringLiteral("plain")}));
}

// The ways out: a path handed to the user or to other programs names the
// file's own bytes (its URL when the name is no UTF-8), never the U+FFFD
// look-alike that the same QString written as UTF-8 text would name.
TEST(FileNameBytes, WaysOutNameTheBytes)
{
    const QString raw = QStringLiteral("/tmp/a b/") + DecodeFileName(Latin1Name);
    const QString plain = QStringLiteral("/tmp/a b/caf\u00e9.eml");
    EXPECT_EQ(HandedOutPath(plain), plain);
    EXPECT_EQ(HandedOutPath(raw), QStringLiteral("file:///tmp/a%20b/caf%E9.eml"));
    EXPECT_EQ(LocalFileOfUrl(HandedOutPath(raw).toLatin1()), raw);

    const std::unique_ptr<QMimeData> data(MimeDataOfLocalFiles({raw, plain}));
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")),
              QByteArray("file:///tmp/a%20b/caf%E9.eml\r\nfile:///tmp/a%20b/caf%C3%A9.eml\r\n"));
    EXPECT_EQ(LocalFilesOfMimeData(data.get()), (QStringList{raw, plain}));
    EXPECT_EQ(data->text(), QStringLiteral("file:///tmp/a%20b/caf%E9.eml\n") + plain);
    EXPECT_FALSE(data->text().contains(QChar(0xFFFD)));
}

// Qt's file dialog names a Latin-1 file by its U+FFFD look-alike: the
// file itself is found when it alone looks so, and nothing is taken when
// the look-alike exists too.
TEST(FileNameBytes, QtNamesLeadToTheFileOrToNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString alone = dir.path() + QStringLiteral("/alone");
    const QString both = dir.path() + QStringLiteral("/both");
    ASSERT_TRUE(QDir().mkpath(alone) && QDir().mkpath(both));
    ASSERT_TRUE(WriteRawFile(RawPath(alone, Latin1Name), "latin"));
    ASSERT_TRUE(WriteRawFile(RawPath(both, Latin1Name), "latin"));
    ASSERT_TRUE(WriteRawFile(RawPath(both, ReplacementName), "look-alike"));
    const QString qtName = QFile::decodeName(Latin1Name);
    ASSERT_EQ(qtName, QString::fromUtf8(ReplacementName)); // what the dialog shows and answers

    bool ambiguous = true;
    EXPECT_EQ(FileOfQtName(alone + u'/' + qtName, &ambiguous), alone + u'/' + DecodeFileName(Latin1Name));
    EXPECT_FALSE(ambiguous);
    EXPECT_EQ(FileOfQtName(both + u'/' + qtName, &ambiguous), QString());
    EXPECT_TRUE(ambiguous);
    EXPECT_EQ(FileOfQtName(alone + QStringLiteral("/plain.eml"), &ambiguous), alone + QStringLiteral("/plain.eml"));
    EXPECT_EQ(FileOfQtName(alone + QStringLiteral("/gone\uFFFD.eml"), &ambiguous), QString());
    EXPECT_FALSE(ambiguous);
}

// A file read by offset: ReadAt fills what it is asked for up to the end;
// ReadSome answers one read, short only at the end (where a caller that asks
// for one byte more learns the end without a read of its own); a handle of
// a folder or of no file reads nothing.
TEST(FileNameBytes, ReadHandleReadsByOffset)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray bytes;
    for (int i = 0; bytes.size() < 300000; ++i)
        bytes += "line " + QByteArray::number(i) + "\r\n";
    const QString path = dir.filePath(QStringLiteral("read.eml"));
    ASSERT_TRUE(WriteRawFile(EncodeFileName(path), bytes));
    const TFileReadHandle file(path);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_EQ(file.Size(), bytes.size());
    QByteArray to(bytes.size() + 16, '\0');
    EXPECT_EQ(file.ReadAt(to.data(), bytes.size() + 16, 0), bytes.size());
    EXPECT_EQ(to.left(bytes.size()), bytes);
    const qsizetype at = 1000;
    EXPECT_EQ(file.ReadSome(to.data(), 4096, at), 4096);
    EXPECT_EQ(to.left(4096), bytes.mid(at, 4096));
    const qsizetype left = bytes.size() - at;
    EXPECT_EQ(file.ReadSome(to.data(), left + 1, at), left);
    EXPECT_EQ(to.left(left), bytes.mid(at));
    EXPECT_EQ(file.ReadSome(to.data(), 1, bytes.size()), 0);

    const TFileReadHandle folder(dir.path());
    EXPECT_FALSE(folder.IsOpen());
    EXPECT_EQ(folder.ReadSome(to.data(), 1, 0), -1);
    EXPECT_EQ(folder.ReadAt(to.data(), 1, 0), 0);
    EXPECT_FALSE(TFileReadHandle(dir.filePath(QStringLiteral("missing.eml"))).IsOpen());
}
