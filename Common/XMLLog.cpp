#include "XMLLog.h"
#include "FileNameBytes.h"
#include "xFileUtil.h"

#include "xToken.h"

#include <QDebug>

QString LogConvertResultText(TLogConvertResult res)
{
    switch (res) {
    case lcrOK: return QStringLiteral("success");
    case lcrCancel: return QStringLiteral("cancel");
    case lcrSkip: return QStringLiteral("skip");
    case lcrRetry: break;
    }
    return QString();
}

TXMLLog::TXMLLog(QObject *owner) : FOwner(owner), FLog(std::make_unique<TxmlNode>()) {}

TXMLLog::~TXMLLog()
{
    try {
        Save();
    } catch (const std::exception &e) {
        // A destructor never throws. A job's run saves its log itself and
        // tells a failure (TCustomConverter::SaveXMLLog); this is the last
        // write of a log no run saved.
        qWarning("XML log not written: %s", e.what());
    }
}

void TXMLLog::Save()
{
    if (FFileName.isEmpty())
        return;
    // Marked first: a failure is the caller's to report, not the
    // destructor's to repeat.
    FSaved = true;
    FLog->SaveToFile(FFileName);
}

void TXMLLog::Open(const QString &fileName, int mode)
{
    Q_UNUSED(mode)
    FFileName = fileName;
    FIsOpen = true;
}

TxmlNode *TXMLLog::CurrentSource() const
{
    return FCurrentSources && FCurrentSources->Count() > 0 ? FCurrentSources->Nodes(FCurrentSources->Count() - 1)
                                                           : nullptr;
}

TxmlNode *TXMLLog::AddSource(const QString &fileName, const QString &fileType, TLogConvertResult res)
{
    FSaved = false;
    if (!FCurrentSources)
        FCurrentSources = FLog->Add(QStringLiteral("files"));
    // Without a file the log keeps only the latest source, on "files" itself.
    TxmlNode *entry = FFileName.isEmpty() ? FCurrentSources : FCurrentSources->Add(QStringLiteral("file"));
    // A log is text: a name's bytes outside UTF-8 are spelt out as the list
    // shows them (as text they would name a U+FFFD look-alike).
    entry->SetValues(QStringLiteral("path"), DisplayFileName(fileName));
    if (!fileType.isEmpty())
        entry->SetValues(QStringLiteral("type"), fileType);
    entry->SetValues(QStringLiteral("result"), LogConvertResultText(res));
    return entry;
}

TxmlNode *TXMLLog::AddSource(const QString &fileName, const QString &fileType)
{
    return AddSource(fileName, fileType.isEmpty() ? GetFileExtLower(fileName) : fileType, lcrRetry);
}

void TXMLLog::SetConvertResult(TLogConvertResult res, const QString &reason)
{
    TxmlNode *entry = CurrentSource();
    if (!entry)
        return;
    FSaved = false;
    entry->SetValues(QStringLiteral("result"), LogConvertResultText(res));
    if (res != lcrOK && !reason.isEmpty())
        entry->SetValues(QStringLiteral("reason"), reason);
}

TxmlNode *TXMLLog::AddInfo(const QString &name)
{
    FSaved = false;
    TxmlNode *entry = CurrentSource();
    return entry ? entry->Add(name) : FLog.get();
}

TxmlNode *TXMLLog::AddDestination(const QString &fileName)
{
    FSaved = false;
    if (!FCombine.empty()) {
        TxmlNode *group = FCombine.back();
        TxmlNode *destination = group->OpenNode(QStringLiteral("destination"));
        const QString path = QStringLiteral("path");
        const QString shown = DisplayFileName(fileName);
        if (TxmlNode *file = destination->FindNodeByAttr(QStringLiteral("file"), path, shown))
            return file;
        TxmlNode *file = destination->Add(QStringLiteral("file"));
        file->SetValues(path, shown);
        return file;
    }
    // Once the log had a combine group, destinations outside one are not
    // recorded.
    if (FHadCombine)
        return nullptr;
    TxmlNode *entry = CurrentSource();
    if (entry)
        entry->SetValues(QStringLiteral("destination"), DisplayFileName(fileName));
    return entry;
}

void TXMLLog::StartCombine()
{
    FSaved = false;
    TxmlNode *group = FLog->Add(QStringLiteral("combine"));
    FCombine.push_back(group);
    FHadCombine = true;
    FCurrentSources = group->Add(QStringLiteral("source"));
}

void TXMLLog::EndCombine()
{
    if (!FCombine.empty())
        FCombine.pop_back();
    FCurrentSources = FCombine.empty() ? nullptr : FCombine.back()->Find(QStringLiteral("source"));
}

void TXMLLog::MergeLog(const QString &fileName)
{
    std::unique_ptr<TxmlNode> other;
    try {
        other = LoadXMLFile(fileName);
    } catch (const EXMLError &) {
        return;
    }
    TxmlNode *source = other->GetNode(QStringLiteral("files\\file"));
    TxmlNode *entry = CurrentSource();
    if (!source || !entry)
        return;
    FSaved = false;
    const QString pathName = QStringLiteral("path");
    const QString path = entry->Values(pathName);
    entry->ClearValues();
    if (const TStrAttrHash *attrs = (source->Value(), source->Attr()))
        for (int i = 0; i < attrs->Count(); ++i)
            entry->SetValues(attrs->GetItem(i).Name, attrs->GetItem(i).Value);
    entry->SetValues(pathName, path);
    while (source->Count() > 0)
        source->Nodes(0)->SetParent(entry);
}
