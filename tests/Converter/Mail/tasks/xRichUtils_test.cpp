/*
 * Covers the cases in which an RTF file is not turned into DOCX: it is no RTF, the office program
 * is missing, or the document has no text. The file is converted in place under its own name, so
 * each test also looks at what is left on disk after the call.
 */
#include "tasks/xRichUtils.h"
#include "tasks/xWordUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Hides every program on the search path for the life of the object.
struct TNoPrograms
{
    // The members are set up before the constructor body runs, so the old path is saved and the
    // empty folder exists by the time PATH is replaced. PATH belongs to the whole process, hence
    // the restore in the destructor.
    QByteArray Saved = qgetenv("PATH");
    QTemporaryDir Empty;
    TNoPrograms() { qputenv("PATH", QFile::encodeName(Empty.path())); }
    ~TNoPrograms() { qputenv("PATH", Saved); }
};

} // namespace

TEST(RichUtils, FileThatIsNotRtfIsLeftAlone)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("doc"));
    WriteAll(name, "plain\ftext");
    // No RTF means nothing to do, which counts as success. The form feed stays, although removal
    // was asked for.
    EXPECT_TRUE(ConvertRTFFileToDocx(name, true, true));
    EXPECT_EQ(ReadAll(name), QByteArray("plain\ftext"));
}

TEST(RichUtils, WithoutTheConverterFailsClearlyAndKeepsTheFile)
{
    TNoPrograms noPrograms;
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("doc"));
    WriteAll(name, "{\\rtf1\\ansi page one\\par\f page two}");
    // The first pass removes the form feed; the second starts from the cleaned file and must leave
    // it unchanged.
    for (bool useWord : {true, false}) {
        QString error;
        EXPECT_FALSE(ConvertRTFFileToDocx(name, true, useWord, &error));
        EXPECT_TRUE(error.contains(QLatin1String("not installed"))) << qPrintable(error);
        // Form feeds are gone, everything else is as it was, under the old name.
        EXPECT_EQ(ReadAll(name), QByteArray("{\\rtf1\\ansi page one\\par page two}"));
        // The temporary .rtf name used for the conversion must be gone after a failure too.
        EXPECT_FALSE(QFile::exists(name + QStringLiteral(".rtf")));
    }
    QString error;
    EXPECT_FALSE(WordConvertFile(name, name + QStringLiteral(".docx"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(RichUtils, EmptyDocumentIsNotConverted)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("doc"));
    // "Arial" belongs to the font table and is not document text; besides it there are just spaces
    // and a paragraph mark.
    WriteAll(name, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}   \\par}");
    QString error;
    EXPECT_FALSE(ConvertRTFFileToDocx(name, false, false, &error));
    EXPECT_TRUE(error.contains(QLatin1String("no text")));
    EXPECT_TRUE(QFile::exists(name));
}
