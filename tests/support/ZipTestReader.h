#pragma once
// The members of a ZIP file (a workbook, a package) by name, read with
// libarchive, for tests that look into what a writer made; and packages of
// given parts written with it.
#include <QFile>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <archive.h>
#include <archive_entry.h>

namespace ZipTestDetail {
// Reads every member of an opened archive, then frees the reader.
inline QMap<QString, QByteArray> ReadAll(archive *reader, bool opened)
{
    QMap<QString, QByteArray> members;
    if (opened) {
        archive_entry *entry = nullptr;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            QByteArray data;
            char buffer[8192];
            la_ssize_t n;
            while ((n = archive_read_data(reader, buffer, sizeof buffer)) > 0)
                data.append(buffer, n);
            members.insert(QString::fromUtf8(archive_entry_pathname(entry)), data);
        }
    }
    archive_read_free(reader);
    return members;
}
} // namespace ZipTestDetail

// Empty when the file cannot be read.
inline QMap<QString, QByteArray> ReadZipMembers(const QString &File)
{
    archive *reader = archive_read_new();
    archive_read_support_format_zip(reader);
    const bool opened = archive_read_open_filename(reader, QFile::encodeName(File).constData(), 65536) == ARCHIVE_OK;
    return ZipTestDetail::ReadAll(reader, opened);
}

// The same for an archive held in memory.
inline QMap<QString, QByteArray> ReadZipMembersFromBytes(const QByteArray &Zip)
{
    archive *reader = archive_read_new();
    archive_read_support_format_zip(reader);
    const bool opened = archive_read_open_memory(reader, Zip.constData(), size_t(Zip.size())) == ARCHIVE_OK;
    return ZipTestDetail::ReadAll(reader, opened);
}

// A ZIP package of these parts (name, bytes), deflated, as libarchive
// writes one. False when it could not be written.
inline bool WriteZipMembers(const QString &File, const QList<QPair<QByteArray, QByteArray>> &Parts)
{
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    bool ok = archive_write_open_filename(a, QFile::encodeName(File).constData()) == ARCHIVE_OK;
    for (const auto &[name, bytes] : Parts) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, bytes.size());
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK
             && archive_write_data(a, bytes.constData(), size_t(bytes.size())) == la_ssize_t(bytes.size());
        archive_entry_free(entry);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}
