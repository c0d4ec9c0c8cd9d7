#pragma once
// The dialog of the program-wide options: one tab per option page, the
// pages named by the scheme's "options" element (the one page "LogPath",
// captioned "Log", without it). Each page is a frame of the class registry
// that reads the global options when added and writes them back on OK
// only; the global options are then saved into the desktop settings.
#include "framework/cmDialog.h"
#include "framework/cmFrame.h"

#include <QList>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The base of every option page: a borderless panel that fills the frame.
class TCommonOptionsFrame : public TCommonFrame
{
    Q_OBJECT
public:
    explicit TCommonOptionsFrame(QWidget *Parent = nullptr);
    virtual void Load() = 0;
    virtual void Save() = 0;
    // Whether the page's input can be saved; a page that refuses tells the
    // user why and puts the focus on the field at fault. Pages without
    // checks accept.
    virtual bool CanSave() { return true; }
    QWidget *pnBkgnd() const { return FBackground; }

private:
    QWidget *FBackground;
};

// The log folder, the log window after a run and the order of sub-folders.
// The box of the file manager's context menu exists only where its shell
// extension is installed, which never happens on this platform: it stays
// hidden and nothing is registered or run.
class TOptionsLogFrame : public TCommonOptionsFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TOptionsLogFrame(QWidget *Parent = nullptr);
    void Load() override;
    void Save() override;
    // The log folder must be a full path: logs written relative to the
    // working folder would land wherever the program was started.
    bool CanSave() override;

    QLineEdit *edLogPath() const { return FLogPath; }
    QPushButton *btnLogPath() const { return FBrowse; }
    QCheckBox *cbRightClick() const { return FRightClick; }
    QCheckBox *cbShowLogDialog() const { return FShowLogDialog; }
    QCheckBox *cbSortOrder() const { return FSortOrder; }
    QFrame *bv1() const { return FSeparator; }
    // Chooses the log folder (a folder dialog over the current text).
    void BrowseLogPath();

protected:
    QLabel *FPathLabel;
    QLineEdit *FLogPath;
    QPushButton *FBrowse;
    QCheckBox *FShowLogDialog;
    QCheckBox *FRightClick;
    QFrame *FSeparator;
    QCheckBox *FSortOrder;
};

// The log page with the log template of the mail options.
class TOptionsMailLogFrame : public TOptionsLogFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TOptionsMailLogFrame(QWidget *Parent = nullptr);
    void Load() override;
    void Save() override;
    QLineEdit *edtLogTemplate() const { return FLogTemplate; }

private:
    QLabel *FTemplateLabel;
    QLineEdit *FLogTemplate;
};

class TOptionsDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TOptionsDialog(QWidget *Parent = nullptr);

    // Makes the dialog, runs it and lets it go; true on OK.
    static bool Run();
    // Adds the pages of the scheme, shows the dialog and saves on OK.
    bool Execute();
    // A tab with a new page of the registered class FrameName (loaded at
    // once); false when no such page class is registered.
    bool AddPage(const QString &FrameName, const QString &Caption);
    // Adds the scheme's pages (the log page without "options").
    void AddSchemePages();
    // Every page's Save in tab order, then the global options are saved.
    void SavePages();
    // OK closes the dialog only when every page can save; the first page
    // that refuses comes to the front.
    void accept() override;

    QTabWidget *tcMain() const { return FTabs; }
    QPushButton *btnOk() const { return FOk; }
    QPushButton *btnCancel() const { return FCancel; }
    const QList<TCommonOptionsFrame *> &Pages() const { return FPages; }

private:
    QTabWidget *FTabs;
    QPushButton *FOk;
    QPushButton *FCancel;
    QList<TCommonOptionsFrame *> FPages; // owned by their tabs
};

// Module registration: the pages "LogPath" and "MailLogOptions".
void RegisterOptionPages();
