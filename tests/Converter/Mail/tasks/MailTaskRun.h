#pragma once
// Runs messages through the converter with one real mail output task: a job
// over a folder of message files, each entry carrying its opened message.
#include "MailTestMessages.h"
#include "ConvMan.h"
#include "FileList.h"
#include "tasks/MailProp.h"
#include "tasks/StartUp.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

template <class TTask>
class TTaskRun
{
public:
    explicit TTaskRun(MailOptions::TMailConvertType Type, const QString &Ext) : FExt(Ext)
    {
        RegisterModules();
        In = FDir.path() + QStringLiteral("/in/");
        Out = FDir.path() + QStringLiteral("/out/");
        QDir().mkpath(In);
        QDir().mkpath(Out);
        Props.SetConvertType(Type);
        Props.SetDestination(Out);
        Props.SetFileNameTemplate(QStringLiteral("[subject]"));
        Props.List()->SetOnDestroyCustomInfo(QStringLiteral("mail"),
                                             [](void *Data) { delete static_cast<TFileListInfo *>(Data); });
    }

    // A message file of the job with its opened message (Msg, else the
    // file's own).
    void Add(const QString &Name, const QByteArray &Data, std::shared_ptr<IMailMessage> Msg = nullptr)
    {
        QFile f(In + Name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Data);
        f.close();
        const int i = Props.List()->Add(In + Name);
        Props.List()->SetInfo(i, QStringLiteral("mail"), new TFileListInfo{Msg ? Msg : OpenTestMail(Data), {}});
    }
    void Add(const QString &Name, const TTestMail &Mail) { Add(Name, Mail.Build()); }

    bool Run()
    {
        TConverter converter(&Props, this);
        if (Controller)
            converter.SetController(Controller);
        return converter.Execute();
    }

    // Files below the output folder, relative, sorted.
    QStringList Files() const
    {
        QStringList names;
        QDirIterator it(Out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << it.next().mid(Out.size());
        names.sort();
        return names;
    }
    QByteArray Read(const QString &Name) const
    {
        QFile f(Out + Name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TMailProperties Props;
    QString In, Out;
    // Given to the converter when set.
    std::shared_ptr<ITaskController> Controller;

private:
    class TConverter : public TCustomConverter
    {
    public:
        TConverter(TCustomProperties *Props, TTaskRun *Run) : TCustomConverter(Props), FRun(Run) {}
        TTaskClass GetTask() override { return MakeTaskClass<TTask>(QStringLiteral("task")); }
        void GetDestination(int Index, QString &Dest) override
        {
            Dest = FRun->Out + QFileInfo(Properties()->List()->GetFile(Index)).completeBaseName() + u'.' + FRun->FExt;
        }

    private:
        TTaskRun *FRun;
    };

    QTemporaryDir FDir;
    QString FExt;
};
