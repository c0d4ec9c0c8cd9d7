#pragma once
// The path edit of the destination pages: a line edit with two buttons in
// its right end, "..." (browse for a folder or file) and "." (take the
// job's source folder). The buttons' look is the style sheet's.
#include <QLineEdit>
#include <functional>

class QToolButton;

class TPathEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TPathEdit(QWidget *Parent = nullptr);

    // The path shown: a name's raw bytes as the list shows them ("\xE9"),
    // and read back as those bytes (typed escapes too).
    void SetPath(const QString &Path);
    QString Path() const;

    QToolButton *BrowseButton() const { return FBrowse; }
    QToolButton *CurrentFolderButton() const { return FCurrentFolder; }
    void SetOnBrowse(std::function<void()> Event) { FOnBrowse = std::move(Event); }
    void SetOnCurrentFolder(std::function<void()> Event) { FOnCurrentFolder = std::move(Event); }

protected:
    void resizeEvent(QResizeEvent *Event) override;

private:
    void PlaceButtons();

    QToolButton *FBrowse;
    QToolButton *FCurrentFolder;
    std::function<void()> FOnBrowse;
    std::function<void()> FOnCurrentFolder;
    QString FShownPath; // the path last put in the field by the program
};
