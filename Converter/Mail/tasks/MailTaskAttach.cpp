// The attachment handling of the mail task: sorting the attachments into
// lists, pictures, archives, saving, naming, attached messages and the
// conversion of attached documents.
#include "message/AttachHandOut.h"
#include "tasks/ConvAttachDoc.h"
#include "FileNameBytes.h"
#include "Formats/PDF/PDFFileOps.h"
#include "GUIMan.h"
#include "tasks/MailPicture.h"
#include "model/MailFileName.h"
#include "tasks/MailTask.h"
#include "model/MimeTypes.h"
#include "cmTaskController.h"
#include "OutputFile.h"
#include "XMLLog.h"
#include "tasks/AttachedMessage.h"
#include "xDateFormat.h"
#include "xFileUtil.h"
#include "xXML.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

using namespace MailOptions;

namespace {

// The buffer holds its own share of Data, so the stream stays valid after the caller's array is
// gone. QBuffer takes new data only while closed, hence setData before open.
std::shared_ptr<QIODevice> MemoryStream(const QByteArray &Data)
{
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(Data);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// The whole content of an attachment (empty when it has none), through the
// one route that hands attachments out.
QByteArray ReadContentMailTaskAttach(const std::shared_ptr<IMailAttach> &Attach)
{
    if (!Attach)
        return QByteArray();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    HandOutAttachment(*Attach, buffer);
    return buffer.data();
}

// A null attachment, one without a content stream and one whose stream has size 0 all count as
// empty. The content is not read for this.
bool IsEmptyContent(const std::shared_ptr<IMailAttach> &Attach)
{
    const std::shared_ptr<QIODevice> content = Attach ? Attach->Content() : nullptr;
    return !content || content->size() == 0;
}

// Folders are cut off first, so a dot in a folder name does not count: "v1.2/readme" has no
// extension and "a.tar.gz" has ".gz". A dot at the very start is part of the name, so ".pdf" has
// none either.
QString DottedExt(const QString &Name)
{
    const QString own = Name.mid(Name.lastIndexOf(u'/') + 1);
    const qsizetype dot = own.lastIndexOf(u'.');
    return dot > 0 ? own.mid(dot) : QString();
}

} // namespace

// The key under which names, links and written marks are kept. A wrapper in one of the lists
// answers the address of its source, so the wrapper and the attachment it was made from share
// their entries. The key is a bare address: it means something only while that object lives.
quintptr TMailTask::AttachIdentity(const std::shared_ptr<IMailAttach> &Attach)
{
    if (const auto dyn = Supports<IDynamicAttach>(Attach))
        if (const auto src = dyn->Source())
            return quintptr(src.get());
    return quintptr(Attach.get());
}

// Weighing an attachment can write to the log, through the callback. That is why the set of
// refusals is mutable: this method is const and is called from const ones such as
// CanConvertDocument.
std::shared_ptr<IMailMessage> TMailTask::AttachedMessage(const std::shared_ptr<IMailAttach> &Attach) const
{
    return AttachedMessageOrNone(Attach, [this](const std::shared_ptr<IMailAttach> &a, const QString &reason) {
        LogRefusedMessage(a, reason);
    });
}

void TMailTask::LogRefusedMessage(const std::shared_ptr<IMailAttach> &Attach, const QString &Reason) const
{
    // The attachment is asked again for each list and name it is weighed for:
    // one warning for it.
    const quintptr id = AttachIdentity(Attach);
    if (FRefusedMessages.contains(id))
        return;
    FRefusedMessages.insert(id);
    Properties()->AddLog(liWarning, Attach->FileName(),
                         QStringLiteral("The attached message cannot be opened and is kept as attached: ") + Reason);
}

// With Props the nested task is an EML writer over those options; without them it is a task of
// this class that shares this task's own options object. The result is null when no EML class is
// registered or when what it makes is no mail task, so callers must test it.
std::unique_ptr<TMailTask> TMailTask::CreateNested(TCustomProperties *Props)
{
    std::unique_ptr<TMailTask> nested;
    if (Props) {
        // An EML writer over options of its own.
        if (std::unique_ptr<TCustomTask> made = EMLTaskClass() ? EMLTaskClass().Create(Props) : nullptr)
            if (auto *mail = dynamic_cast<TMailTask *>(made.get())) {
                // Ownership moves from the base pointer to the mail pointer: without the release
                // both would delete the same object. When the cast fails, made still owns the task
                // and frees it.
                made.release();
                nested.reset(mail);
            }
    } else {
        nested = NewTask(Properties());
    }
    if (!nested)
        return nullptr;
    nested->SetController(Controller());
    nested->OnProgress = OnProgress;
    nested->FEmbedded = true;
    // Passes on the outermost task, however deep the chain: a task nested in a nested one points
    // to the same owner. FNesting grows by one per level, 0 for the outermost, and stops the
    // recursion at MaxNesting.
    nested->FOwnerTask = FOwnerTask ? FOwnerTask : this;
    nested->FNesting = FNesting + 1;
    // GetAttachFileName adds FileIndex and FCounter for the index of a name template, so both are
    // copied to let attachments of a nested message number like those of the outer one.
    nested->SetFileIndex(FileIndex());
    nested->FCounter = FCounter;
    return nested;
}

// ---------------------------------------------------------------------------
// Sorting

void TMailTask::CollectAttachments()
{
    const TAttachOptions attach = Properties()->Attach();
    // These two lists exist after every call; the other three are made only when their option is
    // on, so code that uses them tests for null. All share one name generator, so "Attach 1",
    // "Attach 2" count on across the lists of a message.
    FAttaches = std::make_shared<TDynamicAttachList>(FAttachNameGenerator);
    FHTMLImages = std::make_shared<TDynamicAttachList>(FAttachNameGenerator);
    if (attach.testFlag(aotEmbedImages))
        FAttachImages = std::make_shared<TDynamicAttachList>(FAttachNameGenerator);
    if (attach.testFlag(aotConvertMsg))
        FAttachMsg = std::make_shared<TDynamicAttachList>(FAttachNameGenerator);
    if (attach.testFlag(aotConvertDocuments))
        FAttachDocuments = std::make_shared<TDynamicAttachList>(FAttachNameGenerator);
    const auto list = FMsg ? FMsg->Attaches() : nullptr;
    const int count = list ? list->Count() : 0;
    // The manual selection would ask the user here (GUI event 15); its
    // answer 0 alone limits the attachments handled.
    QList<bool> process(count, true);
    if (count > 0 && attach.testFlag(aotConvertDocuments) && attach.testFlag(aotManualSelect)) {
        struct TMailAttachRec
        {
            std::shared_ptr<IMailAttach> Attach;
            bool DoProcess = true;
        };
        QList<TMailAttachRec> recs;
        for (int i = 0; i < count; ++i)
            recs.append({list->GetAttach(i), true});
        // The records hold the attachments in list order, which lets the answer be copied back by
        // index. With any answer but 0 the flags stay true and everything is handled.
        if (GUIObjectManager().ExecuteEvent(this, 15, &recs) == 0)
            for (int i = 0; i < count; ++i)
                process[i] = recs[i].DoProcess;
    }
    for (int i = 0; i < count; ++i) {
        if (!process[i])
            continue;
        const std::shared_ptr<IMailAttach> a = list->GetAttach(i);
        if (!a)
            continue;
        // An unpacked archive has already had its entries sorted into the lists, so the archive
        // itself is passed over. One that cannot be unpacked answers false and is sorted like an
        // ordinary file.
        if (NeedUnpackAttachments() && UnpackAttachment(a))
            continue;
        ClassifyAttach(a);
    }
    // Done once all attachments are sorted, because a clash can only be seen when the list is
    // complete.
    FAttaches->UniqueFileNames();
    for (const auto &l : {FAttachImages, FAttachDocuments, FAttachMsg})
        if (l)
            l->UniqueFileNames();
}

void TMailTask::AddToList(TDynamicAttachList &List, const std::shared_ptr<IMailAttach> &Attach)
{
    std::shared_ptr<IMailAttach> added;
    // An attachment that is already dynamic goes into the list as the same object and keeps its
    // identity; another kind is wrapped by the list. The renaming below works on the list's own
    // item either way.
    if (auto dyn = std::dynamic_pointer_cast<TDynamicAttach>(Attach)) {
        List.AddItem(dyn);
        added = dyn;
    } else {
        added = List.Add(Attach);
    }
    // A reader may name a nameless part by its type alone (".pdf"): it is
    // numbered like any other nameless attachment.
    const QString name = added->FileName();
    // ".pdf" without its extension leaves nothing, so the part becomes something like "Attach
    // 1.pdf". A name that is empty altogether is passed over here.
    if (!name.isEmpty() && RemoveFileExt(name, false).trimmed().isEmpty())
        if (const auto dyn = Supports<IDynamicAttach>(added))
            dyn->SetFileName(FAttachNameGenerator->GenerateAttachName(added));
}

void TMailTask::ClassifyAttach(const std::shared_ptr<IMailAttach> &Attach)
{
    // The tests run in a fixed order and the first match returns: picture used by the HTML,
    // embedded picture, attached message, document, plain attachment. A picture the message text
    // shows is therefore not listed a second time as an attached picture.
    const TAttachOptions attach = Properties()->Attach();
    // Saved, listed, or carried inside the PDF: each needs the attachment.
    const bool kept = attach.testFlag(aotSave) || attach.testFlag(aotInfo)
                      || (attach.testFlag(aotAttachPDF) && Properties()->ConvertType() == mctPDF);
    // PreparePicture may swap its argument for a re-encoded picture, so the tests work on a copy
    // that is set back to the original before the next kind is tried.
    std::shared_ptr<IMailAttach> a = Attach;
    if (IsHTMLNeedImage(a)) {
        // PreparePicture has to run first, since it may replace the attachment. When it does not
        // recognise the content, a declared image type is still enough, and the attachment is
        // listed unchanged.
        if (PreparePicture(*FHTMLImages, a) || a->ContentType().startsWith(QStringLiteral("image/"), Qt::CaseInsensitive)) {
            AddToList(*FHTMLImages, a);
            return;
        }
        a = Attach;
    }
    if (attach.testFlag(aotEmbedImages) && FAttachImages && PreparePicture(*FAttachImages, a)) {
        AddToList(*FAttachImages, a);
        return;
    }
    a = Attach;
    if (attach.testFlag(aotConvertMsg) && FAttachMsg && AttachedMessage(a)) {
        AddToList(*FAttachMsg, a);
        return;
    }
    if (attach.testFlag(aotConvertDocuments) && FAttachDocuments) {
        const TAttachOptions unsupported = Properties()->UnsupportedAttach()->Options();
        if (CanConvertDocument(a)) {
            AddToList(*FAttachDocuments, a);
            return;
        }
        Properties()->AddLog(liWarning, a->FileName(),
                             QStringLiteral("Not converted into the output format: no converter for this kind of file"));
        // When the options for unsupported attachments save the file or put it into the PDF, the
        // plain list is enough: a file will exist to link to.
        if (unsupported.testFlag(aotSave) || unsupported.testFlag(aotAttachPDF)) {
            AddToList(*FAttaches, a);
        } else if (kept) {
            AddToList(*FAttaches, a);
            // Listed for information only. The empty link stored for the item just added, the last
            // one, makes GetAttachURL answer no link instead of naming a file.
            FAttachURLs.insert(AttachIdentity(FAttaches->GetAttach(FAttaches->Count() - 1)), QString());
        }
        return;
    }
    // Reached with document conversion off. An attachment that no option wants ends up in none of
    // the lists.
    if (kept)
        AddToList(*FAttaches, a);
}

bool TMailTask::PreparePicture(TDynamicAttachList &List, std::shared_ptr<IMailAttach> &Attach)
{
    // Three outcomes: no picture answers false, a picture usable as it is answers true, and both
    // leave Attach alone; a re-encoded one answers true with Attach replaced by its last page.
    const QByteArray data = ReadContentMailTaskAttach(Attach);
    const TPreparedPicture picture = ::PreparePicture(data);
    if (!picture.IsPicture)
        return false;
    if (!picture.Reencoded)
        return true;
    const QString name = Attach->FileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    const int pages = int(picture.Pages.size());
    std::shared_ptr<TDynamicAttach> replacement;
    // All pages but the last go into List here and the last is handed back for the caller to add,
    // which keeps them in order. For "scan.tif" with 3 pages, "scan page 1.tif" and "scan page
    // 2.tif" are added here and "scan page 3.tif" is returned. The old extension stays in the
    // name; FReencoded makes GetAttachFileName write ".png".
    for (int k = 1; k <= pages; ++k) {
        const QString pageName = pages > 1 ? base + QStringLiteral(" page ") + QString::number(k) + ext : name;
        auto page = TDynamicAttach::Create(FAttachNameGenerator, pageName, MemoryStream(picture.Pages[k - 1]), Attach);
        FReencoded.insert(AttachIdentity(page));
        if (k < pages)
            List.AddItem(page);
        else
            replacement = page;
    }
    Attach = replacement;
    return true;
}

bool TMailTask::UnpackAttachment(const std::shared_ptr<IMailAttach> &Attach)
{
    const QString name = Attach->FileName();
    bool archive = false;
    for (const QString &ext : UnpackExtensions())
        archive = archive || name.endsWith(ext, Qt::CaseInsensitive);
    if (!archive)
        return false;
    TAttachUnpackHelper helper;
    try {
        helper.Extract(ReadContentMailTaskAttach(Attach), TArchiveLimits());
    } catch (const EArchiveError &e) {
        // A failed archive costs a warning, not the mail: false sends the caller on to treat it as
        // a plain attachment.
        Properties()->AddLog(liWarning, name, QStringLiteral("Cannot unpack attachment. ") + e.Message());
        return false;
    }
    // Entries go straight to ClassifyAttach and not back through this method, so an archive inside
    // an archive stays packed. An archive without entries also answers true and leaves nothing in
    // the lists.
    for (int i = 0; i < helper.Count(); ++i) {
        auto entry = TDynamicAttach::Create(FAttachNameGenerator, helper.GetFileName(i), MemoryStream(helper.GetData(i)));
        ClassifyAttach(entry);
    }
    return true;
}

bool TMailTask::IsConvertedAttach(const std::shared_ptr<IMailAttach> &Attach)
{
    // A message counts as converted as soon as it opens and the option is on; a document only if
    // sorting put it into FAttachDocuments. The comparison is by identity, since the caller may
    // hold the wrapper or its source.
    if (Properties()->Attach().testFlag(aotConvertMsg) && AttachedMessage(Attach))
        return true;
    if (!FAttachDocuments)
        return false;
    const quintptr id = AttachIdentity(Attach);
    for (int i = 0; i < FAttachDocuments->Count(); ++i)
        if (AttachIdentity(FAttachDocuments->GetAttach(i)) == id)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Names and links

QString TMailTask::GetAttachFileName(const std::shared_ptr<IMailAttach> &Attach, int AttachIndex,
                                     const TMailAttachProperties *Unsupported)
{
    // Chooses the full path of an attachment's file on the first call and remembers it, so that
    // links, saving and logging agree on one name. An empty result means that the attachment gets
    // no file, and callers skip it.
    TMailProperties *props = Properties();
    const TAttachOptions options = Unsupported ? Unsupported->Options() : props->Attach();
    const QString templ = Unsupported ? Unsupported->FileNameTemplate() : props->AttachNameTemplate();
    const int index = FileIndex() + FCounter;
    // This route neither reads nor fills the remembered names and does not go through GetUnique.
    if (options.testFlag(aotSave) && options.testFlag(aotConvertDocuments) && templ.isEmpty())
        return FAttachFolder + props->GetAttachNameByTemplate(QString(), FMsg, Unsupported, AttachIndex, Attach, index);
    const quintptr id = AttachIdentity(Attach);
    // ConvertDocuments and WriteAttachment store names here too, so the path of a converted
    // document, or one changed while writing, is found before a new name is made.
    if (const auto it = FAttachUniqueNames.constFind(id); it != FAttachUniqueNames.constEnd())
        return it.value();
    const QString msgFile = props->CombineFiles() ? props->Destination() : Destination();
    QString name = props->GetAttachNameByTemplate(msgFile, FMsg, Unsupported, AttachIndex, Attach, index);
    const bool isMsg = AttachedMessage(Attach) != nullptr;
    const bool html = props->ConvertType() == mctHTML;
    if ((options & (aotConvertDocuments | aotConvertMsg)) && !html) {
        const bool converted = IsConvertedAttach(Attach);
        if (!converted && !props->Attach().testFlag(aotSave) && !(props->Attach().testFlag(aotConvertMsg) && isMsg))
            return QString();
        // A converted message takes the output's extension, anything else keeps its own. With
        // "pdf" as the default extension "offer.msg" becomes "offer.msg.pdf": ".msg" differs from
        // ".pdf", so the new one is appended, not swapped.
        const QString ext = converted && props->Attach().testFlag(aotConvertMsg) && isMsg
                                ? u'.' + props->AttachDefaultExt()
                                : DottedExt(name);
        // Only the last part is cleaned, so folders made by the template survive. The size of the
        // extension in UTF-8 bytes, 4 for ".pdf", is passed along because the extension may be
        // appended afterwards.
        QStringList parts = name.split(u'/');
        parts.last() = MakeValidFileName(parts.last(), props->PrepareFileNameOptions(), int(ext.toUtf8().size()));
        name = parts.join(u'/');
        if (DottedExt(name).compare(ext, Qt::CaseInsensitive) != 0)
            name += ext;
    } else if (!(options & (aotSave | aotAttachPDF)) && !html && !(options.testFlag(aotConvertMsg) && isMsg)) {
        return QString();
    }
    if (name.isEmpty())
        return QString();
    if (FReencoded.contains(id)) {
        // The content is PNG now: the file on disk says so.
        name = name.left(name.size() - DottedExt(name).size()) + QStringLiteral(".png");
    } else if (DottedExt(name).isEmpty()) {
        // The content type is asked first and the content itself only if that gives nothing. The
        // stream may still be closed, and detection has to read from it. If both fail, the name
        // stays without an extension.
        QString ext = MimeTypeToExt(Attach->ContentType());
        if (ext.isEmpty()) {
            if (const std::shared_ptr<QIODevice> content = Attach->Content()) {
                if (!content->isOpen())
                    content->open(QIODevice::ReadOnly);
                ext = PictureKindExt(DetectImageType(*content));
            }
        }
        name += ext;
    }
    // Uniqueness is judged on the whole path, so equal names in different folders do not disturb
    // each other.
    const QString result = FAttachFileNames->GetUnique(FAttachFolder + name);
    FAttachUniqueNames.insert(id, result);
    return result;
}

QString TMailTask::GetAttachURL(const std::shared_ptr<IMailAttach> &Attach, int AttachIndex)
{
    // A stored link wins, even an empty one: that is how failed or merely listed documents are
    // shown without a link. ClassifyAttach, ConvertDocuments and ConvertAttachedMessages store
    // them.
    const quintptr id = AttachIdentity(Attach);
    if (const auto it = FAttachURLs.constFind(id); it != FAttachURLs.constEnd())
        return it.value();
    const QString name = GetAttachFileName(Attach, AttachIndex);
    if (Properties()->ConvertType() == mctPDF && Properties()->Attach().testFlag(aotAttachPDF))
        return name;
    // Links are relative. A converted document still lies in the temporary folder, so that folder
    // is cut off; otherwise the attachment folder is: with "out/mail/" as the folder, 9
    // characters, "out/mail/a.txt" gives "a.txt".
    if (!FAttachedDocumentFolder.isEmpty() && name.startsWith(FAttachedDocumentFolder, Qt::CaseInsensitive))
        return name.mid(FAttachedDocumentFolder.size());
    return name.mid(FAttachFolder.size());
}

// ---------------------------------------------------------------------------
// Saving

void TMailTask::SaveAttachments(IDynamicAttachList *List, const QString &Folder, const TMailAttachProperties *Unsupported)
{
    TMailProperties *props = Properties();
    const TAttachOptions options = Unsupported ? Unsupported->Options() : props->Attach();
    // The picture lists are written whenever the output links to them
    // instead of carrying them (the caller decides that).
    const bool pictures = List && (List == FAttachImages.get() || List == FHTMLImages.get());
    if (!List || List->Count() == 0 || (!pictures && !(options & (aotSave | aotAttachPDF))))
        return;
    // Folders are made as files go into them (each file's own folder): a
    // list whose entries are all passed over leaves no empty folder.
    Q_UNUSED(Folder)
    TDateTime date = FMsg ? FMsg->Date(mdDelivery) : 0;
    // The delivery date is preferred and the submit date stands in for it. A date of 0 means none;
    // the invalid time that results leaves the file times as the system set them.
    if (date == 0 && FMsg)
        date = FMsg->Date(mdClientSubmit);
    const QDateTime fileTime = date != 0 ? QDateTimeFromDateTime(date) : QDateTime();
    for (int i = 0; i < List->Count(); ++i) {
        const std::shared_ptr<IMailAttach> a = List->GetAttach(i);
        const int count = i + 1;
        // Such an attachment is written as an EML file through a nested task, provided it opens as
        // a message. If it does not, or the nesting limit is reached, it falls through to the
        // plain saving of its bytes.
        if ((IsEmptyContent(a) || a->FileName().endsWith(QStringLiteral(".msg"), Qt::CaseInsensitive)) && EMLTaskClass()
            && FNesting < MaxNesting) {
            if (const auto msg = AttachedMessage(a)) {
                // Renamed before the name is asked for, since GetAttachFileName remembers its
                // first answer: "note.msg" is to be stored as "note.eml".
                if (const auto dyn = Supports<IDynamicAttach>(a)) {
                    const QString own = a->FileName();
                    dyn->SetFileName(own.left(own.size() - DottedExt(own).size()) + QStringLiteral(".eml"));
                }
                const QString name = GetAttachFileName(a, count);
                if (!name.isEmpty()) {
                    ForceFolders(ExtractPathAnySlash(name));
                    if (SaveAttachedMessageAsEML(msg, name))
                        Destinations().append(name);
                }
                continue;
            }
        }
        QString name = AddLongPathPrefix(GetAttachFileName(a, count, Unsupported));
        if (name.isEmpty())
            continue;
        const quintptr id = AttachIdentity(a);
        if (!FAttachWritten.contains(id)) {
            // The answered name replaces the chosen one, because the file may have had to move to
            // another; the times and the PDF entry below must refer to the file really written.
            name = WriteAttachment(a, name);
            FAttachWritten.insert(id);
            Destinations().append(name);
        }
        if (fileTime.isValid()) {
            QFile f(name);
            // Setting times needs an open file, and ReadWrite opens it without truncating the
            // content just written. A file that cannot be opened simply keeps its times.
            if (f.open(QIODevice::ReadWrite)) {
                f.setFileTime(fileTime, QFileDevice::FileBirthTime);
                f.setFileTime(fileTime, QFileDevice::FileModificationTime);
            }
        }
        // Outside the written-once test on purpose of order: a file that an earlier call already
        // saved is still handed over for the PDF.
        if (Unsupported && options.testFlag(aotAttachPDF))
            if (TMailAttachFiles *files = MailContextManager().Attaches())
                files->Add(name, a->ContentType(), SanitizeFileName(a->FileName()));
    }
}

QString TMailTask::WriteAttachment(const std::shared_ptr<IMailAttach> &A, const QString &Name)
{
    // The content is read once, and the loop then looks for a name that can be created.
    const QByteArray content = ReadContentMailTaskAttach(A);
    ForceFolders(ExtractPathAnySlash(Name));
    QString name = Name;
    for (int attempt = 0;; ++attempt) {
        // Created new: the name was chosen free, and whatever took it since
        // (a user's file, another output) keeps its bytes.
        TOutputFile out(name, TOutputReplace::NewOnly);
        if (out.Write(content) && out.Commit())
            break;
        // Another name helps only when this one has been taken; any other failure, such as a full
        // disk, is raised at once. Attempts count from 0, so at most 11 names are tried.
        if (!FileOrFolderExists(name) || attempt >= 10)
            throw EInOutError(QStringLiteral("Cannot write the attachment"), name, out.ErrorString());
        name = AddLongPathPrefix(FAttachFileNames->GetUnique(name));
    }
    if (name != Name) {
        const quintptr id = AttachIdentity(A);
        // The record is changed only if it holds the name asked for, so an entry made for a
        // different path is not overwritten.
        if (FAttachUniqueNames.value(id) == Name)
            FAttachUniqueNames.insert(id, name);
    }
    return name;
}

bool TMailTask::SaveAttachedMessageAsEML(const std::shared_ptr<IMailMessage> &Msg, const QString &FileName,
                                         TOutputReplace Replace)
{
    if (!EMLTaskClass())
        return false;
    // A copy, so that switching to EML leaves the job's options alone. It is declared before the
    // nested task, which works over it, and is therefore destroyed after it.
    TMailProperties props;
    props.Assign(*Properties());
    props.SetConvertType(mctEML);
    std::unique_ptr<TMailTask> nested = CreateNested(&props);
    if (!nested)
        return false;
    nested->FEmbeddedReplace = Replace;
    std::unique_ptr<TMailContext> context = nested->CreateContext();
    // ConvertMessage fills the context and Commit writes it out. When the first fails nothing is
    // written, and the caller gets false.
    TConvertResult result = nested->ConvertMessage(context.get(), Msg, FileName);
    if (result == crOK)
        result = nested->Commit(*context, FileName);
    return result == crOK;
}

// ---------------------------------------------------------------------------
// Converted-document folder

void TMailTask::CreateAttachDocumentFolder()
{
    // May be called repeatedly: a folder already there is kept, including one borrowed from the
    // outer task by ConvertAttachedMessages.
    if (!FAttachedDocumentFolder.isEmpty())
        return;
    // Inside the run's private folder, so no other user can have made it.
    const QString base = GetRunTempDir() + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                         + QStringLiteral("$");
    for (int n = 1;; ++n) {
        const QString folder = base + QStringLiteral("$") + QString::number(n);
        // The answer of mkdir decides, not the test before it: if the folder appears in between,
        // mkdir fails and the next number is tried. The names end in "$$1", "$$2" and so on.
        if (!FileOrFolderExists(folder) && QDir().mkdir(folder)) {
            FAttachedDocumentFolder = folder + u'/';
            return;
        }
        if (n > 10000)
            throw EInOutError(QStringLiteral("Cannot create a folder for converted attachments"));
    }
}

void TMailTask::DeleteAttachedDocumentFolder()
{
    if (FAttachedDocumentFolder.isEmpty())
        return;
    DeleteFolderTree(FAttachedDocumentFolder, true, true);
    // Emptying the path marks the folder as gone, so the next CreateAttachDocumentFolder makes a
    // new one.
    FAttachedDocumentFolder.clear();
}

void TMailTask::MoveAttachedDocuments()
{
    if (FAttachedDocumentFolder.isEmpty())
        return;
    ForceFolders(FAttachFolder);
    // Takes the files lying directly in the folder; subfolders and symbolic links are left out.
    const QStringList files = QDir(FAttachedDocumentFolder).entryList(QDir::Files | QDir::NoSymLinks);
    // The names were chosen free in the attachment folder; a file that took
    // one meanwhile stays, and the document goes beside it. Across file
    // systems the copy appears only when complete and the source goes only
    // then.
    for (const QString &file : files) {
        QString target = FAttachFolder + file;
        if (TOutputRun::InUse(target))
            target = NextNumberedName(target);
        // A failed move is logged and the loop goes on with the other documents.
        if (!MoveFileNewOnly(FAttachedDocumentFolder + file, target))
            Properties()->AddLog(liError, target, QStringLiteral("Cannot create ") + target);
    }
}

// ---------------------------------------------------------------------------
// Attached messages

TConvertResult TMailTask::ConvertAttachedMessages()
{
    if (!FAttachMsg || FAttachMsg->Count() == 0)
        return crOK;
    if (FNesting >= MaxNesting) {
        Properties()->AddLog(liWarning, Destination(), QStringLiteral("Attached messages nested too deeply"));
        return crOK;
    }
    TMailProperties *props = Properties();
    const bool canCombine = props->CanCombineAttaches();
    // Separate messages, and those to be combined later, get a context and a file of their own.
    // The others are rendered into this task's context and become part of its output.
    const bool separate = props->Attach().testFlag(aotSeparateMsg) || canCombine;
    std::unique_ptr<TMailTask> nested = CreateNested();
    if (!nested)
        return crOK;
    // Messages are numbered after the plain attachments: with 2 of those, the first message gets
    // index 3.
    const int base = FAttaches ? FAttaches->Count() : 0;
    for (int i = 0; i < FAttachMsg->Count(); ++i) {
        const std::shared_ptr<IMailAttach> a = FAttachMsg->GetAttach(i);
        const std::shared_ptr<IMailMessage> msg = AttachedMessage(a);
        if (!msg)
            continue;
        const QString dest = AddLongPathPrefix(GetAttachFileName(a, base + i + 1));
        if (dest.isEmpty())
            continue;
        nested->SetDestination(dest);
        std::unique_ptr<TMailContext> own;
        TMailContext *context = FContext.get();
        if (separate) {
            own = nested->CreateContext();
            context = own.get();
        } else if (props->Attach().testFlag(aotConvertDocuments)) {
            // The nested task borrows this folder so that its documents land beside the outer
            // ones. It is taken back at the end of the loop body, or the nested task could delete
            // it.
            nested->FAttachedDocumentFolder = FAttachedDocumentFolder;
        }
        const TConvertResult result = nested->ConvertMessage(context, msg, dest);
        if (result == crOK && separate) {
            // A folder made here goes again when the commit put nothing in
            // it (the output joined the message's own).
            const QString folder = ExtractPathAnySlash(dest);
            // Must be asked before ForceFolders, which would make the answer always false. The
            // guard then removes only a folder that this step created, also when the commit
            // throws.
            const bool made = !PathExists(folder);
            ForceFolders(folder);
            const auto dropEmpty = qScopeGuard([&] {
                if (made)
                    RemoveEmptyFolderPath(folder);
            });
            if (nested->CommitFile(*own, dest) == crOK) {
                FAttachURLs.insert(AttachIdentity(a), dest.mid(FAttachFolder.size()));
                // With combining, the file is not reported as an output of its own.
                if (!canCombine)
                    Destinations().append(dest);
            }
            if (!canCombine || props->Attach().testFlag(aotSeparateMsg))
                nested->DeleteAttachedDocumentFolder();
        }
        if (result == crOK && (canCombine || !separate)) {
            // When the nested message ends up in the same output, its pictures have to be in the
            // outer lists too. Names are made unique again after the merge, as both messages may
            // use the same ones.
            for (const auto &[from, to] : {std::pair{nested->FAttachImages, &FAttachImages},
                                           std::pair{nested->FHTMLImages, &FHTMLImages}}) {
                if (!from || !*to)
                    continue;
                for (int k = 0; k < from->Count(); ++k)
                    AddToList(**to, from->GetAttach(k));
                (*to)->UniqueFileNames();
            }
        }
        if (!separate)
            nested->FAttachedDocumentFolder.clear(); // the outer task's, not the nested one's to delete
    }
    // A message that fails to convert does not fail the mail around it.
    return crOK;
}

// ---------------------------------------------------------------------------
// Documents

bool TMailTask::CanConvertDocument(const std::shared_ptr<IMailAttach> &Attach) const
{
    TMailProperties *props = Properties();
    const TMailConvertType type = props->ConvertType();
    // Relies on the order of the conversion types: everything after mctJPEG is refused except
    // mctXPS. Attached messages are refused because they have a route of their own.
    if ((type > mctJPEG && type != mctXPS) || !Attach || AttachedMessage(Attach) || !props->CanConvertAttach(Attach))
        return false;
    return TEmbeddedConverters::CanConvert(Attach->FileName(),
                                           TOutputFormat(ConvertTypeToOutputFormat(props->AttachConvertType())));
}

void TMailTask::KeepFailedCopy(const std::shared_ptr<IMailAttach> &Attach)
{
    // Cleared first, so that after a failure here the path of an earlier attachment is not taken
    // for this one.
    FLastConvertedAttach.clear();
    const std::shared_ptr<QIODevice> content = Attach->Content();
    if (!content || content->size() > MaxFailedCopySize)
        return;
    // A name of the run's private folder, created exclusively: never a
    // guessed name in a folder that others can write to.
    QString name = Attach->FileName();
    QString path = name.isEmpty() ? QString() : GetRunTempDir() + name;
    QFile out(path);
    if (path.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        path = MakeTempFileNameInTempDir(DottedExt(name));
        out.setFileName(path);
        if (path.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            Properties()->AddLog(liError, name, QStringLiteral("Cannot save a copy of the attachment"));
            return;
        }
    }
    if (out.write(ReadContentMailTaskAttach(Attach)) < 0) {
        Properties()->AddLog(liError, path, QStringLiteral("Cannot save a copy of the attachment"));
        // A partly written copy is removed, and FLastConvertedAttach stays empty.
        out.remove();
        return;
    }
    FLastConvertedAttach = path;
}

TConvertResult TMailTask::ConvertDocuments(IDynamicAttachList *List, const QString &Dest)
{
    if (!List || List->Count() == 0)
        return crOK;
    TMailProperties *props = Properties();
    CreateAttachDocumentFolder();
    const QString defExt = u'.' + props->AttachDefaultExt();
    const TOutputFormat format = TOutputFormat(ConvertTypeToOutputFormat(props->AttachConvertType()));
    for (int i = 0; i < List->Count(); ++i) {
        const std::shared_ptr<IMailAttach> a = List->GetAttach(i);
        QString name = MakeUniqueName(FAttachedDocumentFolder
                                          + props->GetAttachNameByTemplate(Dest, FMsg, nullptr, i, a, FileIndex()),
                                      true);
        // The extension comes off so that it is not doubled when added again: with ".pdf", "a.pdf"
        // gives "a.pdf" and "a.docx" gives "a.docx.pdf".
        if (DottedExt(name).compare(defExt, Qt::CaseInsensitive) == 0)
            name.chop(defExt.size());
        // Free here and in the attachment folder, where the documents may be
        // moved to: no file there is replaced.
        const auto taken = [&](const QString &Name) {
            return FileOrFolderExists(Name)
                   || TOutputRun::InUse(FAttachFolder + Name.mid(FAttachedDocumentFolder.size()));
        };
        const QString output = AddLongPathPrefix(FreeFileName(name + defExt, taken));
        ForceFolders(ExtractPathAnySlash(output));
        TOutputFile out(output, TOutputReplace::NewOnly);
        if (!out.Valid())
            throw EFCreateError(QStringLiteral("Cannot create the file"), output, out.ErrorString());
        QString error;
        bool ok = false;
        const std::shared_ptr<QIODevice> content = a->Content();
        QBuffer empty;
        // An attachment without content is converted from an empty buffer, so it takes the same
        // failure path as one of 0 bytes. The seek is needed because earlier reads may have moved
        // the shared stream.
        QIODevice &in = content ? *content : static_cast<QIODevice &>(empty);
        if (!in.isOpen())
            in.open(QIODevice::ReadOnly);
        in.seek(0);
        try {
            ok = TEmbeddedConverters::Convert(MakeValidFileName(a->FileName(), props->PrepareFileNameOptions()), in,
                                              error, format, props, out.Device());
        } catch (...) {
            // The copy is kept for the error report before the exception goes on to the caller.
            KeepFailedCopy(a);
            throw;
        }
        // A result that cannot be written counts as a failed conversion, with the system's reason
        // as its error text.
        if (ok && !out.Commit()) {
            ok = false;
            error = QStringLiteral("Cannot write \"%1\": %2").arg(output, out.ErrorString());
        }
        out.Discard();
        if (FXMLLogNode)
            if (TxmlNode *node = FXMLLogNode->FindNodeByAttr(QStringLiteral("attachment"), QStringLiteral("name"),
                                                             a->FileName())) {
                node->SetValues(QStringLiteral("result"), ok ? QStringLiteral("success") : QStringLiteral("skip"));
                if (!ok && !error.isEmpty())
                    node->SetValues(QStringLiteral("reason"), error);
            }
        if (ok) {
            FAttachUniqueNames.insert(AttachIdentity(a), output);
            auto helper = CreateAttachmentConvertHelper(a, i, output.mid(FAttachedDocumentFolder.size()));
            // The helper is told the file's later place in the attachment folder, although it
            // still lies in the temporary one.
            helper->NewFile(FAttachFolder + output.mid(FAttachedDocumentFolder.size()));
            FAttachURLs.insert(AttachIdentity(a), helper->URL());
            // Documents that are not kept separate join the output: carried inside the PDF if that
            // is asked for, otherwise put on the combine list. TIFF with one attachment per mail
            // does so even with separate documents. An output of 0 bytes is left out.
            if (GetFileSize64(output) > 0
                && (!props->Attach().testFlag(aotSeparateDocuments)
                    || (props->Attach().testFlag(aotOneAttachPerMail) && props->ConvertType() == mctTIFF))) {
                if (props->ConvertType() == mctPDF && props->Attach().testFlag(aotAttachPDF)) {
                    if (TMailAttachFiles *files = MailContextManager().Attaches())
                        files->Add(output, QString());
                } else if (TMailCombineList *list = CombineList()) {
                    list->Add(output, a->FileName());
                }
            }
            continue;
        }
        // The empty link keeps the output from pointing to a document that was not made.
        FAttachURLs.insert(AttachIdentity(a), QString());
        RemoveFilePath(output);
        KeepFailedCopy(a);
        // An empty file is an expected case: it gets a warning and no question to the user.
        if (IsEmptyContent(a)) {
            props->AddLog(liWarning, a->FileName(),
                          QStringLiteral("The file can't be processed, its original file size is 0kb."));
            continue;
        }
        props->AddLog(liError, a->FileName(), error.isEmpty() ? QStringLiteral("Cannot convert attach") : error);
        // Without a controller there is nobody to ask, so the error stays in the log and the next
        // document follows.
        if (!Controller())
            continue;
        TGUITaskDialogData data;
        data.ID = "attach_error";
        data.MessageType = 0; // warning
        data.Config.WindowTitle = ConvTranslate("Error converting attach");
        data.Config.Content = ConvTranslate("Cannot convert ") + u'"' + a->FileName() + u'"';
        data.Config.VerificationText = ConvTranslate("Do not stop on this error");
        QStringList lines;
        lines << ConvTranslate("Subject") + QStringLiteral(": ") + QString::number(FileIndex()) + QStringLiteral(". ")
                     + FMsg->Subject();
        const auto sender = FMsg->Sender();
        lines << ConvTranslate("Sender") + QStringLiteral(": ") + (sender ? sender->Caption() : QString());
        if (FMsg->Date(mdClientSubmit) != 0)
            lines << ConvTranslate("Date") + QStringLiteral(": ") + FormatMailDate(FMsg->Date(mdClientSubmit));
        data.Config.ExpandedInformation = lines.join(QStringLiteral("\r\n"));
        data.Config.ExpandedControlText = ConvTranslate("EMail information");
        TConvertResult answer = crSkip;
        Controller()->CustomEvent(this, 10, answer, &data);
        // The button in the data decides, not answer. Cancel ends the whole mail with crCancel and
        // leaves the remaining documents unconverted; any other button goes on with the next one.
        if (data.Button == idTaskDialogCancel)
            return crCancel;
    }
    return crOK;
}
