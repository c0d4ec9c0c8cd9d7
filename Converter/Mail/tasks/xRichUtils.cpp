#include "tasks/xRichUtils.h"
#include "FileNameBytes.h"

#include "text/CharsetConv.h"
#include "outlook/RTFHelper.h"
#include "tasks/xWordUtils.h"
#include "OutputFile.h"
#include "xFileUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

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
        // Read by the name's bytes: a look-alike's content is not this RTF's.
        const std::unique_ptr<QFile> file = OpenFileForReading(fileName);
        if (!file) {
            SetError(error, QStringLiteral("Cannot open \"%1\"").arg(fileName));
            return false;
        }
        content = file->readAll();
    }
    if (content.size() < 3 || !content.left(6).toLower().startsWith("{\\rtf1"))
        return true;
    if (removeFormFeeds && content.contains('\f')) {
        // The RTF stays as it was, byte for byte, less its form feeds.
        content.replace("\f", "");
        try {
            WriteOutputFile(fileName, content);
        } catch (const EInOutError &e) {
            SetError(error, e.Message());
            return false;
        }
    }
    // The converter reads a copy in the run's temporary folder; the document
    // takes the RTF's place only once it is complete, so a failure leaves
    // the RTF as it is and no file beside it is touched.
    const QString rtfName = MakeTempFileNameInTempDir(QStringLiteral("rtf"));
    // The copy is the content read above (less its form feeds), written as
    // every file is: whole or not at all.
    const auto copyOf = [&content](const QString &To) {
        try {
            WriteOutputFile(To, content);
            return true;
        } catch (const EInOutError &) {
            return false;
        }
    };
    if (rtfName.isEmpty() || !copyOf(rtfName)) {
        if (!rtfName.isEmpty())
            RemoveFilePath(rtfName);
        SetError(error, QStringLiteral("Cannot copy \"%1\" to the temporary folder").arg(fileName));
        return false;
    }
    const auto removeCopy = qScopeGuard([&] { RemoveFilePath(rtfName); });
    QString reason;
    // The result is always a DOCX package, whatever the file is called.
    bool converted = useWord && OfficeConvertFile(rtfName, fileName, true, &reason);
    if (!converted) {
        // Our own reader decides whether the document holds any text at all.
        if (RTFToText(AnsiToString(content)).trimmed().isEmpty()) {
            SetError(error, QStringLiteral("\"%1\" holds no text").arg(fileName));
            return false;
        }
        // Without the word-processor route the document is written by the
        // same headless converter; after its failure there is no other writer.
        if (!useWord)
            converted = OfficeConvertFile(rtfName, fileName, true, &reason);
    }
    if (!converted) {
        SetError(error, reason);
        return false;
    }
    return true;
}
