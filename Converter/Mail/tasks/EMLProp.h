#pragma once
// The job options of conversions of mail files: the mail options, with every
// file-list entry carrying the "mail" record of its opened message, and the
// name pattern "[name]" (the source file's own name) by default.
#include "tasks/MailProp.h"

class TEMLProperties : public TMailProperties
{
    Q_OBJECT
public:
    enum TFileNameTemplateStyle { fntsKeepOriginal = 0, fntsAddPostfix = 1, fntsBates = 2, fntsTemplate = 3 };
    Q_ENUM(TFileNameTemplateStyle)

private:
    Q_PROPERTY(bool wizardShowFolder READ wizardShowFolder)
    Q_PROPERTY(TFileNameTemplateStyle FileNameTemplateStyle READ FileNameTemplateStyle WRITE SetFileNameTemplateStyle)

public:
    TEMLProperties();
    ~TEMLProperties() override;

    // The destination is a folder, not a file: more than one file, or a
    // folder-shaped output.
    bool wizardShowFolder() const;
    TFileNameTemplateStyle FileNameTemplateStyle() const { return FFileNameTemplateStyle; }
    void SetFileNameTemplateStyle(TFileNameTemplateStyle Value) { FFileNameTemplateStyle = Value; }

    bool InitDestination() override;
    // "name" and "mail" of a message opened from a file are that file's name
    // without folder and extension.
    void ProcessTemplateMacro(const std::shared_ptr<IMailMessage> &Msg, int Index, TMacro &Macro) override;

private:
    // Every entry starts again without an opened message.
    void FileListChanged();

    TFileNameTemplateStyle FFileNameTemplateStyle = fntsKeepOriginal;
};
