#pragma once
// The project data of the mail converters: the current mail module, its
// folder map, and the mail converter options.
#include "model/MailFolderInfo.h"
#include "dmProject.h"

class TMailProjectData;
class TFileList;

class EMailPathException : public Exception
{
public:
    using Exception::Exception;
};

extern TMailProjectData *CurrentMailProjectData; // not owned

// The report-column definition of the file store: a "root" node with one
// "columns" child holding a "column" per visible field of a store of
// FileStoreClass named "report". The report mode is not consulted. Raises
// EProjectData when FileStoreClass is unset or a field has a type no report
// column can show.
std::unique_ptr<TxmlNode> ReportFileStoreBuilder(int ReportMode);
// True while ReportColumnsBuilder is ReportFileStoreBuilder.
bool ReportFileStoreBuilderInstalled();
// Module registration: installs ReportFileStoreBuilder.
void RegisterMailProjectData();

class TMailProjectData : public TProjectData
{
    Q_OBJECT
public:
    TMailProjectData();
    ~TMailProjectData() override;
    TMailFolderInfo *MailFolderInfo() const { return FMailFolderInfo.get(); }
    // True for the paths that stand for the whole store.
    virtual bool IsRootPath(const QString &Path) const;
    // Makes List free the "mail" info of its entries (a TFileListInfo).
    virtual void InitFileList(TFileList &List);
    // The message of entry Idx: the one its "mail" info holds, else the
    // answer to "request.mail", kept in the info so it is opened once. None
    // for an entry without "mail" info.
    std::shared_ptr<IMailMessage> GetMailMsg(TFileList &List, int Idx);

    // The global options of the mail module carry the mail log template.
    std::unique_ptr<TConverterOptions> CreateOptions() const override;

protected:
    void DataModuleCreate() override;
    void DataModuleDestroy() override;

private:
    std::unique_ptr<TMailFolderInfo> FMailFolderInfo;
};
