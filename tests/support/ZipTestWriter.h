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
