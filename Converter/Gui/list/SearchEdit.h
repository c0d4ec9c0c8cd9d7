#pragma once
// The search box above the file list. Typing narrows the list: 400 ms after
// the last change of the text every row whose searched fields do not
// contain the text (letter case ignored) is hidden; an empty text shows
// every row again. A printable character typed while the list has the focus
// moves into the search box and starts a search.
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <vector>

class TFileViewTree;
class TMemField;

// The edit with its magnifier picture and the cue text "Search". Escape
// empties it.
class TSearchEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TSearchEdit(QWidget *Parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *Event) override;
};

class ISearchHelper
{
public:
    virtual ~ISearchHelper() = default;
    // Filters the list by the edit's text now.
    virtual void Search() = 0;
};

// Binds an edit, a list and the fields it searches. The owner keeps it.
class TSearchHelper : public QObject, public ISearchHelper
{
    Q_OBJECT
public:
    static constexpr int SearchDelay = 400;

    // The edit and the view must outlive the helper; the fields belong to
    // the view's store.
    TSearchHelper(TSearchEdit *AedSearch, std::vector<TMemField *> ASearchFields, TFileViewTree *AView);
    ~TSearchHelper() override;

    void Search() override;
    // Empties the box and drops a search still waiting, without searching
    // (the list it filtered is gone).
    void Clear();
    // Whether a typed character starts a search from the list: letters of
    // any alphabet, decimal digits and ! # $ % & ' ( ) , . ; < = > ^ _ | ~ @.
    static bool IsSearchChar(QChar Char);

signals:
    // A search has shown the rows it leaves (an empty text: every row).
    void Searched();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void OnTextChanged();
    void OnSearchTimer(QObject *Sender, int Handle);
    QString TimerName() const;

    TSearchEdit *edSearch; // not owned
    TFileViewTree *View;   // not owned
    std::vector<TMemField *> SearchFields;
    const int FSerial;
};
