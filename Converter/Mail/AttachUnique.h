#pragma once
// The register of attachment file names written during one conversion, which
// hands out names not yet taken.
#include "MailMsgIntf.h"
#include <QSet>

class IAttachFileNames : public virtual IMailInterface
{
public:
    virtual QString GetUnique(const QString &fileName) = 0;
};

class TAttachFileNames : public IAttachFileNames
{
public:
    explicit TAttachFileNames(QChar uniqueChar) : FUniqueChar(uniqueChar) {}
    // FileName when free, else the name shortened by the suffix of the unique
    // character and a counter ("repo~1.pdf"); the result is registered.
    QString GetUnique(const QString &fileName) override;
    void Add(const std::shared_ptr<IMailAttach> &src, const QString &fileName);
    bool Exists(const QString &fileName) const;

private:
    QChar FUniqueChar;
    QSet<QString> FFiles; // case-folded names
};

// The process-wide register: the one that exists while anyone holds it, or a
// new empty one made with UniqueChar.
std::shared_ptr<TAttachFileNames> GetAttachFileNames(QChar uniqueChar);
