/*
 * Converts one mail message at a time into an output file, together with its attachments, and
 * decides what that file is called. DoConvert obtains the message, filters it, settles the
 * destination and hands a context to ConvertMessage, which logs the message, handles attachments
 * and then writes the body. A context belongs to one message, or to a whole combined run when
 * StartCombine opens it and EndCombine commits it. FMsg is the message in hand: naming, title
 * macros and error reporting read it, so it must be set before they run. Numbering starts at
 * FCounter, and the name tables live as long as the task.
 */
#include "tasks/MailTask.h"
#include "FileNameBytes.h"
#include "model/ContactIntf.h"
#include "CustomInfo.h"
#include "FileList.h"
#include "model/MimeTypes.h"
#include "OutputFile.h"
#include "TemplateEngine.h"
#include "XMLLog.h"
#include "dmProject.h"
#include "xDateFormat.h"
#include "xFileUtil.h"
#include "xXML.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QTimeZone>

using namespace MailOptions;

namespace {

// The library's own Exception carries its text as a QString; for other exceptions what() is read
// as UTF-8.
QString ErrorText(const std::exception &E)
{
    if (const auto *e = dynamic_cast<const Exception *>(&E))
        return e->Message();
    return QString::fromUtf8(E.what());
}

constexpr int mtError = 1;

// Cuts a name to at most Bytes bytes of UTF-8 without splitting a
// character, keeping its extension when that fits.
QString CutName(const QString &Name, qsizetype Bytes)
{
    if (Name.toUtf8().size() <= Bytes)
        return Name;
    // A dot at position 0 does not count as the start of an extension, so a name such as
    // ".profile" is all base. For instance, "abcdefghij.txt" cut to 10 bytes leaves room for 6
    // beside the 4 of ".txt" and gives "abcdef.txt".
    const qsizetype dot = Name.lastIndexOf(u'.');
    const QString ext = dot > 0 ? Name.mid(dot) : QString();
    const qsizetype room = Bytes - ext.toUtf8().size();
    QString base = dot > 0 ? Name.left(dot) : Name;
    if (room <= 0)
        base.clear();
    // The limit is in UTF-8 bytes but chop removes UTF-16 units, so the size is measured again
    // after each cut. When the unit removed was the second half of a surrogate pair, the first
    // half goes too, since half a pair cannot be encoded.
    while (!base.isEmpty() && base.toUtf8().size() > room) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base + (room > 0 ? ext : QString());
}

} // namespace

// Returns a reference so that other code can assign the class through it. GetExceptionSource tests
// the value and makes no EML copy while it is unset. The function-local static is built on first
// use, so it does not depend on the order in which source files are initialised.
TTaskClass &EMLTaskClass()
{
    static TTaskClass cls;
    return cls;
}

// ---------------------------------------------------------------------------

QString TAttachNameGenerator::GenerateAttachName(const std::shared_ptr<IMailAttach> &Attach)
{
    // Counted up before use, so a counter at 0 gives "Attach 1". A null attachment still uses up a
    // number and gets a name without extension.
    ++FCounter;
    return QStringLiteral("Attach ") + QString::number(FCounter) + (Attach ? MimeTypeToExt(Attach->ContentType()) : QString());
}

// ---------------------------------------------------------------------------

TMailTask::TMailTask(TCustomProperties *Properties) : TCustomTask(Properties)
{
    TMailProperties *props = this->Properties();
    // Takes the name "message" in advance: MakeUniqueName finds the key already there, so a file
    // of that bare name is numbered from its first use, as "message (1)". Keys are case-folded,
    // hence the lower case.
    FNameHash.insert(QStringLiteral("message"), 0);
    // With cmdLastCounter the numbering resumes at the value an earlier task's destructor stored.
    // A run that started at 10 and ended at file index 4 stores 10 + 4 + 1 = 15, and the next one
    // starts there.
    FCounter = props->cmdLastCounter() ? props->LastProcessedNumber() : props->Counter();
    if (TPageTitle *title = props->Title())
        title->Numeration()->SetStartFileIndex(FCounter);
    FAttachNameGenerator = std::make_shared<TAttachNameGenerator>();
    FAttachFileNames = GetAttachFileNames();
    MailContextManager().Add(*this);
    // The title outlives the task, so the handler found there is kept and put back by the
    // destructor; otherwise the lambda would be called with a dead this. Tasks that share one
    // title must end in the reverse order of their creation for the right handler to return.
    if (TPageTitle *title = props->Title()) {
        FOnGetMacro = title->OnGetMacro;
        title->OnGetMacro = [this](TPageTitle *, TMacro &Macro, const QString &, int, int) { OnTitleMacro(Macro); };
    }
    FHTMLImage = std::make_unique<TMailHTMLImage>();
    FFilter = std::make_unique<TMsgFilter>(props->Filter());
}

// Offers the error log, stores the next start number and undoes what the constructor registered.
// Embedded tasks skip the first two, leaving them to the task that owns the run, and the number is
// stored only if DoConvert was entered.
TMailTask::~TMailTask()
{
    TMailProperties *props = Properties();
    if (!FEmbedded && Controller() && props->Log() && !props->LogFileName().isEmpty() && props->Log()->Errors() > 0) {
        TGUIMailError data{props->LogFileName()};
        TConvertResult answer = crOK;
        try {
            Controller()->CustomEvent(this, 13, answer, &data);
        } catch (...) {
            // A destructor never throws. The errors stay in the job's log;
            // this window only offers to open it.
        }
    }
    // The next run goes on after the last number this one gave out.
    if (!FEmbedded && FConverted)
        props->SetLastProcessedNumber(FCounter + FileIndex() + 1);
    ReleaseLists();
    DeleteAttachedDocumentFolder();
    MailContextManager().Remove(*this);
    if (TPageTitle *title = props->Title())
        title->OnGetMacro = FOnGetMacro;
}

// Entries are lower case and include the dot, so an extension has to be brought to that form
// before it is looked up here.
const QStringList &TMailTask::UnpackExtensions()
{
    static const QStringList exts = {
        QStringLiteral(".zip"),  QStringLiteral(".bz2"),  QStringLiteral(".bzip2"),  QStringLiteral(".tbz2"),
        QStringLiteral(".tbz"),  QStringLiteral(".rar"),  QStringLiteral(".r00"),    QStringLiteral(".arj"),
        QStringLiteral(".z"),    QStringLiteral(".taz"),  QStringLiteral(".lzh"),    QStringLiteral(".lha"),
        QStringLiteral(".7z"),   QStringLiteral(".lzma"), QStringLiteral(".lzma86"), QStringLiteral(".001"),
        QStringLiteral(".cpio"), QStringLiteral(".tar"),  QStringLiteral(".gz"),     QStringLiteral(".gzip"),
        QStringLiteral(".tgz"),  QStringLiteral(".tpz"),  QStringLiteral(".xz"),     QStringLiteral(".txz"),
        QStringLiteral(".pmd")};
    return exts;
}

TConvertResult TMailTask::Convert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo)
{
    return DoConvert(Source, Dest, CustomInfo);
}

// Converts one entry of the list. Exits before the context is made call cleanUp(false), later ones
// cleanUp(true), so that an entry which is filtered out or refused does not disturb a context
// shared by a combined run.
TConvertResult TMailTask::DoConvert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo)
{
    FConverted = true;
    TMailProperties *props = Properties();
    auto *info = static_cast<TFileListInfo *>(GetCustomInfo(CustomInfo, QStringLiteral("mail")));
    FAttachNameGenerator->Clear();
    if (!info)
        return ShowWrongProduct(Source);
    // The message may already be cached in the entry's info. If not, a request naming the list and
    // index is published on the bus, a subscriber is expected to fill in its Msg, and the answer
    // is cached. If there is still no message, the source is reported as a wrong product.
    FMsg = info->Msg;
    if (!FMsg) {
        try {
            const std::unique_ptr<TMailMessage> request = TMailMessage::Create(props->List(), FileIndex());
            if (MessageBus)
                MessageBus->Publish(QStringLiteral("request.mail"), request.get(), false);
            FMsg = request->Msg;
            info->Msg = FMsg;
        } catch (const std::exception &e) {
            return ShowMessage(ErrorText(e), mtError);
        }
    }
    if (!FMsg)
        return ShowWrongProduct(Source);

    // Stays false only when an exception leaves the method. FMsg and the cached message are then
    // kept, because GetExceptionSource needs FMsg to save a copy of the failing message.
    bool normalEnd = false;
    const bool combine = props->CombineFiles();
    // True when this message is committed to a file of its own: in a run that does not combine, or
    // in one where the outputs are combined as separate files. Otherwise all messages write into
    // one shared context, which must survive this call.
    const bool ownContext = !combine || props->CanCombineAttaches();
    QString destination;
    // What every way out of this entry leaves behind.
    auto cleanUp = [&](bool contextUsed) {
        if (contextUsed) {
            if (TMailCombineList *list = CombineList())
                list->Clear(destination);
            if (ownContext)
                FContext.reset();
        }
        ReleaseLists();
        FAttachUniqueNames.clear();
        FAttachURLs.clear();
        FAttachWritten.clear();
        if (normalEnd) {
            FMsg.reset();
            info->Msg.reset();
        }
    };

    if (!FFilter->Allow(FMsg)) {
        normalEnd = true;
        cleanUp(false);
        return crSkip;
    }
    // The name template reads FMsg, so this has to follow the lookup above. The destination stays
    // empty until here, which is why the filter exit must not reach the part of cleanUp that uses
    // it.
    destination = AddLongPathPrefix(GetDestinationFileName(Dest));
    // A file the output replaces is only set aside while the output is
    // written: it comes back when the message fails.
    const bool replacing = props->ConvertType() != mctPST && !combine;
    if (replacing)
        BeginReplacing();
    if (props->ConvertType() != mctPST) {
        const TConvertResult check = CheckDestination(destination, replacing);
        if (check != crOK) {
            if (replacing)
                EndReplacing(false);
            normalEnd = true;
            cleanUp(false);
            return check;
        }
    }
    ForceFolders(ExtractPathAnySlash(destination));
    SetDestination(destination);
    props->AddLog(liMessage, QStringLiteral("Start convert: "), Source);
    // A shared context is normally there from StartCombine; it is created here only if none
    // exists.
    if (ownContext || !FContext)
        FContext = CreateContext();
    if (combine)
        AddCombineFile(destination, Source);

    TConvertResult result;
    try {
        result = ConvertMessage(FContext.get(), FMsg, destination);
        // A skipped or failed message is not committed. The attached document folder is deleted
        // only after the commit, and with a shared context it has to stay until EndCombine has
        // committed.
        if (result == crOK && ownContext) {
            ForceFolders(ExtractPathAnySlash(destination));
            result = CommitFile(*FContext, destination);
            if (result == crOK && !Destinations().contains(destination))
                Destinations().append(destination);
            DeleteAttachedDocumentFolder();
        }
    } catch (...) {
        if (replacing)
            EndReplacing(false);
        cleanUp(true);
        throw;
    }
    // Any result but crOK, crSkip included, brings back the file that was set aside, because no
    // new output has taken its place.
    if (replacing)
        EndReplacing(result == crOK);
    normalEnd = true;
    cleanUp(true);
    return result;
}

// Opens the shared context only when the messages go into a single file. When CanCombineAttaches
// is true each message gets its own context in DoConvert, and EndCombine has nothing to commit.
void TMailTask::StartCombine(const QString &Dest)
{
    TCustomTask::StartCombine(Dest);
    if (!Properties()->CanCombineAttaches())
        FContext = CreateContext();
}

// Writes the shared context once, after the last message. The attached document folder and the
// context are released whether the commit succeeds, fails or throws, with the folder going after
// the commit.
TConvertResult TMailTask::EndCombine(const QString &Dest)
{
    if (Properties()->CanCombineAttaches())
        return crOK;
    TConvertResult result = crOK;
    try {
        if (FContext)
            result = CommitFile(*FContext, Dest);
    } catch (...) {
        DeleteAttachedDocumentFolder();
        FContext.reset();
        throw;
    }
    DeleteAttachedDocumentFolder();
    FContext.reset();
    return result;
}

// Adds the attachment converted last as a second line below the file name.
void TMailTask::GetCurrentFile(QString &FileName)
{
    TCustomTask::GetCurrentFile(FileName);
    if (!FLastConvertedAttach.isEmpty())
        FileName += QStringLiteral("\r\n") + FLastConvertedAttach;
}

// Gives the file to name in an error report. An eml or msg source is already a single message, so
// its own path serves; for other sources the current message is saved as a temporary EML file. If
// that cannot be done, Result remains the source path.
void TMailTask::GetExceptionSource(const QString &SourceFile, QString &Result)
{
    const QString ext = GetFileExtLower(SourceFile);
    Result = SourceFile;
    if (ext == u"eml" || ext == u"msg" || !FMsg || !EMLTaskClass())
        return;
    // A new file of the run's private folder, so that nothing else can
    // have put a file or link under its name.
    const QString name = MakeTempFileNameInTempDir(QStringLiteral("eml"));
    if (name.isEmpty())
        return;
    try {
        if (SaveAttachedMessageAsEML(FMsg, name, TOutputReplace::Replace)) {
            Result = name;
            return;
        }
    } catch (...) {
        // The failure being reported names its source file instead of a
        // copy of the message: nothing of the user's is written here.
    }
    // Reached when saving returned false or threw, so that no partial file is left behind.
    RemoveFilePath(name);
}

// ---------------------------------------------------------------------------

TConvertResult TMailTask::ConvertMessage(TMailContext *Context, const std::shared_ptr<IMailMessage> &Msg,
                                         const QString &Dest)
{
    // Runs the steps for one message, top-level or embedded: log, attachments, then body. The
    // caller commits the context.
    TMailProperties *props = Properties();
    FMsg = Msg;
    try {
        // WriteMessageLog throws when the message's data cannot be read. That becomes an error
        // result here, before any attachment or output is touched.
        WriteMessageLog(Msg);
    } catch (const std::exception &e) {
        return ShowMessage(ErrorText(e), mtError);
    }
    // Drops the attachment lists of the message before, so that its files are not saved again with
    // this one.
    ReleaseLists();
    // In a combined run the folder lies beside the combined output rather than beside this
    // message's Dest, so all messages share it.
    FAttachFolder = ExtractPathAnySlash(props->CombineFiles() ? props->Destination() : Dest) + FRelativeAttachFolder;
    // The message's own output is a taken name for its attachments.
    TOutputRun::Reserve(Dest);
    const TAttachOptions attach = props->Attach();
    const bool canCombine = props->CanCombineAttaches();
    // The message enters the combine list here, before its attachments are handled, or at the end
    // of this method when aotAttachesFirst is set. With OnlyAttachments it is not added at this
    // point.
    if (canCombine && !attach.testFlag(aotAttachesFirst) && !props->OnlyAttachments())
        if (TMailCombineList *list = CombineList())
            list->Add(Dest, props->GetFileNameByTemplate(Msg, FileIndex() + FCounter));

    TConvertResult result = crOK;
    // Contacts take a separate path with no attachment handling. This class's ConvertContact
    // returns crSkip, so the combine step is reached only if another implementation returns crOK.
    if (Supports<IContact>(Msg)) {
        try {
            result = ConvertContact(Msg, Dest);
            if (result == crOK && props->CombineFiles())
                result = AddContactToCombine(Dest, Context);
        } catch (const std::exception &e) {
            result = ShowMessage(ErrorText(e), mtError);
        }
    } else {
        const bool mailFormat = props->IsMailFormat();
        const bool pdfEmbed = attach.testFlag(aotAttachPDF) && props->ConvertType() == mctPDF;
        // Attachments to be embedded in the PDF are collected like the
        // ones to be saved or listed, also when that is all that is asked.
        if (!mailFormat
            && ((attach & (aotSave | aotInfo | aotEmbedImages | aotConvertMsg | aotConvertDocuments)) || pdfEmbed))
            CollectAttachments();
        if (!mailFormat) {
            if (attach.testFlag(aotSave) || pdfEmbed)
                SaveAttachments(FAttaches.get(), FAttachFolder);
            // When attachments are to be converted, the options for unsupported ones can ask for
            // saving or PDF embedding on their own, so a second pass runs with those settings even
            // if aotSave is off.
            const TMailAttachProperties *unsupported = props->UnsupportedAttach();
            if ((attach & (aotConvertMsg | aotConvertDocuments))
                && (unsupported->Options().testFlag(aotSave)
                    || (unsupported->Options().testFlag(aotAttachPDF) && props->ConvertType() == mctPDF)))
                SaveAttachments(FAttaches.get(), FAttachFolder, unsupported);
            if (!ImagesEmbedded() && !attach.testFlag(aotConvertDocuments)) {
                SaveAttachments(FAttachImages.get(), FAttachFolder);
                SaveAttachments(FHTMLImages.get(), FAttachFolder);
            }
            // This result is returned only for a fake message that is not embedded. For others the
            // result of ConvertMail replaces it.
            result = ConvertDocuments(FAttachDocuments.get(), Dest);
            if (NeedConvertAttachedMessages())
                ConvertAttachedMessages();
        }
        // A fake message at top level has only its attachments handled; its body is written when
        // it is embedded. Without a context the answer is crSkip, which also keeps DoConvert from
        // committing, since it commits on crOK alone.
        if (!Supports<IFakeMailMessage>(Msg) || FEmbedded) {
            if (!Context)
                return crSkip;
            result = ConvertMail(*Context);
        }
    }
    if (canCombine && attach.testFlag(aotAttachesFirst))
        if (TMailCombineList *list = CombineList())
            list->Add(Dest, Dest);
    AfterConvertMessage();
    return result;
}

bool TMailTask::NeedConvertAttachedMessages() const
{
    return Properties()->Attach().testFlag(aotConvertMsg);
}

// Unpacking is worthwhile only if the unpacked files are then saved or converted, so aotUnpack
// alone has no effect.
bool TMailTask::NeedUnpackAttachments() const
{
    const TAttachOptions a = Properties()->Attach();
    return a.testFlag(aotUnpack) && (a.testFlag(aotSave) || a.testFlag(aotConvertDocuments));
}

std::unique_ptr<IAttachmentConvertHelper> TMailTask::CreateAttachmentConvertHelper(
    const std::shared_ptr<IMailAttach> &Attach, int AttachIndex, const QString &)
{
    return std::make_unique<TDefaultAttachmentConvertHelper>(GetAttachURL(Attach, AttachIndex));
}

TConvertResult TMailTask::AddContactToCombine(const QString &, TMailContext *)
{
    return crOK;
}

TConvertResult TMailTask::ConvertContact(const std::shared_ptr<IMailMessage> &, const QString &)
{
    // No contact converter exists: contacts are passed over.
    return crSkip;
}

// Plain text output needs no images. FMsg must be the message that holds Attach, because the HTML
// check looks at both.
bool TMailTask::IsHTMLNeedImage(const std::shared_ptr<IMailAttach> &Attach)
{
    return Properties()->ConvertType() != mctTXT && FHTMLImage->IsHTMLNeedImage(FMsg, Attach);
}

// The cast relies on both enums listing HTML to JPEG in the same order, so a value added to one
// must be added to the other. XPS output has its attachments made as PDF, and types outside these
// throw.
int TMailTask::ConvertTypeToOutputFormat(TMailConvertType ConvertType) const
{
    int format;
    if (ConvertType >= mctHTML && ConvertType <= mctJPEG)
        format = int(ConvertType); // eofHTML .. eofJPEG in the same order
    else if (ConvertType == mctXPS)
        format = 1; // eofPDF
    else
        throw Exception(QStringLiteral("No attachment output format for this type"));
    const TAttachOptions a = Properties()->Attach();
    // Converted documents that are not kept separate are produced as RTF in place of format 3.
    if (format == 3 && a.testFlag(aotConvertDocuments) && !a.testFlag(aotSeparateDocuments))
        format = 4; // eofRTF
    return format;
}

// An embedded task uses its owner's list, so attachments land in the same list as the message that
// holds them. The result can be null, and callers check for it.
TMailCombineList *TMailTask::CombineList()
{
    return MailContextManager().CombineList(FOwnerTask ? *FOwnerTask : *this);
}

// Called before attachments are collected, after each message and on destruction. Repeated calls
// do no harm, so these paths may overlap.
void TMailTask::ReleaseLists()
{
    FAttaches.reset();
    FAttachImages.reset();
    FHTMLImages.reset();
    FAttachMsg.reset();
    FAttachDocuments.reset();
    FReencoded.clear();
}

// ---------------------------------------------------------------------------
// Log

QString TMailTask::FormatMailDate(TDateTime Date) const
{
    return FormatMailDate(Date, Properties()->Fields().testFlag(mitDateUTC));
}

QString TMailTask::FormatMailDate(TDateTime Date, bool utc)
{
    // Zero stands for a missing date and gives an empty string instead of the calendar's start
    // date.
    if (Date == 0)
        return QString();
    QDateTime dt = QDateTimeFromDateTime(Date);
    if (utc) {
        // Setting the zone keeps the clock reading and only declares it to be local time; toUTC
        // then shifts it. In a zone two hours ahead of UTC, 14:30 becomes 12:30.
        dt.setTimeZone(QTimeZone::systemTimeZone());
        dt = dt.toUTC();
    }
    // Rebuilding the value from its bare date and time drops the UTC marking, so the label in the
    // text is the suffix added by hand.
    return QLocale().toString(QDateTime(dt.date(), dt.time()), QLocale::ShortFormat)
           + (utc ? QStringLiteral(" UTC") : QString());
}

void TMailTask::WriteMessageLog(const std::shared_ptr<IMailMessage> &Msg)
{
    TMailProperties *props = Properties();
    const auto attaches = Msg->Attaches();
    const int count = attaches ? attaches->Count() : 0;
    // The node is a member and would otherwise still point at the previous message's entry. An
    // embedded message adds a "file" node below its owner's, so the owner must have been logged
    // first.
    FXMLLogNode = nullptr;
    if (FEmbedded) {
        if (FOwnerTask && FOwnerTask->FXMLLogNode)
            FXMLLogNode = FOwnerTask->FXMLLogNode->Add(QStringLiteral("file"));
    } else if (TXMLLog *log = props->XMLLog()) {
        FXMLLogNode = log->CurrentSource();
    }
    if (FXMLLogNode) {
        FXMLLogNode->SetValues(QStringLiteral("subject"), Msg->Subject());
        for (int i = 0; i < count; ++i)
            if (const auto a = attaches->GetAttach(i))
                FXMLLogNode->Add(QStringLiteral("attachment"))->SetValues(QStringLiteral("name"), a->FileName());
    }
    // The XML entries above are written at any verbosity; the text below is built only for a
    // detailed log with a file name.
    if (props->LogFileName().isEmpty() || props->LogVerbosity() != TCustomProperties::lvDetail)
        return;
    const QString nl = QStringLiteral("\r\n\t");
    QString text = QStringLiteral("Convert ") + (FEmbedded ? QStringLiteral("attached ") : QString())
                   + QStringLiteral("message #") + QString::number(FileIndex()) + QStringLiteral(" to ")
                   + QString::fromLatin1(props->ReadConvertTypeCmd()) + QStringLiteral(": ") + nl;
    try {
        if (Supports<IContact>(Msg)) {
            text += QStringLiteral("contact\t") + Msg->Subject();
        } else {
            const auto sender = Msg->Sender();
            text += QStringLiteral("Subject: ") + Msg->Subject() + nl + QStringLiteral("Sender: ")
                    + (sender ? sender->Caption() : QString()) + nl + QStringLiteral("Date: ")
                    + FormatMailDate(Msg->Date(mdClientSubmit));
        }
        text += nl;
        if (count > 0) {
            text += QStringLiteral("Attachments: ");
            for (int i = 0; i < count; ++i)
                if (const auto a = attaches->GetAttach(i))
                    text += QStringLiteral("\r\n\t\t") + a->FileName();
        }
    } catch (const std::exception &e) {
        // Whatever was gathered before the failure is logged along with the error, then the
        // exception goes on to ConvertMessage, which turns it into a result.
        text += QStringLiteral("Message number ") + QString::number(FileIndex()) + QStringLiteral(" error: ") + nl
                + ErrorText(e);
        props->AddLog(liMessage, QString(), text);
        throw;
    }
    props->AddLog(liMessage, QString(), text);
}

// ---------------------------------------------------------------------------
// Names

QString TMailTask::GetDestinationFileName(const QString &Dest)
{
    TMailProperties *props = Properties();
    // The caller's name stands when no template is in use, for previews, and for combined runs,
    // where all messages share one output.
    if (props->FileNameTemplate().isEmpty() || !props->UseFileNameTemplate() || props->Preview()
        || props->CombineFiles())
        return Dest;
    QString result;
    const QString name = props->GetFileNameByTemplate(FMsg, FileIndex() + FCounter);
    if (!name.isEmpty())
        result = ExtractPathAnySlash(Dest) + name;
    else if (ExtractNameAnySlash(Dest).isEmpty())
        result = ExtractPathAnySlash(Dest) + QStringLiteral("Message.") + props->DefaultExt;
    else
        result = Dest;
    // Each part within what a file system takes: 255 bytes of UTF-8.
    QStringList parts = result.split(u'/');
    // Splitting keeps empty parts, so a leading slash survives the join: "/out/a.pdf" becomes "",
    // "out" and "a.pdf" and comes back whole.
    for (qsizetype i = 0; i < parts.size(); ++i)
        parts[i] = CutName(parts[i], 255);
    result = parts.join(u'/');
    // A name with '[' may still hold a macro such as [last page], which CommitFile fills in later,
    // so its final text is not yet known and it is not made unique here.
    if (!result.contains(u'['))
        result = MakeUniqueName(result, true);
    return result;
}

// Hands out each name once per task. FNameHash maps a base name without extension to the last
// number used for it, and FNamesGiven holds the full names. After "Report.pdf", a request for
// "report.pdf" returns "report (1).pdf". With WholePath the folder is part of the key, so equal
// names in different folders do not clash; without it they do.
QString TMailTask::MakeUniqueName(const QString &FileName, bool WholePath)
{
    const QString folder = WholePath ? QString() : ExtractPathAnySlash(FileName);
    const QString base = WholePath ? RemoveFileExt(FileName, true) : RemoveFileExt(ExtractNameAnySlash(FileName), false);
    const qsizetype dot = ExtractNameAnySlash(FileName).lastIndexOf(u'.');
    const QString ext = dot > 0 ? ExtractNameAnySlash(FileName).mid(dot) : QString();
    // Names that differ only in case or beyond the first 245 characters share a key, so the later
    // one is numbered.
    auto keyOf = [](const QString &Base) { return Base.left(245).toCaseFolded(); };
    auto it = FNameHash.find(keyOf(base));
    if (it == FNameHash.end()) {
        FNameHash.insert(keyOf(base), 0);
        FNamesGiven.insert((folder + base + ext).toCaseFolded());
        return FileName;
    }
    // The number goes on from the last one given out for the key, and each
    // name made that way is checked against every name handed out, so that
    // no two outputs share one.
    for (;;) {
        // The iterator stays usable through the loop because FNameHash is inserted into only just
        // before the return.
        const int n = ++it.value();
        // The suffix and extension are taken off the limit first: " (12)" and ".pdf" use 5 and 4
        // bytes, leaving 246 for the base.
        const QString suffix = QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        // Within 255 bytes for the file's own name, the number kept.
        const QString ownBase = CutName(ExtractNameAnySlash(base),
                                        255 - suffix.toUtf8().size() - ext.toUtf8().size());
        const QString candidate = folder + ExtractPathAnySlash(base) + ownBase + suffix + ext;
        if (FNamesGiven.contains(candidate.toCaseFolded()))
            continue;
        FNamesGiven.insert(candidate.toCaseFolded());
        // The numbered name gets a key of its own, so a later message really called "Report (1)"
        // is not given the same file but becomes "Report (1) (1)".
        const QString candidateKey = keyOf(RemoveFileExt(candidate.mid(folder.size()), WholePath));
        if (!FNameHash.contains(candidateKey))
            FNameHash.insert(candidateKey, 0);
        return candidate;
    }
}

// Rebuilds the macro's source text, so name "date" with format "yyyy" gives "[date=yyyy]" again,
// and an empty format gives "[date]".
QString TMailTask::MacroAsWritten(const TMacro &Macro)
{
    return u'[' + Macro.Name + (Macro.Format.isEmpty() ? QString() : u'=' + Macro.Format) + u']';
}

TConvertResult TMailTask::CommitFile(TMailContext &Context, const QString &Dest)
{
    TMailProperties *props = Properties();
    QString name = Dest;
    // The page count is known only once the document is complete, so this macro is resolved at
    // commit. The test leaves out the closing bracket because a format may follow the name.
    if (!FillsLastPage() && props->UseFileNameTemplate()
        && props->FileNameTemplate().contains(QStringLiteral("[last page"), Qt::CaseInsensitive)) {
        TTemplate tmpl(Dest, {}, QStringLiteral("[]="));
        const int pages = props->Title() ? props->Title()->Numeration()->TotalPages() : 0;
        // Other bracketed text in the name is put back as it stood, since it may be part of a
        // subject or folder and not a macro.
        for (TMacro &macro : tmpl)
            macro.Value = macro.Name.compare(QStringLiteral("last page"), Qt::CaseInsensitive) == 0 ? macro.Get(pages)
                                                                                                   : MacroAsWritten(macro);
        name = tmpl.Value();
    }
    return Commit(Context, name);
}

void TMailTask::OnTitleMacro(TMacro &Macro)
{
    // The delivery date comes first, then the submit date, as for a message that was never
    // delivered. With neither, or with no message, the value is empty.
    if (Macro.Name.compare(QStringLiteral("received"), Qt::CaseInsensitive) == 0) {
        TDateTime date = FMsg ? FMsg->Date(mdDelivery) : 0;
        if (date == 0 && FMsg)
            date = FMsg->Date(mdClientSubmit);
        if (date == 0) {
            Macro.Value.clear();
            return;
        }
        const QDateTime dt = QDateTimeFromDateTime(date);
        Macro.Value = Macro.Format.isEmpty() ? QLocale().toString(dt, QLocale::ShortFormat)
                                             : QLocale().toString(dt, Macro.Format);
        return;
    }
    // Handlers are asked in list order and the first to report the macro as handled ends the
    // search. If none does, Macro.Value is left as they left it.
    for (const TMailMacroEvent &handler : std::as_const(FMacroEvents)) {
        bool handled = false;
        handler(Macro, handled);
        if (handled)
            return;
    }
}
