#include "WizardPathHelper.h"

#include "ConvMan.h"
#include "FileList.h"
#include "FileNameBytes.h"
#include "xFileUtil.h"

#include <QDir>

namespace {

// The path itself when it exists, else its nearest existing ancestor; "/"
// at the latest, since the path is absolute. Looked at by the names'
// bytes, so a folder whose name is no UTF-8 is judged itself, never its
// look-alike or a parent.
QString NearestExisting(const QString &Path)
{
    QString path = QDir::cleanPath(Path);
    // Each step drops one component, so a path has at most its length steps.
    for (qsizetype steps = path.size(); steps >= 0 && !PathExists(path); --steps) {
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
        if (parent == path)
            break;
        path = parent;
    }
    return path;
}

// The folder part of a path, with its trailing "/".
QString FolderOfWizardPathHelper(const QString &Path)
{
    return Path.left(Path.lastIndexOf(u'/') + 1);
}

bool Fail(QString &Message, const char *Text)
{
    Message = ConvTranslate(Text);
    return false;
}

} // namespace

bool TWizardPathHelper::CheckPath(const QString &Path, QString &Message)
{
    Message.clear();
    if (Path.trimmed().isEmpty())
        return Fail(Message, "File name cannot be empty");
    for (const QChar c : Path)
        if (c.unicode() < 32 || c.unicode() == 127)
            return Fail(Message, "Invalid characters in the path");
    if (!Path.startsWith(u'/'))
        return Fail(Message, "Invalid path");
    const QString existing = NearestExisting(FolderOfWizardPathHelper(Path));
    if (!IsFolderPath(existing))
        return Fail(Message, "Invalid path");
    if (IsOnReadOnlyFileSystem(existing))
        return Fail(Message, "Cannot write files to a read-only drive");
    return true;
}

QString TWizardPathHelper::SourceFolder(const TFileList *List)
{
    if (!List)
        return {};
    if (!List->BasePath().isEmpty())
        return IncludeTrailingSlash(List->BasePath());
    return List->Count() > 0 ? FolderOfWizardPathHelper(List->GetPath(0)) : QString();
}

bool TWizardPathHelper::CanCreateFilesIn(const QString &Folder)
{
    const QString existing = NearestExisting(Folder);
    return IsFolderPath(existing) && IsFolderWritable(existing);
}

bool TWizardFolderHelper::CheckFolder(const QString &Folder, QString &Message)
{
    // A blank text stays blank: the separator added would hide it.
    const QString folder = Folder.trimmed().isEmpty() ? Folder : IncludeTrailingSlash(Folder);
    if (!CheckPath(folder, Message))
        return false;
    if (!CanCreateFilesIn(folder))
        return Fail(Message, "Cannot create files in this folder");
    return true;
}

bool TWizardFileHelper::CheckFileName(const QString &FileName, const QSet<QString> &Sources, QString &Message)
{
    if (!CheckPath(FileName, Message))
        return false;
    if (FileName.endsWith(u'/') || FileName.endsWith(u'\\'))
        return Fail(Message, "Please, point out the file name");
    if (!CanCreateFilesIn(FolderOfWizardPathHelper(FileName)))
        return Fail(Message, "Cannot create files in this folder");
    if (IsFolderPath(FileName))
        return Fail(Message, "The folder with such name already exists");
    const QString canonical = CanonicalFilePath(FileName);
    if (!canonical.isEmpty() && Sources.contains(canonical))
        return Fail(Message, "Cannot convert file to itself");
    return true;
}

bool TWizardFileHelper::CheckFileName(const QString &FileName, const TFileList *Sources, QString &Message)
{
    return CheckFileName(FileName, CanonicalSourcePaths(Sources), Message);
}

QSet<QString> TWizardFileHelper::CanonicalSourcePaths(const TFileList *List)
{
    QSet<QString> out;
    if (!List)
        return out;
    for (int i = 0; i < List->Count(); ++i) {
        const QString canonical = CanonicalFilePath(List->GetPath(i));
        if (!canonical.isEmpty())
            out.insert(canonical);
    }
    return out;
}
