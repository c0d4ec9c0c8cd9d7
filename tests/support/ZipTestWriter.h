#pragma once
// ZIP archives made by the tests, as archivers write them: libarchive's ZIP
// writer, deflated members with their own times. Names are stored exactly as
// given (unsafe ones too: "../x", "/abs"), so tests can make the archives a
// hostile sender would.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <archive.h>
#include <archive_entry.h>
#include <ctime>

struct TZipTestEntry
{
    QString Name; // a trailing "/" makes a folder entry
    QByteArray Data;
};

// Writes Entries into Path; false when libarchive refuses.
inline bool WriteTestZip(const QString &Path, const QList<TZipTestEntry> &Entries, bool Deflate = true)
{
    struct archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, Deflate ? "zip:compression=deflate" : "zip:compression=store");
    bool ok = archive_write_open_filename(a, QFile::encodeName(Path).constData()) == ARCHIVE_OK;
    for (const TZipTestEntry &item : Entries) {
        if (!ok)
            break;
        struct archive_entry *e = archive_entry_new();
        const QByteArray name = item.Name.toUtf8();
        archive_entry_set_pathname_utf8(e, name.constData());
        const bool dir = item.Name.endsWith(u'/');
        archive_entry_set_filetype(e, dir ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, dir ? 0755 : 0644);
        archive_entry_set_size(e, dir ? 0 : item.Data.size());
        archive_entry_set_mtime(e, time_t(1765000000), 0);
        ok = archive_write_header(a, e) == ARCHIVE_OK
             && (dir || item.Data.isEmpty() || archive_write_data(a, item.Data.constData(), size_t(item.Data.size())) == item.Data.size());
        archive_entry_free(e);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// A mail of Size bytes or more whose body does not repeat (so that deflate
// keeps it large): the archive and its member are larger than any buffer
// on the way.
inline QByteArray LargeTestMail(const QByteArray &Subject, int Size)
{
    QByteArray mail = "From: Ada Quill <ada@example.org>\r\nTo: Bo Marsh <bo@example.org>\r\nSubject: " + Subject
                      + "\r\nDate: Mon, 07 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
    quint32 seed = 2463534242u;
    while (mail.size() < Size) {
        QByteArray line;
        for (int i = 0; i < 76; ++i) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            line += char('!' + seed % 90);
        }
        mail += line + "\r\n";
    }
    return mail;
}

// An entry as DOS and Windows zip tools store it: the name's bytes as they
// are (code page 437, or the ANSI code page), the UTF-8 flag (bit 11) only
// where a tool sets it, and optionally the Info-ZIP Unicode path field
// (0x7075) that some tools add beside a code-page name.
struct TRawZipEntry
{
    QByteArray NameBytes;
    QByteArray Data;
    bool Utf8Flag = false;
    QByteArray UnicodePath = {}; // UTF-8; empty: no field
    quint32 UnixMode = 0;        // nonzero: "made by" Unix with this mode (a link: 0120777)
};

// How the end of a hand-made archive may lie or carry more: the entry count
// its end record gives (-1: the true one), its comment, and bytes before
// the archive (as a self-extracting program has them; the offsets stay
// those of the archive alone).
struct TRawZipEnd
{
    int Count = -1;
    QByteArray Comment = {};
    QByteArray Prefix = {};
};

// Writes the entries stored (no compression), with a local header, data,
// the central directory and its end record, "made by" MS-DOS.
inline bool WriteRawZip(const QString &Path, const QList<TRawZipEntry> &Entries, const TRawZipEnd &End = {})
{
    const auto le16 = [](QByteArray &Out, quint32 V) {
        Out += char(V & 0xff);
        Out += char((V >> 8) & 0xff);
    };
    const auto le32 = [&](QByteArray &Out, quint32 V) {
        le16(Out, V & 0xffff);
        le16(Out, V >> 16);
    };
    const auto crcOf = [](const QByteArray &Data) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char c : Data) {
            crc ^= quint8(c);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    QByteArray out, central;
    for (const TRawZipEntry &e : Entries) {
        const quint32 crc = crcOf(e.Data);
        QByteArray extra;
        if (!e.UnicodePath.isEmpty()) {
            QByteArray body(1, char(1));
            le32(body, crcOf(e.NameBytes));
            body += e.UnicodePath;
            le16(extra, 0x7075);
            le16(extra, quint32(body.size()));
            extra += body;
        }
        const quint32 offset = quint32(out.size());
        const quint32 flags = e.Utf8Flag ? 0x800 : 0;
        // time 12:00, date 2025-11-01 in DOS form
        const quint32 time = 12u << 11, date = ((2025u - 1980u) << 9) | (11u << 5) | 1u;
        QByteArray local;
        le32(local, 0x04034b50);
        le16(local, 20);
        le16(local, flags);
        le16(local, 0);
        le16(local, time);
        le16(local, date);
        le32(local, crc);
        le32(local, quint32(e.Data.size()));
        le32(local, quint32(e.Data.size()));
        le16(local, quint32(e.NameBytes.size()));
        le16(local, quint32(extra.size()));
        out += local + e.NameBytes + extra + e.Data;
        QByteArray entry;
        le32(entry, 0x02014b50);
        le16(entry, e.UnixMode ? 0x0314 : 20); // made by Unix 2.0 or MS-DOS 2.0
        le16(entry, 20);
        le16(entry, flags);
        le16(entry, 0);
        le16(entry, time);
        le16(entry, date);
        le32(entry, crc);
        le32(entry, quint32(e.Data.size()));
        le32(entry, quint32(e.Data.size()));
        le16(entry, quint32(e.NameBytes.size()));
        le16(entry, quint32(extra.size()));
        le16(entry, 0); // comment
        le16(entry, 0); // disk
        le16(entry, 0); // internal attributes
        le32(entry, e.UnixMode ? e.UnixMode << 16 : 0x20); // the Unix mode, or the DOS archive bit
        le32(entry, offset);
        central += entry + e.NameBytes + extra;
    }
    const quint32 centralOffset = quint32(out.size());
    out += central;
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    const quint32 count = End.Count < 0 ? quint32(Entries.size()) : quint32(End.Count);
    le16(out, count);
    le16(out, count);
    le32(out, quint32(central.size()));
    le32(out, centralOffset);
    le16(out, quint32(End.Comment.size()));
    out = End.Prefix + out + End.Comment;
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size() && file.flush();
}
