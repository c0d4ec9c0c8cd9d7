#pragma once
// The wizard window: the steps of a wizard definition on the left, one page
// at a time on the right and the buttons "<< Back", "Next >>", "START" and
// "Cancel" below. Which pages appear, in which order, under which captions
// and conditions comes from the definition (WizardDef.h); the pages come
// from the page registry (WizardMan.h). The window edits the job's options
// and closes with OK when the job can start.
//
// Pages are made the first time they are needed and live as long as the
// window. Every move to another page lists the steps again, so conditions
// follow the values that the pages saved. START saves the current page and
// then loads and checks every other visible page against the options as
// they stand, so that no page the user skipped or left backwards goes
// unchecked into the job.
#include "Wizard/WizardDef.h"
#include "framework/cmDialog.h"
#include "wizards/cmWizardFrame.h"
#include "dmProject.h"

#include <QList>
#include <QSize>
#include <QString>

class QFrame;
class QPushButton;
class QStackedWidget;
class TxWizardBox;

class TCustomWizard : public TCommonDialog, public IWizardForm
{
    Q_OBJECT
public:
    explicit TCustomWizard(QWidget *Parent = nullptr);
    ~TCustomWizard() override;

    // Takes the first "wizard" element of Document (or Document itself when
    // it is one) and the converter's own "wizard" element (or none). Neither
    // is owned; both outlive the window.
    void Build(TxmlNode *Document, TxmlNode *ExtWizProp) override;
    // Shows the wizard modally over Properties (not owned). True when the
    // user pressed START, or at once when no page is visible; false without
    // a definition or when the user cancelled.
    bool Execute(TCustomProperties *Properties) override;

    TCustomProperties *Properties() const { return FProperties; }
    TxmlNode *WizardRoot() const { return FWizardRoot; }
    // The current page, none before the first is made.
    TCommonWizardFrame *CurrentFrame() const;
    int CurrentPage() const;
    int IndexOfFrame(const TCommonWizardFrame *Frame) const;
    int PageCount() const;
    TCommonWizardFrame *Page(int Index) const;

    // Lists the visible steps again and marks the current one; makes the
    // first page when there is none yet.
    void BuildFrameList();
    // Enables a button as a page asks, within the window's rules (Next not
    // on the last step, START only when the job can start).
    void EnableButton(TWizardButton Button, bool Enable);
    virtual void SetButtons();

    TxWizardBox *PageBox() const { return FPageBox; }
    QPushButton *Button(TWizardButton Button) const;

    // The buttons' actions.
    void bnNextClick();
    void bnBackClick();
    void bnFinishClick();

protected:
    virtual TCommonWizardFrame *CreatePage(TxmlNode *PageNode);
    virtual void TrackPageView();
    // The step after the current one (past a group header); none on the last.
    virtual TxmlNode *NextPage();
    virtual QList<TWizardPageEntry> CollectPages();
    virtual QString GetCaption();
    virtual QSize GetDefaultSize() const { return {800, 600}; }
    virtual bool ShowWizardPage(const QString &PageClass);
    virtual bool CanStart();
    virtual void PageChanged(TCommonWizardFrame *Frame);

    // The page of a step, made when there is none yet.
    int FindPage(TxmlNode *Node);
    void ShowPage(TxmlNode *Node);
    void SaveCurrentPage();
    // The help page of the current page, through the help module.
    void OpenHelp();

    bool event(QEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;

private:
    TxmlNode *PreviousPage() const;
    void pgChange(int Index);
    void PageBoxChanging(int CurrentPage, int NewPage, bool &Allow);
    void PageBoxChange();
    // Loads and saves every visible page but the current one; a page that
    // refuses is shown and its refusal passed on.
    void CheckOtherPages();
    bool RuleAllows(TWizardButton Button) const;

    TCustomProperties *FProperties = nullptr; // the job's options, not owned
    bool FExecuting = false;
    TxmlNode *FWizardRoot = nullptr; // the definition's, not owned
    TxmlNode *FExtWizProp = nullptr; // the converter's, not owned
    QWidget *FLeft;
    TxWizardBox *FPageBox;
    QStackedWidget *FPages;
    QFrame *FBottom;
    QPushButton *FBack;
    QPushButton *FNext;
    QPushButton *FFinish;
    QPushButton *FCancel;
};

// Module registration: the wizard window is the default wizard class.
void RegisterWizardWindow();
