#pragma once
// The program-wide options of the converter: where job logs go, whether the
// log window opens after a run, and the order in which a folder's files and
// subfolders are processed. The project data owns one and saves it under the
// desktop settings key "Options".
#include "cmPropList.h"
#include <QObject>
#include <QString>

class TConverterOptions : public QObject
{
    Q_OBJECT
public:
    enum TSortOrder {
        sotFilesAfterFolders = 0, // a folder's subfolders first, then its own files
        sotFilesBeforeFolders = 1 // a folder's own files first, then its subfolders
    };
    Q_ENUM(TSortOrder)

private:
    Q_PROPERTY(QString LogPathCmd READ LogPathCmd WRITE SetLogPathCmd)
    Q_PROPERTY(bool ShowLogDialog READ ShowLogDialog WRITE SetShowLogDialog)
    Q_PROPERTY(TSortOrder SortOrder READ SortOrder WRITE SetSortOrder)

public:
    TConverterOptions();
    ~TConverterOptions() override;

    QString LogPathCmd() const { return FLogPathCmd; }
    void SetLogPathCmd(const QString &Value) { FLogPathCmd = Value; }
    bool ShowLogDialog() const { return FShowLogDialog; }
    void SetShowLogDialog(bool Value) { FShowLogDialog = Value; }
    TSortOrder SortOrder() const { return FSortOrder; }
    void SetSortOrder(TSortOrder Value) { FSortOrder = Value; }

    // Where job logs go, always with one trailing separator: LogPathCmd
    // when it names a folder by its full path, else the user's own folder
    // of logs. A relative path (saved by an older version, or a Windows
    // path) is not used: it would lead into whatever folder the program
    // was started in.
    QString LogPath() const;
    // Whether LogPathCmd names the folder of the logs (a full path).
    bool HasLogFolder() const;
    // The user's own folder of job logs: $XDG_STATE_HOME (else
    // ~/.local/state) + "/Halvenport/<program>/Logs/".
    static QString DefaultLogFolder();

    // The saved properties as values of the open key; a value missing from
    // the store leaves its property unchanged.
    virtual void Save(IPropertyStore &Store) const;
    virtual void Load(IPropertyStore &Store);
    void Save(IXMLIni &Ini) const;
    void Load(IXMLIni &Ini);

private:
    QString FLogPathCmd;
    bool FShowLogDialog = true;
    TSortOrder FSortOrder = sotFilesAfterFolders;
};

using TSortOrder = TConverterOptions::TSortOrder;
using enum TConverterOptions::TSortOrder;
