/*
 * Gives attachments a name that can change without touching what they stand for. An entry either
 * wraps another attachment and passes questions about content and MIME values on to it, or holds a
 * data stream of its own. Its name is settled on creation, by the generator when none is given.
 * Adding to the list doesn't compare names, so UniqueFileNames has to run once the list is filled.
 */
#include "message/MailDynamicAttach.h"
#include "message/FileMailMsg.h"
#include "model/MailFileName.h"

#include <QHash>

std::shared_ptr<TDynamicAttach> TDynamicAttach::Create(std::shared_ptr<IEmptyNameGenerator> generator,
                                                       std::shared_ptr<IMailAttach> src)
{
    std::shared_ptr<TDynamicAttach> a(new TDynamicAttach());
    a->FGenerator = std::move(generator);
    a->FSrc = std::move(src);
    // A null source counts as nameless, so the generator is asked then too.
    a->NameFromGenerator(a->FSrc ? a->FSrc->FileName() : QString());
    return a;
}

std::shared_ptr<TDynamicAttach> TDynamicAttach::Create(std::shared_ptr<IEmptyNameGenerator> generator,
                                                       const QString &fileName, std::shared_ptr<QIODevice> data,
                                                       std::shared_ptr<IMailAttach> pattern)
{
    std::shared_ptr<TDynamicAttach> a(new TDynamicAttach());
    a->FGenerator = std::move(generator);
    a->FData = std::move(data);
    a->FPattern = std::move(pattern);
    a->NameFromGenerator(fileName);
    return a;
}

void TDynamicAttach::NameFromGenerator(const QString &name)
{
    FFileName = name;
    // shared_from_this needs an owning shared_ptr, so this can't move into the constructor. Both
    // Create methods set the source or data first, so the generator can already query the
    // attachment.
    if (FFileName.isEmpty() && FGenerator)
        FFileName = FGenerator->GenerateAttachName(shared_from_this());
}

std::shared_ptr<IMailAttach> TDynamicAttach::Source()
{
    if (FSrc)
        return FSrc;
    return shared_from_this();
}

QString TDynamicAttach::ContentID()
{
    // The source's answer is final, even when empty; the pattern counts only for entries without a
    // source.
    if (FSrc)
        return FSrc->ContentID();
    return FPattern ? FPattern->ContentID() : QString();
}

QString TDynamicAttach::ContentDisposition()
{
    if (FSrc)
        return FSrc->ContentDisposition();
    return FPattern ? FPattern->ContentDisposition() : QString();
}

QString TDynamicAttach::ContentLocation()
{
    if (FSrc)
        return FSrc->ContentLocation();
    return FPattern ? FPattern->ContentLocation() : QString();
}

std::shared_ptr<IMailMessage> TDynamicAttach::AsMailMessage()
{
    if (FSrc)
        return FSrc->AsMailMessage();
    if (!FMailMsgDone) {
        const QString name = FileName();
        // "Offer.v2.MSG" gives ".msg": only the last dot counts, in any letter case.
        const QString ext = name.mid(name.lastIndexOf(u'.')).toLower();
        if (FData && name.contains(u'.')
            && (ext == QLatin1String(".msg") || ext == QLatin1String(".eml") || ext == QLatin1String(".emlx")
                || ext == QLatin1String(".mim"))) {
            // Content() hands out this same device, so an earlier reader may have left it at
            // another position.
            FData->seek(0);
            // A message that cannot be read (an item cut short) is refused
            // with why to every caller, not only to the first.
            FMailMsg = TFileMailMsgRequest::Create(FData)->OpenMessage();
        }
        // A null result is kept as well, so a later rename to ".eml" doesn't bring a new attempt.
        FMailMsgDone = true;
    }
    return FMailMsg;
}

std::shared_ptr<IMailAttach> TDynamicAttachList::GetAttach(int index)
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FList[size_t(index)];
}

std::shared_ptr<IMailAttach> TDynamicAttachList::Add(std::shared_ptr<IMailAttach> src)
{
    auto a = TDynamicAttach::Create(FGenerator, std::move(src));
    FList.push_back(a);
    return a;
}

std::shared_ptr<IMailAttach> TDynamicAttachList::Add(const QString &fileName, std::shared_ptr<QIODevice> data)
{
    auto a = TDynamicAttach::Create(FGenerator, fileName, std::move(data));
    FList.push_back(a);
    return a;
}

void TDynamicAttachList::Delete(int index)
{
    // Later entries move down by one, so a loop that deletes should run from the end.
    if (index >= 0 && index < Count())
        FList.erase(FList.begin() + index);
}

void TDynamicAttachList::UniqueFileNames()
{
    // A new name is checked too, so that no two attachments end up with one
    // name (a later "a.txt" must not take an earlier "a (1).txt").
    TUniqueNames names;
    for (int i = 0; i < Count(); ++i) {
        auto &a = FList[size_t(i)];
        QString name = a->FileName();
        // The number is the position in the list: a nameless third entry becomes "Attach 3".
        if (name.isEmpty())
            name = QStringLiteral("Attach %1").arg(i + 1);
        const QString unique = names.Add(name);
        // Only this entry's name changes; a wrapped source keeps its own.
        if (unique != a->FileName())
            a->SetFileName(unique);
    }
}
