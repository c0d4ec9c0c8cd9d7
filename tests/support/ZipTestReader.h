#pragma once
// The members of a ZIP file (a workbook, a package) by name, read with
// libarchive, for tests that look into what a writer made.
#include <QFile>
#include <QMap>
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
