#pragma once
// The list of steps on the left of a wizard. Each entry is a step caption
// with its "page" element; a caption "Group\Step" lists the step under a
// header row "Group", which the list inserts itself (or takes from an
// earlier entry of that caption). Only the steps of the current step's group
// are shown, indented; the other groups stay collapsed behind their header.
// A click asks OnChanging and then calls OnChange; a header row stands for
// its first step.
#include "Wizard/WizardDef.h"

#include <QColor>
#include <QList>
#include <QWidget>
#include <functional>

class TxmlNode;

struct TWizardBoxEntry
{
    QString Text;
    TxmlNode *Node = nullptr; // the step's "page" element; none for a header made here
    bool Header = false;
};

class TxWizardBox : public QWidget
{
    Q_OBJECT
public:
    // The top margin and the row height, in device-independent pixels.
    static constexpr int cVSpace = 16;
    static constexpr int cHeight = 32;

    // (Sender, CurrentPage, NewPage, bAllow)
    using TOnChangingEvent = std::function<void(QObject *Sender, int CurrentPage, int NewPage, bool &bAllow)>;
    using TOnChangeEvent = std::function<void(QObject *Sender)>;

    explicit TxWizardBox(QWidget *Parent = nullptr);

    // Replaces the entries with the steps and inserts the group headers; no
    // entry is current afterwards.
    void SetPages(const QList<TWizardPageEntry> &Steps);
    const QList<TWizardBoxEntry> &Pages() const { return FPages; }
    // The entry of a step's element; -1 when it is not listed.
    int IndexOfNode(const TxmlNode *Node) const;

    // The current entry, -1 for none (then nothing is drawn).
    int PageIndex() const { return FPageIndex; }
    void SetPageIndex(int Value);

    // The entries drawn, top to bottom, by their index.
    QList<int> DrawnEntries() const;
    // The entry a click at that height selects: the row's entry, the first
    // step of a header row; -1 outside the rows.
    int EntryAt(int Y) const;

    QColor BackgroundColor;
    QColor BorderColor;
    QColor ActiveFontColor;
    QColor InactiveFontColor;
    void SetOnChanging(TOnChangingEvent Event) { FOnChanging = std::move(Event); }
    void SetOnChange(TOnChangeEvent Event) { FOnChange = std::move(Event); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;

private:
    void BuildGroups();
    // The current entry as drawn: a header stands for the step after it.
    int EffectiveIndex() const;
    QString CurrentGroup() const;
    void Click(int Y);

    QList<TWizardBoxEntry> FPages;
    int FPageIndex = -1;
    TOnChangingEvent FOnChanging;
    TOnChangeEvent FOnChange;
};
