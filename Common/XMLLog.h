#pragma once
// The machine-readable record of one conversion run: for every source its
// path, type, result, the reason of a failure and where its output went, and
// for combined outputs which sources formed which destination. The tree stays
// in memory and is written once, at the end of the run.
#include "xXML.h"

#include <QString>
#include <memory>
#include <vector>

class QObject;

enum TLogConvertResult { lcrOK = 0, lcrCancel = 1, lcrSkip = 2, lcrRetry = 3 };

class TXMLLog
{
public:
    explicit TXMLLog(QObject *owner = nullptr);
    // Writes the log when a file name was set and nothing was recorded
    // since the last Save; a failure to write is only printed here. The
    // owner calls Save at the end of its run to learn of a failure.
    ~TXMLLog();
    TXMLLog(const TXMLLog &) = delete;
    TXMLLog &operator=(const TXMLLog &) = delete;

    void Open(const QString &fileName, int mode = 0);
    TxmlNode *AddSource(const QString &fileName, const QString &fileType, TLogConvertResult res);
    // The type defaults to the extension without its dot, lower-cased; the
    // result starts as lcrRetry (empty).
    TxmlNode *AddSource(const QString &fileName, const QString &fileType = QString());
    void SetConvertResult(TLogConvertResult res, const QString &reason = QString());
    TxmlNode *AddInfo(const QString &name);
    TxmlNode *AddDestination(const QString &fileName);
    void StartCombine();
    void EndCombine();
    void MergeLog(const QString &fileName);
    // Writes the log to its file now (created or overwritten; a missing
    // folder is not made) and raises the file system's error. Afterwards
    // the destructor writes nothing unless more is recorded.
    void Save();

    const QString &FileName() const { return FFileName; }
    bool IsOpen() const { return FIsOpen; }
    QObject *Owner() const { return FOwner; }
    TxmlNode *CurrentSource() const;
    TxmlNode *Log() const { return FLog.get(); }

private:
    QObject *FOwner;                    // not owned
    std::unique_ptr<TxmlNode> FLog;     // the unnamed top node
    std::vector<TxmlNode *> FCombine;   // open "combine" elements, innermost last
    TxmlNode *FCurrentSources = nullptr;
    QString FFileName;
    bool FIsOpen = false;
    bool FHadCombine = false;
    bool FSaved = false; // nothing recorded since the last Save
};

// The "result" attribute text of a result.
QString LogConvertResultText(TLogConvertResult res);
