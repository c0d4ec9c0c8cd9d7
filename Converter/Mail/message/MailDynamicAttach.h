#pragma once
// The attachment lists that a conversion builds for itself: the message's
// attachments, files made from them and files it adds, each with a name that
// is unique in the list.
#include "model/MailMsgObj.h"

class IDynamicAttach : public virtual IMailInterface
{
public:
    virtual std::shared_ptr<IMailAttach> Source() = 0;
    virtual void SetFileName(const QString &fileName) = 0;
};

class IDynamicAttachList : public virtual IMailAttachList
{
public:
    virtual std::shared_ptr<IMailAttach> Add(std::shared_ptr<IMailAttach> src) = 0;
    virtual std::shared_ptr<IMailAttach> Add(const QString &fileName, std::shared_ptr<QIODevice> data) = 0;
    virtual void Delete(int index) = 0;
    virtual void UniqueFileNames() = 0;
};

// Names an attachment that has none (the mail task's generator).
class IEmptyNameGenerator : public virtual IMailInterface
{
public:
    virtual QString GenerateAttachName(const std::shared_ptr<IMailAttach> &attach) = 0;
};

class TDynamicAttach : public IDynamicAttach,
                       public TCustomMailAttach,
                       public std::enable_shared_from_this<TDynamicAttach>
{
public:
    // A wrapper of Src; its name is Src's, else the generator's.
    static std::shared_ptr<TDynamicAttach> Create(std::shared_ptr<IEmptyNameGenerator> generator,
                                                  std::shared_ptr<IMailAttach> src);
    // File data (taken over); the optional pattern lends its MIME values.
    static std::shared_ptr<TDynamicAttach> Create(std::shared_ptr<IEmptyNameGenerator> generator,
                                                  const QString &fileName, std::shared_ptr<QIODevice> data,
                                                  std::shared_ptr<IMailAttach> pattern = nullptr);

    std::shared_ptr<IMailAttach> Source() override;
    void SetFileName(const QString &fileName) override { FFileName = fileName; }
    QString RawFileName() override { return FFileName; }
    std::shared_ptr<QIODevice> Content() override { return FSrc ? FSrc->Content() : FData; }
    QString ContentID() override;
    QString ContentType() override { return FSrc ? FSrc->ContentType() : QString(); }
    QString ContentDisposition() override;
    QString ContentLocation() override;
    std::shared_ptr<IMailMessage> AsMailMessage() override;

private:
    TDynamicAttach() = default;
    void NameFromGenerator(const QString &name);

    std::shared_ptr<IMailAttach> FSrc;
    std::shared_ptr<IMailAttach> FPattern;
    QString FFileName;
    std::shared_ptr<QIODevice> FData;
    std::shared_ptr<IMailMessage> FMailMsg;
    bool FMailMsgDone = false;
    std::shared_ptr<IEmptyNameGenerator> FGenerator;
};

class TDynamicAttachList : public TCustomMailAttachList, public IDynamicAttachList
{
public:
    explicit TDynamicAttachList(std::shared_ptr<IEmptyNameGenerator> generator) : FGenerator(std::move(generator)) {}

    std::shared_ptr<IMailEnumerator<IMailAttach>> GetEnumerator() override
    {
        return TCustomMailAttachList::GetEnumerator();
    }
    std::shared_ptr<IMailAttach> GetAttach(int index) override;
    int Count() override { return int(FList.size()); }
    std::shared_ptr<IMailAttach> Add(std::shared_ptr<IMailAttach> src) override;
    std::shared_ptr<IMailAttach> Add(const QString &fileName, std::shared_ptr<QIODevice> data) override;
    void Delete(int index) override;
    // Appends an attachment made elsewhere (a re-encoded picture that keeps
    // its pattern's MIME values), as it is.
    void AddItem(std::shared_ptr<TDynamicAttach> item) { FList.push_back(std::move(item)); }
    // Gives every attachment a name of its own (letter case ignored):
    // nameless ones become "Attach <position>", repeated names get " (n)"
    // before their extension.
    void UniqueFileNames() override;

private:
    std::vector<std::shared_ptr<TDynamicAttach>> FList;
    std::shared_ptr<IEmptyNameGenerator> FGenerator;
};
