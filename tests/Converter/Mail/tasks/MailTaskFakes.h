#pragma once
// A fake output format over the mail task: the context collects one line
// per message ("subject" or "attached:subject"), Commit writes them.
#include "tasks/MailTask.h"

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

#if __has_include(<gtest/gtest.h>) && !defined(TARROWIND_NO_GTEST_FIXTURE)
#include "FileList.h"
#include "MailTestMessages.h"
#include "tasks/StartUp.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Runs the listed messages through the converter with the fake format:
// message "x.eml" is written to "x.html" in the output folder.
class TFakeConverter : public TCustomConverter
{
public:
    using TCustomConverter::TCustomConverter;
    QString Out;
    TTaskClass GetTask() override { return MakeTaskClass<TFakeMailTask>(QStringLiteral("TFakeMailTask")); }
    void GetDestination(int Index, QString &Dest) override
    {
        Dest = Out + QFileInfo(Properties()->List()->GetFile(Index)).completeBaseName() + QStringLiteral(".html");
    }
};

// A job over a folder of messages made in the test, with its log.
class TMailTaskFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        RegisterModules();
        in = dir.path() + QStringLiteral("/in/");
        out = dir.path() + QStringLiteral("/out/");
        QDir().mkpath(in);
        QDir().mkpath(out);
        props.SetConvertType(MailOptions::mctHTML);
        props.SetDestination(out);
        props.List()->SetOnDestroyCustomInfo(QStringLiteral("mail"),
                                             [](void *Data) { delete static_cast<TFileListInfo *>(Data); });
        props.OnLog = [this](TCustomProperties *, TLogInfo info, const QString &file, const QString &msg) {
            if (info != liDebug)
                log << QStringLiteral("%1|%2|%3").arg(int(info)).arg(file, msg);
        };
        TFakeMailTask::Commits.clear();
        TFakeMailTask::EmbedImages = true;
        EMLTaskClass() = TTaskClass();
    }
    void TearDown() override { EMLTaskClass() = TTaskClass(); }

    // Adds a message file to the job's list with its opened message.
    void Add(const QString &Name, const QByteArray &Data, std::shared_ptr<IMailMessage> Msg = nullptr)
    {
        // A file already written with these bytes (a message opened from it
        // before) stays as it is: written again, it would no longer be the
        // file that message was read from.
        QFile f(in + Name);
        const bool same = f.open(QIODevice::ReadOnly) && f.readAll() == Data;
        f.close();
        if (!same) {
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(Data);
            f.close();
        }
        const int i = props.List()->Add(in + Name);
        props.List()->SetInfo(i, QStringLiteral("mail"), new TFileListInfo{Msg ? Msg : OpenTestMail(Data), {}});
    }
    void Add(const QString &Name, const TTestMail &Mail) { Add(Name, Mail.Build()); }
    bool Run()
    {
        TFakeConverter converter(&props);
        converter.Out = out;
        return converter.Execute();
    }
    // Files below a folder, relative, sorted.
    static QStringList Files(const QString &Folder)
    {
        QStringList names;
        QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << it.next().mid(Folder.size());
        names.sort();
        return names;
    }
    QByteArray Read(const QString &Name)
    {
        QFile f(out + Name);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    QTemporaryDir dir;
    QString in, out;
    TMailProperties props;
    QStringList log;
};
#endif
