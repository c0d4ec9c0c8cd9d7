/*
 * Adapts the mail job options to a list of mail files. Each change of the list gives its entries
 * fresh "mail" records, and the number of files and the output type decide whether the destination
 * is a file or a folder.
 */
#include "tasks/EMLProp.h"
#include "FileList.h"
#include "message/FileMailMsg.h"
#include "TemplateEngine.h"

#include <QFileInfo>

using namespace MailOptions;

TEMLProperties::TEMLProperties()
{
    List()->OnChange = [this] { FileListChanged(); };
    List()->SetOnDestroyCustomInfo(QStringLiteral("mail"), [](void *Data) { delete static_cast<TFileListInfo *>(Data); });
    SetPropertyOptions(TPropertyOptions(potFiles | potFileDestination));
    SetFileNameTemplate(QStringLiteral("[name]"));
}

TEMLProperties::~TEMLProperties()
{
    // The list outlives nothing of ours, but its change handler points here.
    if (List())
        List()->OnChange = nullptr;
}

void TEMLProperties::FileListChanged()
{
    TFileList *list = List();
    // The list frees these records through the routine set in the constructor, which casts from
    // void*, so both places must name the same type.
    for (int i = 0; i < list->Count(); ++i)
        list->SetInfo(i, QStringLiteral("mail"), new TFileListInfo);
}

bool TEMLProperties::wizardShowFolder() const
{
    return !(List()->Count() == 1 || wizardSelectPST() || wizardSelectMBox() || wizardSimpleFolder()
             || ConvertType() == mctXLS);
}

bool TEMLProperties::InitDestination()
{
    if (List()->Count() == 1 && ConvertType() != mctXLS && ConvertType() != mctPST)
        return TCustomProperties::InitDestination();
    return TMailProperties::InitDestination();
}

void TEMLProperties::ProcessTemplateMacro(const std::shared_ptr<IMailMessage> &Msg, int Index, TMacro &Macro)
{
    TMailProperties::ProcessTemplateMacro(Msg, Index, Macro);
    // Runs after the base class to override its value: "a.b.eml" gives "a.b". Messages of other
    // classes keep what the base set.
    if (Macro.IsName(QStringLiteral("name")) || Macro.IsName(QStringLiteral("mail"))) {
        if (const auto request = std::dynamic_pointer_cast<TFileMailMsgRequest>(Msg))
            Macro.Value = QFileInfo(request->FileName()).completeBaseName();
    }
}
