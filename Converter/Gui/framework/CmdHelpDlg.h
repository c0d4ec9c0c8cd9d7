#pragma once
// The help window of the command line: the category page of a key table
// (CmdKeysHelp.h) in an HTML view. Value lists fold and unfold by their
// toggle pictures; Ctrl+C or Ctrl+Insert copies the page with every value
// list expanded. The window keeps its place in the desktop settings.
#include "framework/cmDialog.h"

class QPushButton;
class QTextBrowser;
class QWidget;
class TCommandKeys;

class TCmdHelpDialog : public TCommonDialog
{
    Q_OBJECT
public:
    explicit TCmdHelpDialog(QWidget *Parent = nullptr);

    // Shows the page of Keys (not owned) after the prefix Text.
    void SetKeys(TCommandKeys *Keys, const QString &Text);
    // The page as the view shows it, with the toggle pictures in place.
    QString PageText() const;
    // Copies the page, every value list expanded, and leaves each list as it was.
    void bnClipboardClick();
    // Unfolds or folds the value list of a "prop<n>" link.
    void ToggleLink(const QString &Link);

    QTextBrowser *View() const { return FView; }
    QPushButton *bnOk() const { return FOk; }
    QPushButton *bnClipboard() const { return FClipboard; }
    QWidget *Panel1() const { return FPanel; }

    // The toggle pictures as data addresses: nothing is written to a shared folder.
    static QString PlusImage();
    static QString MinusImage();

protected:
    void keyPressEvent(QKeyEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void showEvent(QShowEvent *Event) override;

private:
    void Reload();
    void Panel1Resize();
    QString BuildPage() const;

    TCommandKeys *FCommandKeys = nullptr; // not owned
    QString FPrefix;
    QTextBrowser *FView;
    QWidget *FPanel;
    QPushButton *FOk;
    QPushButton *FClipboard;
    QPushButton *FDebug;
};

// Shows the help of Keys modally; nothing when Keys is none.
void ShowCommandLineHelp(TCommandKeys *Keys, const QString &Text);
