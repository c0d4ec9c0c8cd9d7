/*
 * Holds the options of a mail conversion job and derives from them what the wizard shows, where
 * the output goes and what each file is called. The convert type drives most of it: SetConvertType
 * sets the extension, the HTML options' type and the attachment options, and the wizard methods
 * test it against lists of types. InitDestination fetches the message of a single-item job and
 * names the output through GetFileNameByTemplate. That method and GetAttachNameByTemplate keep
 * their parsed templates between calls, clear the old values each time and let
 * ProcessTemplateMacro fill in what they don't handle themselves.
 */
#include "tasks/MailProp.h"
#include "FileNameBytes.h"
#include "model/ContactIntf.h"
#include "ConvMailOptions.h"
#include "FileList.h"
#include "MessageBusIntf.h"
#include "TemplateEngine.h"
#include "dmProject.h"
#include "xFileUtil.h"
#include "xGetText.h"
#include "xRegExpr.h"
#include "xToken.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace MailOptions;

// The built-in resources live in the conversion framework's library.
static void InitMailResources()
{
    // The static makes the registration run once, however often the style sheet is asked for.
    // Q_INIT_RESOURCE can't be used inside a namespace, so this function has to stay outside the
    // unnamed one below.
    static const bool done = [] {
        Q_INIT_RESOURCE(quillmont);
        return true;
    }();
    (void)done;
}

namespace {

// One output type: its extension without the dot, and the matching type of the HTML options. The
// table is indexed by the enum value, so a new type needs its row at the same position.
struct TTypeRow
{
    const char *Ext;
    int HTMLType; // -1: the HTML options' type stays
};
// By TMailConvertType.
constexpr TTypeRow TypeRows[] = {
    {"html", -1},
    {"pdf", THTMLConvertProperties::htPDF},
    {"txt", -1},
    {"docx", THTMLConvertProperties::htDOC},
    {"rtf", THTMLConvertProperties::htRTF},
    {"xlsx", THTMLConvertProperties::htXLS},
    {"tiff", THTMLConvertProperties::htTIFF},
    {"jpg", THTMLConvertProperties::htJPG},
    {"emf", THTMLConvertProperties::htEMF},
    {"eml", -1},
    {"msg", -1},
    {"html", -1},
    {"pst", -1},
    {"xps", THTMLConvertProperties::htPDF},
    {"mbox", -1},
    {"vcf", -1},
};

bool TypeIn(TMailConvertType Type, std::initializer_list<TMailConvertType> Types)
{
    for (TMailConvertType t : Types)
        if (t == Type)
            return true;
    return false;
}

bool IsBlankMailProp(const QString &S)
{
    return S.trimmed().isEmpty();
}

// The name's extension with its dot, or empty.
QString ExtensionOfMailProp(const QString &FileName)
{
    // Cutting to the bare name first keeps a dot in a folder name from counting. "a.tar.gz" gives
    // ".gz", and a name without a dot gives an empty string.
    const QString name = ExtractNameAnySlash(FileName);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

} // namespace

// ---------------------------------------------------------------------------

void TMailCombineList::Add(const QString &FileName, const QString &MapName)
{
    // Files and Map run in parallel: entry i of one belongs to entry i of the other, so both must
    // be changed together.
    Files << FileName;
    Map << MapName;
}

void TMailCombineList::Remove(const QString &FileName)
{
    // Drops the first entry with this name, ignoring case, from both lists; a second entry of the
    // same name stays, and an unknown name changes nothing.
    for (qsizetype i = 0; i < Files.size(); ++i)
        if (Files[i].compare(FileName, Qt::CaseInsensitive) == 0) {
            Files.removeAt(i);
            Map.removeAt(i);
            return;
        }
}

void TMailCombineList::Clear(const QString &Destination)
{
    // The destination may itself be in the list, so it is spared when the other files are removed.
    // The lists are emptied either way.
    for (const QString &file : std::as_const(Files))
        if (file.compare(Destination, Qt::CaseInsensitive) != 0)
            RemoveFilePath(file);
    Files.clear();
    Map.clear();
}

QString TMailCommentHelper::MacroList() const
{
    return TCommentHelper::MacroList() + QStringLiteral("\r\n[attachment]\r\n[received]");
}

// ---------------------------------------------------------------------------

TMailProperties::TMailProperties() : FGUID(QUuid::createUuid())
{
    FDoc = std::make_unique<TDocFileProperties>();

    FHTMLProperties = std::make_unique<THTMLConvertProperties>();
    FHTMLProperties->Owner = this;
    // The helper adds the mail macros to the list that the title's comment offers.
    FHTMLProperties->Title()->SetHelper(std::make_unique<TMailCommentHelper>());
    // Mail is outside content: its HTML runs no scripts and fetches nothing
    // from the network unless the user turns that on.
    FHTMLProperties->SetLoadOptions(FHTMLProperties->LoadOptions() & ~THTMLConvertProperties::THTMLoadOptions(THTMLConvertProperties::hotJavascript));
    FHTMLProperties->SetDisableINet(true);

    SetPropertyOptions(potFileDestination);
    FHTMLProperties->Paper()->SetMargin({TPaperProperties::pmLeft, TPaperProperties::pmTop, TPaperProperties::pmRight,
                                         TPaperProperties::pmBottom},
                                        0.3);
    FHTMLProperties->WriteCombineFiles(false);

    FText = std::make_unique<TTXTFileProperties>(this);
    // Needs FHTMLProperties, which receives the matching type. It also comes before SetAttach,
    // whose rule looks at the convert type.
    SetConvertType(mctPDF);
    SetAttach(aotInfo | aotFitImages);
    SetAttachNameTemplate(QStringLiteral("[mail]\\[attach]"));

    FProblemAttach = std::make_unique<TMailAttachProperties>();
    FUnsupportedAttach = std::make_unique<TMailAttachProperties>();
    // The options can be built without a project or its settings file; the stored counter and the
    // log template are then simply not taken over.
    if (CurrentProjectData && CurrentProjectData->DesktopIni()) {
        IXMLIni *ini = CurrentProjectData->DesktopIni();
        if (ini->OpenKey(QStringLiteral("Settings"), false))
            FLastProcessedNumber = ini->ReadInteger(QStringLiteral("LastProcessedNumber"), 1);
    }

    FFilter = std::make_unique<TMsgFilterProperties>();
    FTOC = std::make_unique<TPDFContentProperties>(this);
    FLayout = std::make_unique<TMailLayoutProperties>();

    if (CurrentProjectData)
        if (auto *global = dynamic_cast<TMailConverterOptions *>(CurrentProjectData->GlobalOptions()))
            SetLogTemplate(global->LogTemplate());
}

TMailProperties::~TMailProperties()
{
    // The HTML options may refer to this object's XML log.
    FHTMLProperties->SetXMLLog(nullptr);
}

QString TMailProperties::DefaultExtension(TMailConvertType Type)
{
    // Type is used as the index into TypeRows unchecked, so it must be a real enum value.
    return QLatin1String(TypeRows[Type].Ext);
}

bool TMailProperties::CommentInInches() const
{
    return TypeIn(FConvertType, {mctPDF, mctDOC, mctRTF, mctXPS});
}

void TMailProperties::SetcmdExternalCSS(const QString &Value)
{
    // Naming a style sheet on the command line also switches its use on; no second option is
    // needed.
    FExternalCSSFile = Value;
    FUseExternalCSS = true;
}

void TMailProperties::SetAttach(TAttachOptions Value)
{
    // While the options are being loaded the value is kept exactly as given. At other times the
    // rule for the current convert type may change it at once.
    FAttach = Value;
    if (!Loading())
        ApplyAttachRule();
}

void TMailProperties::ApplyAttachRule()
{
    // Attachments are converted only for the types wizardCanAttachConvert allows. For the others
    // both convert options are cleared and saving is switched on: going from PDF to TXT with
    // aotConvertDocuments set leaves aotSave instead. Going back to PDF doesn't bring the cleared
    // options back.
    if (wizardCanAttachConvert())
        return;
    FAttach &= ~TAttachOptions(aotConvertDocuments | aotConvertMsg);
    FAttach |= aotSave;
}

void TMailProperties::SetcmdAttachEmbedPDF(bool Value)
{
    // Embedding implies saving, so switching it on sets aotSave too. Switching it off leaves
    // aotSave as it is.
    FAttach.setFlag(aotAttachPDF, Value);
    if (Value)
        FAttach |= aotSave;
}

void TMailProperties::SetcmdAttachSeparateMsg(bool Value)
{
    // Separate files for attached messages only make sense when those are converted, hence
    // aotConvertMsg. It stays set when the option is switched off again.
    FAttach.setFlag(aotSeparateMsg, Value);
    if (Value)
        FAttach |= aotConvertMsg;
}

void TMailProperties::SetConvertType(TMailConvertType Value)
{
    // Everything that depends on the type is brought in line here. Attachments get the same type,
    // so a caller who wants another one for them must call SetAttachConvertType afterwards.
    FConvertType = Value;
    SetAttachConvertType(Value);
    DefaultExt = DefaultExtension(Value);
    // A type without a counterpart in the HTML options has -1 and leaves them at their earlier
    // type. XPS goes through as PDF.
    const int htmlType = TypeRows[Value].HTMLType;
    if (htmlType >= 0)
        FHTMLProperties->SetConvertType(THTMLConvertProperties::THTMLConvertType(htmlType));
    if (Value == mctTIFF) {
        TIFF()->SetImageOptions(TImageFormatProperties::iffBreakByPages);
        TIFF()->SetMultipage(true);
    }
    // These formats hold whole messages, so a narrower choice of fields made earlier is
    // overwritten.
    if (TypeIn(Value, {mctEML, mctMSG, mctPST, mctMBox}))
        FFields = TMailFields(0xFF); // mitSender to mitRFCHeaders
    // Both formats put all mails into one file, which InitDestination names after the source
    // folder rather than after a message.
    if (Value == mctPST || Value == mctMBox)
        FUseFileNameTemplate = false;
    if (Value == mctMBox)
        WriteCombineFiles(true);
    // Must come after FConvertType is set, because the rule asks for the new type. Called
    // directly, it also works while loading, when SetAttach skips it.
    ApplyAttachRule();
}

void TMailProperties::SetFileNameTemplate(const QString &Value)
{
    FFileNameTemplate = Value;
    // Only dropped here; GetFileNameByTemplate parses the new text when it next needs it.
    FFileTemplate.reset();
}

void TMailProperties::SetAttachNameTemplate(const QString &Value)
{
    FAttachNameTemplate = Value;
    FAttachTemplate.reset();
    // Cleared together with the parsed template, as AttachTemplate compares this text to decide
    // whether it can reuse the old one.
    FAttachTemplateText.clear();
}

void TMailProperties::SetAttachConvertType(TMailConvertType Value)
{
    FAttachConvertType = Value;
    FAttachDefaultExt = DefaultExtension(Value);
}

void TMailProperties::SetLastProcessedNumber(int Value)
{
    // The new number counts for this object even when there is no settings file to keep it in.
    FLastProcessedNumber = Value;
    if (!CurrentProjectData || !CurrentProjectData->DesktopIni())
        return;
    IXMLIni *ini = CurrentProjectData->DesktopIni();
    if (ini->OpenKey(QStringLiteral("Settings"), true)) {
        ini->WriteInteger(QStringLiteral("LastProcessedNumber"), Value);
        // Settings without a file name have nowhere to be written, so they are changed in memory
        // only.
        if (!ini->GetFileName().isEmpty())
            ini->Flush();
    }
}

// --- wizard decisions

bool TMailProperties::wizardSelectFolder() const
{
    // At most one of wizardSelectFolder, wizardSimpleFolder and wizardShowFile is true. XLS, PST
    // and MBOX are in none of them, so a new type has to be placed with all three in mind.
    return List()->Count() > 1 && TypeIn(FConvertType, {mctPDF, mctTXT, mctDOC, mctTIFF, mctXPS});
}

bool TMailProperties::wizardSimpleFolder() const
{
    return FConvertType == mctVCard
           || (List()->Count() > 1
               && TypeIn(FConvertType, {mctHTML, mctRTF, mctJPEG, mctEMF, mctEML, mctMSG, mctXHTML}));
}

bool TMailProperties::wizardShowFile() const
{
    return List()->Count() == 1 && !TypeIn(FConvertType, {mctPST, mctMBox, mctXLS, mctVCard});
}

bool TMailProperties::wizardShowHeader() const
{
    return !TypeIn(FConvertType, {mctHTML, mctTXT, mctEML, mctMSG, mctVCard});
}

bool TMailProperties::wizardShowTemplate() const
{
    // A name template needs an output file per mail, so combining rules it out. A single mail gets
    // one only when FUseTemplateForSingleItem asks for it.
    return (List()->Count() > 1 || FUseTemplateForSingleItem) && !CombineFiles()
           && !TypeIn(FConvertType, {mctXLS, mctPST, mctVCard});
}

bool TMailProperties::wizardShowCSS() const
{
    return !TypeIn(FConvertType, {mctTXT, mctXLS, mctEML, mctMSG, mctPST, mctMBox, mctVCard});
}

bool TMailProperties::wizardShowComment() const
{
    return TypeIn(FConvertType, {mctPDF, mctTIFF, mctJPEG, mctXPS});
}

bool TMailProperties::wizardShowFields() const
{
    return !TypeIn(FConvertType, {mctEML, mctMSG, mctPST, mctMBox, mctVCard});
}

bool TMailProperties::wizardShowAttachments() const
{
    return !TypeIn(FConvertType, {mctXLS, mctEML, mctMSG, mctPST, mctMBox, mctVCard});
}

bool TMailProperties::wizardShowTextFont() const
{
    return TypeIn(FConvertType, {mctHTML, mctPDF, mctTIFF, mctJPEG}) && FAttach.testFlag(aotConvertDocuments);
}

bool TMailProperties::wizardShowDocCombineOptions() const
{
    return CombineFiles() && TypeIn(FConvertType, {mctDOC, mctRTF});
}

bool TMailProperties::wizardShowAttachSave() const
{
    // Gives way to wizardShowAttachConvert: with both aotSave and aotConvertDocuments set, only
    // the convert choice is offered.
    return wizardShowAttachments() && FAttach.testFlag(aotSave) && !wizardShowAttachConvert();
}

bool TMailProperties::wizardShowAttachConvert() const
{
    return wizardShowAttachments() && FAttach.testFlag(aotConvertDocuments);
}

bool TMailProperties::wizardCanAttachConvert() const
{
    // More than a wizard question: ApplyAttachRule and CommitCmd use this list too, so a type
    // added here also keeps its attachment convert options.
    return TypeIn(FConvertType, {mctPDF, mctTIFF});
}

// --- operations

void TMailProperties::SetConvertTypeStr(const QString &Value)
{
    // "pdfa" is not a type of its own. The base class is given "pdf", and the PDF options are then
    // told to write PDF/A.
    if (Value.compare(QLatin1String("pdfa"), Qt::CaseInsensitive) == 0) {
        TCustomProperties::SetConvertTypeStr(QStringLiteral("pdf"));
        PDF()->SetPDFA(true);
        return;
    }
    TCustomProperties::SetConvertTypeStr(Value);
}

void TMailProperties::WriteXMLLogFileName(const QString &Value)
{
    TCustomProperties::WriteXMLLogFileName(Value);
    // The HTML options share the log of this object, so they are handed it anew after the base
    // class has taken the file name. The destructor takes it away again.
    FHTMLProperties->SetXMLLog(XMLLog());
}

void TMailProperties::LoadFromIni(IPropertyStore &Ini)
{
    TCustomProperties::LoadFromIni(Ini);
    // Done after loading, so a size command that came from the stored options doesn't survive.
    Picture()->SetSizeCmd(QString());
}

void TMailProperties::CmdSetDestination(const QString &Value, QString &CmdConvertType)
{
    // With a single mail the destination may be a complete file name, and then that name wins over
    // the template. "C:\out\a.pdf" switches the template off; "C:\out\", "C:\out\*.pdf" or an
    // existing folder leave it on.
    if (List()->Count() == 1) {
        QString path = Value;
        // The whole path is needed only for the folder test below; the base class still gets Value
        // as it was typed.
        if (!path.isEmpty() && !IsWholePath(path))
            path = ExpandRelativePath(IncludeTrailingSlash(QDir::currentPath()) + path);
        if (!path.isEmpty() && !path.contains(u'*') && !path.endsWith(u'\\') && !path.endsWith(u'/')
            && !path.endsWith(u':') && !IsFolderPath(path))
            FUseFileNameTemplate = false;
    }
    TCustomProperties::CmdSetDestination(Value, CmdConvertType);
}

void TMailProperties::CommitCmd()
{
    TCustomProperties::CommitCmd();
    // With messages and documents both converted and neither kept separate, the template is
    // emptied, and GetAttachNameByTemplate then returns the attachment's own name.
    if (FAttach.testFlag(aotConvertMsg) && FAttach.testFlag(aotConvertDocuments)
        && !FAttach.testFlag(aotSeparateMsg) && !FAttach.testFlag(aotSeparateDocuments))
        SetAttachNameTemplate(QString());
    // Command line options can be set in any order, so the type's limit is applied once more when
    // all are in.
    if (!wizardCanAttachConvert())
        FAttach &= ~TAttachOptions(aotConvertDocuments);
}

bool TMailProperties::SaveAfterConvert() const
{
    return FHTMLProperties->SaveAfterConvert();
}

bool TMailProperties::InitDestination()
{
    // Runs first, since the branches below rework the destination it leaves behind.
    bool result = TCustomProperties::InitDestination();
    if (FConvertType == mctPST || FConvertType == mctMBox) {
        // A base folder "C:\Mail\Inbox" gives "Inbox.pst" in the start folder. When no name is
        // left, as may happen with mixed sources, a fixed one is used.
        QString name = ExtractNameAnySlash(ExcludeTrailingSlash(List()->BasePath()));
        if (name.isEmpty())
            name = FConvertType == mctPST ? QStringLiteral("Outlook") : QStringLiteral("EMails");
        SetDestination(IncludeTrailingSlash(StartFolder()) + MakeValidFileName(name, PrepareFileNameOptions()) + u'.'
                       + DefaultExt);
    } else if (FConvertType == mctVCard && List()->Count() == 1) {
        // Cut back to the folder; contacts are named one by one in GetFileNameByTemplate.
        SetDestination(ExtractPathAnySlash(Destination()));
    } else if (List()->Count() == 1 && !FFileNameTemplate.isEmpty()) {
        auto *info = static_cast<TFileListInfo *>(List()->GetInfo(0, QStringLiteral("mail")));
        if (!info)
            return false;
        // The message is requested once and kept in the list's info, so later calls find it there.
        // It is read right after Publish, so whoever answers must have filled it in by then.
        if (!info->Msg) {
            try {
                const std::unique_ptr<TMailMessage> request = TMailMessage::Create(List(), 0);
                if (MessageBus)
                    MessageBus->Publish(QStringLiteral("request.mail"), request.get(), false);
                info->Msg = request->Msg;
            } catch (...) {
                // No destination, so the job does not start and nothing is
                // written; the caller tells that the file cannot be converted.
                info->Msg.reset();
                return false;
            }
        }
        if (!info->Msg)
            return false;
        const QString folder = ExtractPathAnySlash(Destination());
        const QString name = GetFileNameByTemplate(info->Msg, 0);
        // A template can come out empty, for example "[subject]" for a mail without one. The
        // source file then lends its name: "a.eml" becomes "a.pdf".
        if (RemoveFileExt(name, false).isEmpty())
            SetDestination(folder + RemoveFileExt(ExtractNameAnySlash(List()->GetFile(0)), false) + u'.' + DefaultExt);
        else
            SetDestination(folder + name);
    }
    return result;
}

int TMailProperties::PrepareFileNameOptions() const
{
    int flags = mvfLimitLength;
    if (FFileNameOptions.testFlag(fnoSharepointCompatible))
        flags |= mvfStrict;
    if (FFileNameOptions.testFlag(fnoAnsiOnly))
        flags |= mvfAsciiOnly;
    return flags;
}

QString TMailProperties::ClearSubject(const QString &Subject)
{
    const QString subject = Subject.trimmed();
    QString text = subject;
    // A prefix is a word of letters before a ":" among the first seven
    // characters ("RE:", "Fwd:", "Note:"); a time ("10:30") is no prefix.
    for (;;) {
        // "RE: Fwd: Offer" has its colon at 2, then at 3, then none, which leaves "Offer". Each
        // round shortens the text, so the loop ends.
        const qsizetype colon = text.indexOf(u':');
        if (colon < 1 || colon >= 7)
            break;
        const QString word = text.left(colon).trimmed();
        bool letters = !word.isEmpty();
        for (QChar c : word)
            letters = letters && c.isLetter();
        if (!letters)
            break;
        text = text.mid(colon + 1).trimmed();
    }
    // A subject made only of prefixes, such as "RE:", would end up empty and is returned whole.
    return text.isEmpty() ? subject : text;
}

void TMailProperties::ProcessTemplateMacro(const std::shared_ptr<IMailMessage> &Msg, int Index, TMacro &Macro)
{
    const QString &name = Macro.Name;
    auto is = [&name](const char *Name) { return name.compare(QLatin1String(Name), Qt::CaseInsensitive) == 0; };
    // Templates are reused from mail to mail, so the value starts empty. An unknown macro, or one
    // whose data the message lacks, stays that way.
    Macro.Value.clear();
    if (name == u"subject") {
        QString subject = Msg ? Msg->Subject().trimmed() : QString();
        if (FFileNameOptions.testFlag(fnoClearSubject))
            subject = ClearSubject(subject);
        Macro.Value = Macro.Get(subject);
    } else if (name == u"ifattach") {
        const auto attaches = Msg ? Msg->Attaches() : nullptr;
        // The format is the text to show: it appears only when the message has attachments.
        if (attaches && attaches->Count() > 0)
            Macro.Value = Macro.Format;
    } else if (is("sender") || is("sender.name")) {
        const auto sender = Msg ? Msg->Sender() : nullptr;
        if (sender)
            Macro.Value = Macro.Get(sender->Name().isEmpty() ? sender->Caption() : sender->Name());
    } else if (name == u"sender.email") {
        const auto sender = Msg ? Msg->Sender() : nullptr;
        if (sender)
            Macro.Value = sender->EMail();
    } else if (is("recipient") || is("recipient.name") || is("recipient.email")) {
        const auto list = Msg ? Msg->Recipients(mrtTo) : nullptr;
        const auto first = list && list->Count() > 0 ? list->GetRecipient(0) : nullptr;
        if (first) {
            const QString text = is("recipient.email") ? first->EMail()
                                 : first->Name().isEmpty() ? first->Caption()
                                                           : first->Name();
            Macro.Value = Macro.Get(text);
        }
    } else if (name == u"date") {
        const TDateTime date = Msg ? Msg->Date(mdClientSubmit) : 0;
        // A date of 0 means that there is none, and the macro stays empty instead of showing the
        // zero day.
        if (date != 0)
            Macro.Value = Macro.Get(date);
    } else if (name == u"now") {
        Macro.Value = Macro.Get(Now());
    } else if (name == u"n" || name == u"nn" || name == u"mail_index") {
        Macro.Value = Macro.Get(Index);
        // "nn" is filled to two digits: 5 becomes "05", while 123 stays as it is.
        if (name == u"nn" && Macro.Value.size() < 2)
            Macro.Value.prepend(u'0');
    } else if (name == u"page") {
        Macro.Value = Macro.Get(Title()->Numeration()->TotalPages());
    } else if (name == u"last page") {
        // The macro is written back in its own notation, format included, so that it can still be
        // replaced once the page count is known.
        Macro.Value = Macro.Format.isEmpty() ? QStringLiteral("[last page]")
                                             : QStringLiteral("[last page:") + Macro.Format + u']';
    } else if (name == u"body" && Msg) {
        // The format is a pattern with an optional group number after the first slash: "No
        // (\d+)/1" takes group 1, which is also the default. A pattern therefore can't hold a
        // slash of its own.
        const qsizetype slash = Macro.Format.indexOf(u'/');
        const QString pattern = slash < 0 ? Macro.Format : Macro.Format.left(slash);
        bool ok = false;
        int group = slash < 0 ? 1 : Macro.Format.mid(slash + 1).trimmed().toInt(&ok);
        if (slash >= 0 && !ok)
            group = 1;
        QString body = Msg->Body(mbtText);
        if (body.isEmpty())
            body = Msg->Body(mbtHTML);
        TUserRegExpr re(pattern);
        // A group number outside the pattern's range falls back to group 0; without a match the
        // value stays empty.
        if (re.Match(body, 0, true) == TUserRegExpr::mrMatch)
            Macro.Value = re.Captured(group >= 0 && group < re.GroupCount() ? group : 0);
    }
}

QString TMailProperties::GetFileNameByTemplate(const std::shared_ptr<IMailMessage> &Msg, int Index)
{
    // Without a template the name was settled by the destination, and the message isn't looked at.
    if (!FUseFileNameTemplate)
        return ExtractNameAnySlash(Destination());
    const int flags = PrepareFileNameOptions();
    const QString ext = u'.' + DefaultExt;
    // Names are cut to what the file system holds, 255 bytes of UTF-8 with
    // the extension.
    const int reserve = int(ext.toUtf8().size());
    // Contacts don't use the template: the first filled field in this order is the name, and with
    // none filled it becomes the translated word "Contact" and the index, as in "Contact 3".
    if (const auto contact = Supports<IContact>(Msg)) {
        QString name;
        for (TContactField field : {cfFileAs, cfDisplay, cfFullName, cfNickName, cfEMail, cfLastName, cfHomePhone,
                                    cfMobilePhone, cfBusinessPhone}) {
            name = contact->GetField(field).toString().trimmed();
            if (!name.isEmpty())
                break;
        }
        if (name.isEmpty())
            name = TGetText::Instance().dgettext(QStringLiteral("default"), QStringLiteral("Contact")) + u' '
                   + QString::number(Index);
        return MakeValidFileName(name, flags, reserve) + ext;
    }
    if (FFileNameTemplate.isEmpty())
        return QString();
    if (!FFileTemplate)
        FFileTemplate = std::make_unique<TTemplate>(FFileNameTemplate, TTemplateOptions(), QStringLiteral("[]:"));
    // The parsed template still holds the previous mail's values.
    FFileTemplate->ClearValues();
    for (TMacro &macro : *FFileTemplate) {
        // Filled in after rendering (the page macros) or after the name is
        // chosen: kept with "=" for ":", which no file name may hold.
        if (macro.IsName(QStringLiteral("page")) || macro.IsName(QStringLiteral("last page"))
            || macro.IsName(QStringLiteral("dest index"))
            || macro.IsName(QStringLiteral("dest_index")) || macro.Name.startsWith(u"attach", Qt::CaseInsensitive))
            macro.Value = macro.Source().replace(u':', u'=');
        else
            ProcessTemplateMacro(Msg, Index, macro);
    }
    // The ".tmp" is what the last-extension removal takes, so that a
    // subject ending in ".doc" keeps it.
    QString name = RemoveFileExt(MakeValidFileName(FFileTemplate->Value() + QStringLiteral(".tmp"), flags), false);
    if (name.isEmpty())
        return QString();
    return MakeValidFileName(name, flags, reserve) + ext;
}

// The reference holds until the next call with another text or a new attachment template, as
// either destroys the object.
TTemplate &TMailProperties::AttachTemplate(const QString &Text)
{
    // The parsed pattern is kept per text: the attachment kinds have
    // patterns of their own, and one kind must not get another's names.
    if (!FAttachTemplate || FAttachTemplateText != Text) {
        FAttachTemplate = std::make_unique<TTemplate>(Text, toFileName | toAllowFolders, QStringLiteral("[]:"));
        FAttachTemplateText = Text;
    }
    return *FAttachTemplate;
}

QString TMailProperties::GetAttachNameByTemplate(const QString &MsgFileName, const std::shared_ptr<IMailMessage> &Msg,
                                                 const TMailAttachProperties *Properties, int AttachIndex,
                                                 const std::shared_ptr<IMailAttach> &Attach, int Index)
{
    const int flags = PrepareFileNameOptions();
    // Properties, when given, bring their own pattern and options, which then replace those of the
    // job entirely.
    const QString templ = Properties ? Properties->FileNameTemplate() : FAttachNameTemplate;
    const TAttachOptions options = Properties ? Properties->Options() : FAttach;
    const QString attachName = Attach ? Attach->FileName() : QString();
    const QString ownName = MakeValidFileName(attachName, flags);
    const QString ownExt = MakeValidFileName(ExtensionOfMailProp(attachName), flags);

    // For PDF output that embeds the attachments or converts them into the document, the plain
    // name is enough, without the folder a pattern could add.
    if ((options.testFlag(aotAttachPDF)
         || (options.testFlag(aotConvertDocuments) && !options.testFlag(aotSeparateDocuments)))
        && FConvertType == mctPDF)
        return ownName;
    if (templ.isEmpty())
        return ownName;

    TTemplate &tmpl = AttachTemplate(templ);
    tmpl.ClearValues();
    for (TMacro &macro : tmpl) {
        if (macro.Name == u"mail") {
            // "out/RE Offer.pdf" gives "RE Offer". The value often names a folder, and Windows
            // doesn't keep blanks or dots at the end of one.
            const QString mail = TrimCharSet(RemoveFileExt(ExtractNameAnySlash(MsgFileName), false), TCharSet{u' ', u'.'});
            macro.Value = macro.Get(mail);
        } else if (macro.Name == u"mail_index") {
            macro.Value = macro.Get(Index);
        } else if (macro.Name == u"attach") {
            QString base = MakeValidFileName(RemoveFileExt(attachName, false), flags);
            if (IsBlankMailProp(base))
                base = QStringLiteral("attach ") + QString::number(AttachIndex);
            // The format is a width that cuts the name but not its extension: "[attach:9]" makes
            // "Quarterly report.docx" into "Quarterly.docx". A nameless attachment becomes "attach
            // 2" by its index.
            bool ok = false;
            const int width = macro.Format.toInt(&ok);
            if (ok && width > 0)
                base = base.left(width);
            macro.Value = base + ownExt;
        } else if (macro.Name == u"attach_index") {
            macro.Value = macro.Get(AttachIndex);
        } else {
            ProcessTemplateMacro(Msg, Index, macro);
        }
        // Every value from the message is one name: it cannot bring a
        // folder, a "..", or a character the file system refuses.
        macro.Value = MakeValidFileName(macro.Value, flags);
    }
    QString result = tmpl.Value();
    if (result.isEmpty())
        return ownName;
    // Patterns may use either slash. With "[mail]\[attach]", the mail "Offer.pdf" and the
    // attachment "plan.xlsx" give "Offer/plan.xlsx".
    result.replace(u'\\', u'/');
    // Each part within the file system's 255 bytes, the extension kept;
    // the pattern's own "." and ".." parts are made harmless too.
    QStringList parts = ConfineRelativePath(result).split(u'/');
    for (QString &part : parts)
        if (!part.isEmpty())
            part = MakeValidFileName(part, flags);
    // Must come before the empty parts are removed; otherwise the folder before a blank last part
    // would become the file name.
    if (IsBlankMailProp(parts.last()))
        parts.last() = ownName;
    parts.removeAll(QString());
    return parts.join(u'/');
}

QString TMailProperties::GetDefaultCSS() const
{
    // The resource paths below exist only after this call.
    InitMailResources();
    QFile file(QStringLiteral(":/rcdata/") + FCSSStyleName.toUpper());
    // An empty or unknown style name falls back to the first built-in style sheet.
    if (FCSSStyleName.isEmpty() || !file.exists())
        file.setFileName(QStringLiteral(":/rcdata/MAILCSS1"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Brings the text to CR LF whatever line ends the resource has, and drops the final one: "a",
    // "b" and an empty last line come out as two lines.
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (QString &line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.join(QStringLiteral("\r\n"));
}

bool TMailProperties::IsEmbeddImages() const
{
    // For HTML output this is the user's choice; the types listed here always embed their
    // pictures.
    return FFormatOptions.testFlag(fotHTMLEmbedImages)
           || TypeIn(FConvertType, {mctPDF, mctDOC, mctRTF, mctXLS, mctTIFF, mctJPEG, mctEMF, mctXPS});
}

bool TMailProperties::IsMailFormat() const
{
    return TypeIn(FConvertType, {mctEML, mctMSG, mctPST, mctVCard});
}

bool TMailProperties::OnlyAttachments() const
{
    // The mask leaves out bit 0x80, so a job with only that field set still counts as attachments
    // only.
    return !(FFields & TMailFields(0x7F));
}

bool TMailProperties::CanCombineAttaches() const
{
    // Not the same list as in wizardCanAttachConvert: XPS is here but not there.
    return TypeIn(FConvertType, {mctPDF, mctTIFF, mctXPS});
}
