#include "ReportTask.h"
#include "CSVOutput.h"
#include "ExcelOutput.h"
#include "HTMLOutput.h"
#include "MemData.h"
#include "OffThreadJob.h"
#include "OutputFile.h"
#include "PDFOutput.h"
#include "TextOutput.h"
#include "dmProject.h"
#include "pmReportProp.h"
#include "pmReportSource.h"
#include "xFileUtil.h"
#include "xSQLite.h"
#include "xShell.h"

#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <array>
#include <atomic>

namespace {

QHash<int, TReportOutputClass> &OutputClasses()
{
    static QHash<int, TReportOutputClass> classes;
    return classes;
}

struct TLeadingField
{
    const char *Name;
    TFieldType Type;
    int Size;
};
// The fields every working table starts with; the writers read the folder
// flag, owner, name, level and path of a row from them.
const std::array<TLeadingField, 8> LeadingFields{{{"id", TFieldType::ftInteger, 0},
                                                  {"name", TFieldType::ftWideString, 255},
                                                  {"path", TFieldType::ftWideString, 255},
                                                  {"owner_id", TFieldType::ftInteger, 0},
                                                  {"order_str", TFieldType::ftWideString, 255},
                                                  {"line", TFieldType::ftInteger, 0},
                                                  {"level", TFieldType::ftInteger, 0},
                                                  {"is_folder", TFieldType::ftInteger, 0}}};

bool IsLeadingField(const QString &Name)
{
    for (const TLeadingField &field : LeadingFields)
        if (Name.compare(QLatin1String(field.Name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool IsTextType(TFieldType Type)
{
    return Type == TFieldType::ftString || Type == TFieldType::ftWideString || Type == TFieldType::ftMemo;
}

bool IsNumberType(TFieldType Type)
{
    return Type == TFieldType::ftInteger || Type == TFieldType::ftLargeint || Type == TFieldType::ftBoolean
           || Type == TFieldType::ftFloat;
}

// Whether a value of the source field can go into the working field.
bool Compatible(TFieldType From, TFieldType To)
{
    if (From == To || To == TFieldType::ftVariant)
        return true;
    if (IsTextType(To))
        return IsTextType(From);
    if (IsNumberType(To))
        return IsNumberType(From);
    return false;
}

// SW_SHOW of the shell's show modes.
constexpr int ShowNormal = 5;

} // namespace

std::unique_ptr<TMemData> MakeReportWorkingTable(TMemData &Source, const std::atomic<bool> *Cancel)
{
    auto data = std::make_unique<TMemData>();
    for (const TLeadingField &leading : LeadingFields)
        data->AddField(QLatin1String(leading.Name), leading.Type, leading.Size)->Visible = false;
    // The fields that take values: pairs of source and working field index.
    std::vector<std::pair<int, int>> copies;
    for (int i = 0; i < Source.FieldCount(); ++i) {
        const TMemField *from = Source.Fields(i);
        if (from == Source.RecIdField())
            continue;
        if (IsLeadingField(from->FieldName())) {
            TMemField *to = data->FieldByName(from->FieldName());
            if (Compatible(from->DataType(), to->DataType()))
                copies.emplace_back(from->Index(), to->Index());
            continue;
        }
        if (data->FindField(from->FieldName()))
            continue;
        TMemField *to = data->AddField(from->FieldName(), from->DataType(), from->Size());
        to->SetDisplayLabel(from->DisplayLabel());
        to->Visible = from->Visible;
        to->DesignInfo = from->DesignInfo;
        to->OnGetText = from->OnGetText;
        copies.emplace_back(from->Index(), to->Index());
    }
    data->Open();
    data->BeginLoading();
    for (Source.First(); !Source.Eof(); Source.Next()) {
        if (Source.RecNo() % 1024 == 0)
            CheckReportCancel(Cancel);
        data->AppendCopy(Source, Source.RecNo(), copies);
    }
    data->EndLoading();
    data->First();
    return data;
}

void RegisterReportOutput(int ConvertType, TReportOutputClass Class)
{
    OutputClasses().insert(ConvertType, std::move(Class));
}

std::unique_ptr<TReportOutput> CreateReportOutput(int ConvertType)
{
    const TReportOutputClass make = OutputClasses().value(ConvertType);
    return make ? make() : nullptr;
}

void RegisterReportTask()
{
    RegisterReportOutput(TPMReportProperties::ctText, [] { return std::make_unique<TTextOutput>(); });
    RegisterReportOutput(TPMReportProperties::ctExcel, [] { return std::make_unique<TExcelOutput>(); });
    RegisterReportOutput(TPMReportProperties::ctCSV, [] { return std::make_unique<TCSVOutput>(); });
    RegisterReportOutput(TPMReportProperties::ctPDF, [] { return std::make_unique<TPDFOutput>(); });
    RegisterReportOutput(TPMReportProperties::ctHTML, [] { return std::make_unique<THTMLOutput>(); });
    ConverterManager().RegisterTaskForce({100, 101, 102, 103, 104}, MakeTaskClass<TReportTask>(QStringLiteral("TReportTask")));
}

// ---------------------------------------------------------------------------

TReportTask::TReportTask(TCustomProperties *Properties) : TCustomTask(Properties)
{
    if (!SQLiteDatabase()) {
        CreateSQLiteDatabase();
        FSelfDB = true;
    }
}

TReportTask::~TReportTask()
{
    FData.reset();
    if (FSelfDB)
        FreeSQLiteDatabase();
}

TPMReportProperties *TReportTask::ReportProperties() const
{
    auto *report = qobject_cast<TPMReportProperties *>(Properties());
    if (!report)
        throw Exception(QStringLiteral("Invalid class typecast"));
    return report;
}

TConvertResult TReportTask::Convert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo)
{
    return DoConvert(Source, Dest, CustomInfo);
}

namespace {

// What failed when the report's file could not be written.
const QString ReportWriteFailed = QStringLiteral("Cannot write the report");

// The report's output while it is written: a write after the user cancelled
// fails, so that a writer stops at its next write instead of finishing a
// report nobody wants. The bytes go on to the output routine's device.
class TCancellableDevice : public QIODevice
{
public:
    TCancellableDevice(QIODevice &Target, const std::atomic<bool> *Cancel) : FTarget(Target), FCancel(Cancel)
    {
        open(QIODevice::WriteOnly);
    }
    // Whether a write to the output failed (its reason is errorString()).
    bool WriteFailed() const { return FFailed; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *Data, qint64 Len) override
    {
        if (FCancel && FCancel->load()) {
            setErrorString(QStringLiteral("The report was cancelled"));
            return -1;
        }
        const qint64 written = FTarget.write(Data, Len);
        if (written != Len) {
            FFailed = true;
            setErrorString(FTarget.errorString());
        }
        return written;
    }

private:
    QIODevice &FTarget;
    const std::atomic<bool> *FCancel;
    bool FFailed = false;
};

} // namespace

TConvertResult TReportTask::DoConvert(const QString &Source, const QString &Requested, TCustomInfo *CustomInfo)
{
    Q_UNUSED(CustomInfo);
    // An existing report is replaced only as the job's overwrite rule or the
    // user's answer says.
    QString Dest = Requested;
    if (const TConvertResult check = CheckDestination(Dest, false); check != crOK)
        return check;
    TPMReportProperties *report = ReportProperties();
    const int mode = CurrentProjectData ? CurrentProjectData->ReportMode() : 0;
    const TReportSourceClass sourceClass = ReportSourceManager().GetSource(mode);
    if (!sourceClass)
        throw Exception(QStringLiteral("No report source for the report mode ") + QString::number(mode));
    std::unique_ptr<TReportSource> source = sourceClass(report, Source);
    const std::unique_ptr<TReportOutput> writer = CreateReportOutput(report->ConvertType());
    if (!writer)
        throw Exception(QStringLiteral("No report writer for the report type ") + QString::number(report->ConvertType()));
    // The page titles' "[folder]": the reported folder unless the caller
    // named one.
    if (report->Vars().RootFolder.isEmpty())
        report->Vars().RootFolder = Source;
    TReportStyle style(IncludeTrailingSlash(GetAppFolder()) + QStringLiteral("XML/Styles/Third.fs3"));

    // The rows are read and the report written in the background: the
    // windows keep repainting and the progress window's Cancel is heard.
    // Reading the rows is the progress the user sees; a cancel while the
    // report is written stops the writer at its next write.
    TOffThreadJob job([this](int Percent, bool &Cancel) { DoProgress(Percent, Cancel); });
    source->Job = &job;
    source->OnProgress = [&job](TReportSource *, int Percent, bool &Cancel) { Cancel = job.Report(Percent) || Cancel; };
    bool delivered = true;
    job.Run([&] {
        // The rows were made on this thread and are freed here, however the
        // work ends: freed on the GUI thread, thousands of them would hold
        // the window at the report's end. The working table keeps its
        // fields.
        const auto dropRows = qScopeGuard([&] {
            if (FData)
                FData->Close();
            source->DropRows();
        });
        if (TMemData *data = source->Data()) {
            try {
                FData = MakeReportWorkingTable(*data, job.CancelFlag());
            } catch (const EReportCancelled &) {
                return;
            }
        } else if (const TSQLiteTable *table = source->SQLiteTable()) {
            FData = OpenSQLiteQuery(QStringLiteral("select 0 as id, null as name, null as path, 0 as owner_id, "
                                                   "null as order_str, 0 as line, 0 as level, 0 as is_folder, * from ")
                                        + QuoteSQLIdentifier(table->FTableName),
                                    QString());
        } else {
            delivered = false;
            return;
        }
        if (job.CancelledSoFar())
            return;
        TOutputFile output(Dest);
        if (!output.Valid())
            throw EInOutError(ReportWriteFailed, Dest, output.ErrorString());
        TCancellableDevice device(output.Device(), job.CancelFlag());
        writer->SetDestination(Dest);
        writer->SetCancelFlag(job.CancelFlag());
        FData->First();
        try {
            writer->Process(device, *report, *FData, &style);
        } catch (const EFileError &e) {
            if (job.Cancelled())
                return;
            // A file of the report's own beside it (the pictures of an HTML
            // report) is told as it failed.
            if (!e.Failed().isEmpty() && !e.FileName().isEmpty() && output.ErrorString().isEmpty()
                && !device.WriteFailed())
                throw;
            // Whichever writer failed to write, the user is told that the
            // report's file could not be written, with the system's reason
            // as the output saw it.
            QString reason = output.ErrorString();
            if (reason.isEmpty() && device.WriteFailed())
                reason = device.errorString();
            if (reason.isEmpty())
                reason = e.Reason().isEmpty() ? e.Message() : e.Reason();
            throw EInOutError(ReportWriteFailed, Dest, reason);
        } catch (...) {
            // A writer stopped by the cancel leaves nothing: the temporary
            // file goes with the output.
            if (job.Cancelled())
                return;
            throw;
        }
        if (job.CancelledSoFar())
            return;
        if (!output.Commit())
            throw EInOutError(ReportWriteFailed, Dest, output.ErrorString());
    });
    source->Job = nullptr;
    source.reset();
    if (!delivered || job.Cancelled()) {
        MarkCanceled();
        return crCancel;
    }
    SetDestination(Dest);
    ShellExecuteFile(Dest, QString(), QString(), ShowNormal);
    return crOK;
}
