#pragma once
// The base of every mail output task (EML, HTML, paged output). It finds the
// message of a file-list entry, applies the message filter, names the
// output, combines, logs, sorts and saves the attachments, converts attached
// messages with nested tasks, and hands the message to the two operations
// of the output format: ConvertMail renders it into a context, Commit writes
// the context to a file.
#include "model/AttachUnique.h"
#include "ConvMan.h"
#include "tasks/MailContextMgr.h"
#include "message/MailDynamicAttach.h"
#include "tasks/MailProp.h"
#include "tasks/MsgFilter.h"
#include "OutputFile.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class TxmlNode;
class TMailTask;

// The output collector of a format: what ConvertMail fills and Commit writes.
class TMailContext
{
public:
    virtual ~TMailContext() = default;
};

// Names nameless attachments "Attach 1", "Attach 2", ... with the extension
// of their content type, counted per message.
class TAttachNameGenerator : public IEmptyNameGenerator
{
public:
    QString GenerateAttachName(const std::shared_ptr<IMailAttach> &Attach) override;
    void Clear() { FCounter = 0; }

private:
    int FCounter = 0;
};

// Told of the files an attachment conversion made; answers the link to show.
class IAttachmentConvertHelper
{
public:
    virtual ~IAttachmentConvertHelper() = default;
    virtual void NewFile(const QString &FileName) = 0;
    virtual QString URL() = 0;
};

class TDefaultAttachmentConvertHelper : public IAttachmentConvertHelper
{
public:
    explicit TDefaultAttachmentConvertHelper(const QString &URL) : FURL(URL) {}
    void NewFile(const QString &) override {}
    QString URL() override { return FURL; }

private:
    QString FURL;
};

// A page-title macro handler that the task asks for macros other than
// "received".
using TMailMacroEvent = std::function<void(TMacro &Macro, bool &Handled)>;

// The EML task class, registered at start-up by the EML output; nested tasks
// of this class write attached messages as EML files.
TTaskClass &EMLTaskClass();

class TMailTask : public TCustomTask
{
    Q_OBJECT
public:
    // Attached messages inside attached messages are converted down to this
    // depth; deeper ones are left as they are.
    static constexpr int MaxNesting = 8;
    // A failed attachment larger than this is not copied for the error report.
    static constexpr qint64 MaxFailedCopySize = 10485760;

    explicit TMailTask(TCustomProperties *Properties);
    ~TMailTask() override;

    TMailProperties *Properties() const { return static_cast<TMailProperties *>(TCustomTask::Properties()); }

    TConvertResult Convert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo) override;
    TConvertResult DoConvert(const QString &Source, const QString &Dest, TCustomInfo *CustomInfo) override;
    void StartCombine(const QString &Dest) override;
    TConvertResult EndCombine(const QString &Dest) override;
    void GetCurrentFile(QString &FileName) override;
    void GetExceptionSource(const QString &SourceFile, QString &Result) override;

    // The per-message steps: attachments, attached messages, ConvertMail.
    virtual TConvertResult ConvertMessage(TMailContext *Context, const std::shared_ptr<IMailMessage> &Msg,
                                          const QString &Dest);
    virtual void AfterConvertMessage() {}
    virtual bool NeedConvertAttachedMessages() const;
    // The output carries its pictures itself: inline and picture
    // attachments are not saved as files.
    virtual bool ImagesEmbedded() const { return true; }
    virtual bool NeedUnpackAttachments() const;
    virtual std::unique_ptr<IAttachmentConvertHelper> CreateAttachmentConvertHelper(
        const std::shared_ptr<IMailAttach> &Attach, int AttachIndex, const QString &RelativeName);
    virtual TConvertResult ConvertMail(TMailContext &Context) = 0;
    virtual TConvertResult Commit(TMailContext &Context, const QString &Dest) = 0;
    virtual std::unique_ptr<TMailContext> CreateContext() = 0;
    // A new task of this very class over Properties: it converts the
    // attached messages of a message.
    virtual std::unique_ptr<TMailTask> NewTask(TCustomProperties *Properties) const = 0;
    virtual TConvertResult AddContactToCombine(const QString &FileName, TMailContext *Context);

    bool IsHTMLNeedImage(const std::shared_ptr<IMailAttach> &Attach);
    QString GetAttachURL(const std::shared_ptr<IMailAttach> &Attach, int AttachIndex);
    QString GetAttachFileName(const std::shared_ptr<IMailAttach> &Attach, int AttachIndex,
                              const TMailAttachProperties *Unsupported = nullptr);
    void CreateAttachDocumentFolder();
    void DeleteAttachedDocumentFolder();
    void MoveAttachedDocuments();
    // Output format of an attachment conversion type (TEmbeddedConverters).
    int ConvertTypeToOutputFormat(MailOptions::TMailConvertType ConvertType) const;
    void SetMessage(const std::shared_ptr<IMailMessage> &Msg) { FMsg = Msg; }
    std::shared_ptr<IMailMessage> Message() const { return FMsg; }

    // Destination of a message (template, combining, unique names).
    QString GetDestinationFileName(const QString &Dest);
    // " (n)" before the extension for a key used before (letter case
    // ignored); the number goes on from the last one handed out for it and
    // the result is checked again until unused.
    QString MakeUniqueName(const QString &FileName, bool WholePath);
    TConvertResult CommitFile(TMailContext &Context, const QString &Dest);
    // A macro of a name pattern read with "[]=" as it was written there
    // (TMacro::Source would write ":"), so that the name reads the same
    // when its other macros are filled later.
    static QString MacroAsWritten(const TMacro &Macro);
    // True: the task fills "[last page]" in its output's name itself, once
    // the output is written and its pages are known.
    virtual bool FillsLastPage() const { return false; }
    // The text of a message date as the log and titles show it.
    QString FormatMailDate(TDateTime Date) const;
    // The same for a choice of UTC (the message page shows it too).
    static QString FormatMailDate(TDateTime Date, bool Utc);
    // Further page-title macro handlers.
    QList<TMailMacroEvent> &MacroEvents() { return FMacroEvents; }

    // The attachment lists of the current message (none before sorting).
    IDynamicAttachList *Attaches() const { return FAttaches.get(); }
    IDynamicAttachList *AttachImages() const { return FAttachImages.get(); }
    IDynamicAttachList *HTMLImages() const { return FHTMLImages.get(); }
    IDynamicAttachList *AttachMsg() const { return FAttachMsg.get(); }
    IDynamicAttachList *AttachDocuments() const { return FAttachDocuments.get(); }
    QString AttachFolder() const { return FAttachFolder; }
    QString AttachedDocumentFolder() const { return FAttachedDocumentFolder; }
    bool Embedded() const { return FEmbedded; }
    // Whether an embedded task's output may take the place of a file under
    // its name (the caller's own placeholder) or needs a free name.
    TOutputReplace EmbeddedReplace() const { return FEmbeddedReplace; }
    int Counter() const { return FCounter; }
    TMailContext *Context() const { return FContext.get(); }

    // The task's private combine list (a job that keeps attached messages
    // apart without combining), or none.
    std::unique_ptr<TMailContextLink> Link;

    // The archive extensions tried for unpacking (letter case ignored).
    static const QStringList &UnpackExtensions();

protected:
    // Sorts the attachments of FMsg into the lists.
    void CollectAttachments();
    // Writes the content of A as a new file Name and answers the name it
    // took: a name that another file took since it was chosen gives way to
    // the next free one (and A's recorded name follows). Raises EInOutError
    // with the system's reason when the file cannot be written.
    QString WriteAttachment(const std::shared_ptr<IMailAttach> &A, const QString &Name);
    void SaveAttachments(IDynamicAttachList *List, const QString &Folder,
                         const TMailAttachProperties *Unsupported = nullptr);
    bool IsConvertedAttach(const std::shared_ptr<IMailAttach> &Attach);
    // Replace: FileName is this task's own placeholder (a reserved
    // temporary name), to be taken over; otherwise only a free name is.
    bool SaveAttachedMessageAsEML(const std::shared_ptr<IMailMessage> &Msg, const QString &FileName,
                                  TOutputReplace Replace = TOutputReplace::NewOnly);
    TConvertResult ConvertAttachedMessages();
    // Document conversion of attachments (ConvAttachDoc).
    TConvertResult ConvertDocuments(IDynamicAttachList *List, const QString &Dest);
    bool CanConvertDocument(const std::shared_ptr<IMailAttach> &Attach) const;

    std::shared_ptr<IMailMessage> FMsg;
    std::unique_ptr<TMailContext> FContext;

    // The message the attachment opens as; none when it is no message or
    // refuses to open, the reason then logged once as a warning: the mail
    // is converted and the attachment kept as the bytes attached.
    std::shared_ptr<IMailMessage> AttachedMessage(const std::shared_ptr<IMailAttach> &Attach) const;
    void LogRefusedMessage(const std::shared_ptr<IMailAttach> &Attach, const QString &Reason) const;

private:
    struct TNested;
    void WriteMessageLog(const std::shared_ptr<IMailMessage> &Msg);
    TConvertResult ConvertContact(const std::shared_ptr<IMailMessage> &Msg, const QString &Dest);
    void ReleaseLists();
    void ClassifyAttach(const std::shared_ptr<IMailAttach> &Attach);
    bool UnpackAttachment(const std::shared_ptr<IMailAttach> &Attach);
    // Re-encodes a picture kept in List (PNG unless JPEG, BMP or PNG);
    // false when it is no picture. Replaces Attach in place when needed.
    bool PreparePicture(TDynamicAttachList &List, std::shared_ptr<IMailAttach> &Attach);
    void AddToList(TDynamicAttachList &List, const std::shared_ptr<IMailAttach> &Attach);
    TMailCombineList *CombineList();
    void KeepFailedCopy(const std::shared_ptr<IMailAttach> &Attach);
    void OnTitleMacro(TMacro &Macro);
    static quintptr AttachIdentity(const std::shared_ptr<IMailAttach> &Attach);
    // The nested task of this class for attached messages.
    std::unique_ptr<TMailTask> CreateNested(TCustomProperties *Properties = nullptr);

    int FCounter = 0;
    TCommentMacroEvent FOnGetMacro;
    QString FAttachFolder;
    QString FRelativeAttachFolder;
    QHash<QString, int> FNameHash; // case-folded key -> last number
    QSet<QString> FNamesGiven;     // case-folded names handed out
    std::shared_ptr<TAttachNameGenerator> FAttachNameGenerator;
    QList<TMailMacroEvent> FMacroEvents;
    bool FEmbedded = false;
    TOutputReplace FEmbeddedReplace = TOutputReplace::NewOnly;
    TMailTask *FOwnerTask = nullptr; // the outermost task when embedded, not owned
    int FNesting = 0;
    TxmlNode *FXMLLogNode = nullptr; // in the job's XML log, not owned
    std::shared_ptr<TAttachFileNames> FAttachFileNames;
    QString FAttachedDocumentFolder;
    QHash<quintptr, QString> FAttachUniqueNames;
    mutable QSet<quintptr> FRefusedMessages; // attachments whose refusal is logged
    QHash<quintptr, QString> FAttachURLs;
    // Attachments of the current message written to disk: one that two
    // lists (or the job's and the unsupported-attachment options) hand to
    // the saver is written once.
    QSet<quintptr> FAttachWritten;
    // Attachments whose content was re-encoded as PNG: saved as ".png".
    QSet<quintptr> FReencoded;
    std::shared_ptr<TDynamicAttachList> FAttaches, FAttachImages, FHTMLImages, FAttachMsg, FAttachDocuments;
    std::unique_ptr<TMailHTMLImage> FHTMLImage;
    std::unique_ptr<TMsgFilter> FFilter;
    QString FLastConvertedAttach;
    bool FConverted = false; // at least one entry reached DoConvert
};
