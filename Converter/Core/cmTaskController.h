#pragma once
// Task controllers: they answer the questions a running task has for whoever
// drives the job (may a destination be overwritten, what about a missing
// source, a message or another event). TCustomTaskController serves runs
// without windows: it decides without asking and writes messages into the
// job log.
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

class TCustomProperties;

// Task results, controller answers and GUI event answers.
enum TConvertResult { crOK = 0, crCancel = 1, crSkip = 2, crRetry = 3 };

// The record of GUI event 1 (a message). MessageType: 0 warning, 1 error,
// 2 information, 3 confirmation.
struct TGUIMessageData
{
    QString Message;
    int32_t MessageType = 0;
    // A file that could not be written or read (FileError): what failed,
    // the file and the system's reason, each told in its place when known.
    bool FileError = false;
    QString Failed{};
    QString FileName{};
    QString Reason{};
};

class ITaskController
{
public:
    virtual ~ITaskController() = default;
    // The destination FileName exists; the controller may give another name.
    virtual void AskOverwrite(QObject *Sender, QString &FileName, TConvertResult &CheckResult) = 0;
    // A source is missing.
    virtual void FileNotFound(QObject *Sender, QString &FileName, TConvertResult &CheckResult) = 0;
    // A message or another event; GUIObjectType is the GUI event number.
    virtual void CustomEvent(QObject *Sender, int32_t GUIObjectType, TConvertResult &CheckResult, void *Data) = 0;
};

// (the type name is spelled so)
enum TForceFileOpearation { ffoNone = 0, ffoSkip = 1, ffoOverwrite = 2, ffoRename = 3 };

class TCustomTaskController : public ITaskController
{
public:
    // Options: the job options that receive the log entries (the converter's
    // options), not owned; none logs nothing.
    explicit TCustomTaskController(TCustomProperties *Options);

    TForceFileOpearation Force() const { return FForce; }
    void SetForce(TForceFileOpearation Value) { WriteForce(Value); }

    void AskOverwrite(QObject *Sender, QString &FileName, TConvertResult &CheckResult) override;
    void FileNotFound(QObject *Sender, QString &FileName, TConvertResult &CheckResult) override;
    void CustomEvent(QObject *Sender, int32_t GUIObjectType, TConvertResult &CheckResult, void *Data) override;

protected:
    virtual void WriteForce(TForceFileOpearation Value) { FForce = Value; }
    TCustomProperties *Options() const { return FOptions; }

private:
    TCustomProperties *FOptions; // not owned
    TForceFileOpearation FForce = ffoNone;
};

// The first free name after FileName in the one form of free names
// (FreeOutputName): report.pdf gives "report (1).pdf", "report (1).pdf"
// gives "report (2).pdf"; a name on disk or taken by this run is not free,
// nor is FileName itself.
QString NextNumberedName(const QString &FileName);
