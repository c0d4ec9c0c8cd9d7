#pragma once
// The viewer's main window. The View menu switches between the whole
// layout (folder tree, mail list and preview) and the preview alone; "Open"
// (Ctrl+O) and the "+ OPEN EMAIL" button show one mail file in the
// preview; the start-up parameter opens a folder, or previews a mail file
// and selects it in its folder's list. Its own settings live under
// "Desktop\View" ("FolderTree", "Preview"); on the first start only the
// preview shows.
#include "main/Main.h"

class QAction;
class QMenu;
class TGlowButton;

class TBrannocMainForm : public TMainForm
{
    Q_OBJECT
public:
    // How long the window waits for a listing before it selects the
    // parameter's file anyway, on the GUI clock.
    static constexpr int ListingWaitLimit = 30000;

    // Parameter: the first command-line parameter (a folder or a mail
    // file), or empty.
    explicit TBrannocMainForm(const QString &Parameter = QString(), QWidget *Parent = nullptr);
    ~TBrannocMainForm() override;

    bool UseShellTree() override;
    void CreateShellTree() override;
    void RestoreView(IXMLIni &Ini) override;
    void SaveDesktop(IXMLIni &Ini) override;
    void AfterShow() override;
    // With the list hidden, a job acts on the previewed message, never on
    // rows of the hidden list.
    bool CollectJobFiles(TCustomProperties *Properties) override;
    void PopulateJobList(TCustomProperties *Properties) override;
    // With nothing chosen in the list (or the list hidden), the previewed
    // message is printed.
    void FillPrintList(TCustomProperties *Properties) override;
    // True while the list is shown (View, "Folders && Files").
    bool ListShown() const;
    // The hidden list's focus never reaches the preview.
    bool PreviewFollowsList() override { return ListShown(); }
    // The viewer always offers Print.
    bool CanPrint() override { return true; }
    // Prints with the mail job options; the window is not brought forward.
    void PrintFiles() override;

    // The View items (and once when the window shows).
    void miViewClick();
    // "Open..." and "+ OPEN EMAIL": asks for a mail file and previews it.
    void miOpenClick();
    // Shows a mail file in the preview; the list and the tree stay.
    void OpenMailFile(const QString &FileName);
    // The open dialog's filters: the scheme's file types, "All supported
    // files" when there are several, and "All files".
    static QStringList OpenFileFilters(class TxmlNode *Filter);

    QString Parameter() const { return FParameter; }
    // The parameter among the program's arguments (Qt's own options taken
    // out): the first one, whatever it starts with (the program has no
    // options of its own, so "-notes.eml" names a file); after "--", the
    // one that follows it.
    static QString ParameterOfArguments(const QStringList &Arguments);
    // A command-line parameter as the path it names: a "file:" URL names
    // the path its escapes spell as bytes ("file:///tmp/caf%E9.eml"),
    // without its query and fragment; one that names no file of this
    // computer (another host, no path, a broken escape, an escaped NUL) is
    // refused: empty, with Refusal saying so, naming the parameter as
    // given. Anything else is a path. Whether the path exists is not asked
    // here (the window asks it when it starts).
    static QString CommandLinePath(const QString &Parameter, QString *Refusal = nullptr);
    // Where the keys go when the window starts: the list when it shows,
    // else the preview.
    QWidget *StartFocusWidget();
    void FocusAtStart();
    QMenu *ViewMenu() const { return miView; }
    QAction *OpenItem() const { return miOpen; }
    QAction *FolderTreeItem() const { return miFolderTree; }
    QAction *PreviewItem() const { return miPreview; }
    QAction *SkelvaneItem() const { return FSkelvane; }
    TGlowButton *OpenEMailButton() const { return FOpenEMailBtn; }

protected:
    void AddToolbarExtras() override;
    void showEvent(QShowEvent *Event) override;

private:
    // Opens a folder in the tree; a hidden folder makes the tree list
    // hidden folders.
    void OpenFolder(const QString &Folder);
    // The parameter as an absolute path, and a path's folder, made as text
    // (a name's bytes stay).
    QString AbsoluteParameter() const;
    // What a path names: a folder, a file, a ZIP archive or a folder
    // inside one (each opens as the folder the tree and the list show it
    // as), an entry of an archive, or nothing.
    enum class TPathKind { Nothing, Folder, File, ArchiveFolder, ArchiveEntry };
    static TPathKind KindOfPath(const QString &Path);
    // The parameter names a folder, an archive or a folder inside one.
    bool ParameterIsFolder() const;
    static QString FolderOfPath(const QString &Path);
    // The file the preview shows as the user named it: an archive entry
    // previewed through its copy is the entry.
    QString PreviewedPath();
public:
    // Where the Open dialog starts.
    QString OpenDialogFolder() const;
private:
    // Selects the file in the list once the listing that runs now (or,
    // with Next, the next one) has finished, or after ListingWaitLimit.
    void LocateWhenListed(const QString &FileName, bool Next);
    void OnWaitListingTimer(QObject *Sender, int Handle);
    // The previewed message as the job's only file.
    bool AddPreviewedFile(TCustomProperties *Properties);
    // With the list hidden the title names the previewed message (the
    // program alone when none).
    void TitleForPreview();
    // After a job ("browse.refresh"): a previewed message that a job took
    // away leaves the preview.
    void OnBrowseRefresh(class IMessageBusEx *Sender, const QString &Subject, const QVariant &Data);

    // Why the command line's parameter names no file (made before
    // FParameter, which is read from the parameter with it).
    QString FParameterRefusal;
    QString FParameter;
    TPathKind FParameterKind = TPathKind::Nothing;
    // The archive entry the preview shows, and the copy it reads.
    QString FPreviewedEntry, FPreviewedCopy;
    QString FStartFolder;    // a folder parameter met before the tree existed
    QString FWaitLocate;     // the file to select when the listing ends
    QMetaObject::Connection FWaitConnection;
    QMenu *miView = nullptr;
    QAction *miOpen = nullptr;
    QAction *miFolderTree = nullptr;
    QAction *miPreview = nullptr;
    QAction *FSkelvane = nullptr;
    TGlowButton *FOpenEMailBtn = nullptr; // a child of Panel3
    QList<int> FHiddenMainSizes; // the list's and preview's sizes when the list was hidden
    bool FAfterShowDone = false;
    bool FViewApplied = false;
};
