#pragma once
// A fake output format over the mail task: the context collects one line
// per message ("subject" or "attached:subject"), Commit writes them.
#include "MailTask.h"

#include <QFile>

class TFakeContext : public TMailContext
{
public:
    QStringList Lines;
};

class TFakeMailTask : public TMailTask
{
public:
    using TMailTask::TMailTask;
    // Whether the output carries its pictures (else they are saved).
    static inline bool EmbedImages = true;
    // Every commit: the file and what was written.
    static inline QList<std::pair<QString, QString>> Commits;

    std::unique_ptr<TMailContext> CreateContext() override { return std::make_unique<TFakeContext>(); }
    TConvertResult ConvertMail(TMailContext &Context) override
    {
        static_cast<TFakeContext &>(Context).Lines << (Embedded() ? QStringLiteral("attached:") : QString())
                                                             + Message()->Subject();
        return crOK;
    }
    TConvertResult Commit(TMailContext &Context, const QString &Dest) override
    {
        const QString text = static_cast<TFakeContext &>(Context).Lines.join(u'|');
        QFile f(Dest);
        if (!f.open(QIODevice::WriteOnly))
            return crSkip;
        f.write(text.toUtf8());
        Commits.append({Dest, text});
        return crOK;
    }
    std::unique_ptr<TMailTask> NewTask(TCustomProperties *Props) const override
    {
        return std::make_unique<TFakeMailTask>(Props);
    }
    bool ImagesEmbedded() const override { return EmbedImages; }
};

// The EML writer of the tests: "EML:" and the subject.
class TFakeEMLTask : public TFakeMailTask
{
public:
    using TFakeMailTask::TFakeMailTask;
    TConvertResult ConvertMail(TMailContext &Context) override
    {
        static_cast<TFakeContext &>(Context).Lines << QStringLiteral("EML:") + Message()->Subject();
        return crOK;
    }
};
