/*
 * Supplies what the mail converters share: the report's column definition, the current mail module
 * and the messages of file-list entries. RegisterMailProjectData installs the column builder,
 * which derives its XML from the fields of a file store. A module that is no slave makes itself
 * current on creation and withdraws on destruction. GetMailMsg keeps each message in its entry's
 * "mail" info, which InitFileList arranges to have freed.
 */
#include "tasks/dmMail.h"

#include "ConvMailOptions.h"
#include "DataStore.h"
#include "FileList.h"

#include <iterator>

TMailProjectData *CurrentMailProjectData = nullptr;

namespace {
struct TColumnType
{
    TFieldType FieldType;
    const char *FieldTypeName;
    const char *ColumnType; // none: no report column shows it
};
// ColumnTypeOf falls back to the last row, so the row without a column type has to stay last.
const TColumnType ColumnTypes[] = {
    {TFieldType::ftString, "ftString", "varchar"},
    {TFieldType::ftWideString, "ftWideString", "uvarchar"},
    {TFieldType::ftInteger, "ftInteger", "int"},
    {TFieldType::ftLargeint, "ftLargeint", "int"},
    {TFieldType::ftBoolean, "ftBoolean", "boolean"},
    {TFieldType::ftFloat, "ftFloat", "float"},
    {TFieldType::ftDateTime, "ftDateTime", "datetime"},
    {TFieldType::ftMemo, "ftMemo", "memo"},
    {TFieldType::ftVariant, "ftVariant", nullptr},
};

const TColumnType &ColumnTypeOf(TFieldType FieldType)
{
    for (const TColumnType &t : ColumnTypes)
        if (t.FieldType == FieldType)
            return t;
    return ColumnTypes[std::size(ColumnTypes) - 1];
}
}

std::unique_ptr<TxmlNode> ReportFileStoreBuilder(int ReportMode)
{
    Q_UNUSED(ReportMode);
    if (!FileStoreClass)
        throw EProjectData(QStringLiteral("FileStoreClass not assigned"));
    // The store is made only to read its field definitions; data points into it, so it must live
    // until the loop ends.
    const std::unique_ptr<TDataStore> store = FileStoreClass(QStringLiteral("report"));
    auto root = std::make_unique<TxmlNode>(QStringLiteral("root"));
    TxmlNode *columns = root->Add(QStringLiteral("columns"));
    const TMemData *data = store->Data();
    for (int i = 0; i < data->FieldCount(); ++i) {
        const TMemField *field = data->Fields(i);
        if (!field->Visible)
            continue;
        const TColumnType &type = ColumnTypeOf(field->DataType());
        if (!type.ColumnType)
            throw EProjectData(QStringLiteral("Unknown field data type ") + field->FieldName() + QStringLiteral(": ") +
                               QString::fromLatin1(type.FieldTypeName));
        TxmlNode *column = columns->Add(QStringLiteral("column"));
        column->SetValues(QStringLiteral("name"), field->FieldName());
        column->SetValues(QStringLiteral("type"), QString::fromLatin1(type.ColumnType));
        if (field->DataType() == TFieldType::ftString || field->DataType() == TFieldType::ftWideString)
            column->SetValueInt(QStringLiteral("size"), field->Size());
        if (field->DataType() == TFieldType::ftDateTime)
            column->SetValues(QStringLiteral("format"), QStringLiteral("dateformat"));
        column->SetValues(QStringLiteral("caption"), field->DisplayLabel());
        // A visible ftLargeint field "FileSize" thus becomes a column of type "int" with format
        // "filesize" and no size, since only the two string types carry one.
        if (field->FieldName().compare(QLatin1String("FileSize"), Qt::CaseInsensitive) == 0)
            column->SetValues(QStringLiteral("format"), QStringLiteral("filesize"));
    }
    return root;
}

bool ReportFileStoreBuilderInstalled()
{
    using TBuilderProc = std::unique_ptr<TxmlNode> (*)(int);
    // target gives null unless the hook holds a plain function pointer of exactly this type, so a
    // lambda that merely calls the builder does not count as installed.
    const TBuilderProc *proc = ReportColumnsBuilder.target<TBuilderProc>();
    return proc && *proc == &ReportFileStoreBuilder;
}

void RegisterMailProjectData()
{
    ReportColumnsBuilder = &ReportFileStoreBuilder;
}

TMailProjectData::TMailProjectData() = default;

TMailProjectData::~TMailProjectData()
{
    // Called here because a virtual call made from a base destructor would no longer reach this
    // class's DataModuleDestroy.
    Destroy();
}

bool TMailProjectData::IsRootPath(const QString &Path) const
{
    return Path.isEmpty() || Path.compare(QLatin1String("root"), Qt::CaseInsensitive) == 0 ||
           Path.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
}

std::unique_ptr<TConverterOptions> TMailProjectData::CreateOptions() const
{
    return std::make_unique<TMailConverterOptions>();
}

void TMailProjectData::DataModuleCreate()
{
    if (!Slave()) {
        // Set before the base set-up, so that code running in it already finds this module.
        CurrentMailProjectData = this;
        FMailFolderInfo = std::make_unique<TMailFolderInfo>();
    }
    TProjectData::DataModuleCreate();
}

void TMailProjectData::DataModuleDestroy()
{
    TProjectData::DataModuleDestroy();
    if (!Slave()) {
        // A module created later may have taken the pointer over, and then it stays. Clearing it
        // does not bring back the module that was current before.
        if (CurrentMailProjectData == this)
            CurrentMailProjectData = nullptr;
        FMailFolderInfo.reset();
    }
}

void TMailProjectData::InitFileList(TFileList &List)
{
    // The list holds a bare void pointer; the cast lets the destructor run and release the message
    // held in Msg.
    List.SetOnDestroyCustomInfo(QStringLiteral("mail"), [](void *Data) { delete static_cast<TFileListInfo *>(Data); });
}

std::shared_ptr<IMailMessage> TMailProjectData::GetMailMsg(TFileList &List, int Idx)
{
    auto *info = static_cast<TFileListInfo *>(List.GetInfo(Idx, QStringLiteral("mail")));
    if (!info)
        return {};
    if (info->Msg)
        return info->Msg;
    const std::unique_ptr<TMailMessage> rec = TMailMessage::Create(&List, Idx);
    if (MessageBus)
        MessageBus->Publish(QStringLiteral("request.mail"), rec.get(), false);
    // Read straight after Publish, so a subscriber must have written its answer before that call
    // returns. An empty answer is not remembered as one: the next call for the entry asks again.
    info->Msg = rec->Msg;
    return info->Msg;
}
