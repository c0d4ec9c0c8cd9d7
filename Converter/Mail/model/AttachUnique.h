#pragma once
// The register of attachment file names written during one conversion, which
// hands out names not yet taken.
#include "model/MailMsgIntf.h"
#include <QSet>

class IAttachFileNames : public virtual IMailInterface
{
public:
    virtual QString GetUnique(const QString &fileName) = 0;
};

class TAttachFileNames : public IAttachFileNames
{
public:
    // FileName when free, else its free name ("report (1).pdf", FreeFileName);
    // the result is registered.
    QString GetUnique(const QString &fileName) override;
    void Add(const std::shared_ptr<IMailAttach> &src, const QString &fileName);
    bool Exists(const QString &fileName) const;

private:
    QSet<QString> FFiles; // case-folded names
};

// The process-wide register: the one that exists while anyone holds it, or a
// new empty one.
std::shared_ptr<TAttachFileNames> GetAttachFileNames();
