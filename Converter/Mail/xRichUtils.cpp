#include "xRichUtils.h"

#include "CharsetConv.h"
#include "RTFHelper.h"
#include "xWordUtils.h"

#include <QFile>
#include <QFileInfo>

namespace {

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

bool ConvertRTFFileToDocx(const QString &fileName, bool removeFormFeeds, bool useWord, QString *error)
{
    QByteArray content;
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            SetError(error, QStringLiteral("Cannot open \"%1\"").arg(fileName));
            return false;
        }
        content = file.readAll();
    }
    if (content.size() < 3 || !content.left(6).toLower().startsWith("{\\rtf1"))
        return true;
    if (removeFormFeeds && content.contains('\f')) {
        // The RTF stays as it was, byte for byte, less its form feeds.
        content.replace("\f", "");
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
            SetError(error, QStringLiteral("Cannot write \"%1\"").arg(fileName));
            return false;
        }
    }
    const QString rtfName = fileName + QStringLiteral(".rtf");
    QFile::remove(rtfName);
    if (!QFile::rename(fileName, rtfName)) {
        SetError(error, QStringLiteral("Cannot rename \"%1\"").arg(fileName));
        return false;
    }
    auto restore = [&] {
        QFile::remove(fileName);
        QFile::rename(rtfName, fileName);
    };
    QString reason;
    // The result is always a DOCX package, whatever the file is called.
    bool converted = useWord && OfficeConvertFile(rtfName, fileName, true, &reason);
    if (!converted) {
        // Our own reader decides whether the document holds any text at all.
        if (RTFToText(AnsiToString(content)).trimmed().isEmpty()) {
            restore();
            SetError(error, QStringLiteral("\"%1\" holds no text").arg(fileName));
            return false;
        }
        // Without the word-processor route the document is written by the
        // same headless converter; after its failure there is no other writer.
        if (!useWord)
            converted = OfficeConvertFile(rtfName, fileName, true, &reason);
    }
    if (!converted) {
        restore();
        SetError(error, reason);
        return false;
    }
    QFile::remove(rtfName);
    return true;
}
