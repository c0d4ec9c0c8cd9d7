#pragma once
// The members of a ZIP file (a workbook, a package) by name, read with
// libarchive, for tests that look into what a writer made.
#include <QFile>
#include <QMap>
#include <QString>
#include <archive.h>
#include <archive_entry.h>

// Empty when the file cannot be read.
inline QMap<QString, QByteArray> ReadZipMembers(const QString &File)
{
    QMap<QString, QByteArray> members;
    archive *reader = archive_read_new();
    archive_read_support_format_zip(reader);
    if (archive_read_open_filename(reader, QFile::encodeName(File).constData(), 65536) == ARCHIVE_OK) {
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
