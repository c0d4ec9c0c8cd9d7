#pragma once
// The mail output "EML": each message written as an RFC 5322 / MIME file.
#include "tasks/MailEMLInfo.h"
#include "tasks/MailTask.h"

#include <vector>

class TMailEMLContext : public TMailContext
{
public:
    std::vector<std::unique_ptr<TMailInfo>> Items;
};

class TMailEMLTask : public TMailTask
{
    Q_OBJECT
public:
    explicit TMailEMLTask(TCustomProperties *Properties);

    std::unique_ptr<TMailContext> CreateContext() override;
    TConvertResult ConvertMail(TMailContext &Context) override;
    // Writes every message of the context: the first to Dest, each further
    // one (a combined output) to Dest's name with " (n)" before the
    // extension, never over an existing file.
    TConvertResult Commit(TMailContext &Context, const QString &Dest) override;
    std::unique_ptr<TMailTask> NewTask(TCustomProperties *Properties) const override;
    virtual std::unique_ptr<TMailInfo> CreateMailInfo();

    // The file for the n-th further message of a combined output.
    static QString FurtherName(const QString &Dest, int N);

private:
    std::shared_ptr<TMailHTMLImage> FInlineTest = std::make_shared<TMailHTMLImage>();
};

void RegisterMailEMLTask();
