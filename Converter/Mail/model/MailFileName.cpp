#include "model/MailFileName.h"
#include "xFileUtil.h"

QString SanitizeFileName(const QString &name)
{
    // Only the base name counts: whatever precedes the last separator of
    // either kind is dropped. The rest goes through the common library's one
    // file-name sanitiser.
    const QString base = ExtractNameAnySlash(name);
    const QString valid = MakeValidFileName(base);
    return valid.isEmpty() && !base.isEmpty() ? QStringLiteral("_") : valid;
}

QString FileNameExt(const QString &name)
{
    const QString file = ExtractNameAnySlash(name);
    const qsizetype dot = file.lastIndexOf(u'.');
    return dot >= 0 ? file.mid(dot) : QString();
}

void SplitFileName(const QString &name, QString &folder, QString &base, QString &ext)
{
    folder = ExtractPathAnySlash(name);
    base = RemoveFileExt(name, false);
    ext = FileNameExt(name);
}

QString TUniqueNames::Add(const QString &name)
{
    const QString result = FreeFileName(
        name, [this](const QString &Candidate) { return FTaken.contains(Candidate.toCaseFolded()); },
        &FCounters[name.toCaseFolded()]);
    FTaken.insert(result.toCaseFolded());
    return result;
}
