#pragma once
// The base of every wizard page. A page has a header (picture, description
// and, when the scheme offers one, a video button) above its own controls,
// which it puts into Body(). The wizard (cmWizard.h) creates a page the
// first time it is needed, prepares it once, loads it each time it becomes
// the current page and saves it when the user moves on; a page that refuses
// its input raises EAbort from Save after showing the reason on the page.
// Pages edit the job's options; they never save them anywhere.
//
// The base Load and Save bind controls to the options' properties by name
// (Controls), so that a page of plain controls needs no code of its own;
// the value property of each control class comes from TPropertyManager.
#include "framework/cmFrame.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QToolButton;
class TCustomProperties;
class TCustomWizard;
class TxmlNode;

enum TWizardButton { wbBack, wbNext, wbStart, wbCancel };

// The kinds of values a binding tells apart; tkUnknown stands for any.
enum TTypeKind { tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass };

// The value property of each control class (QCheckBox: "checked").
class TPropertyManager
{
public:
    // The entries of the program's controls.
    TPropertyManager();
    // Adds (ClassName, PropName, Kind) unless that class and property are
    // listed already (letter case ignored).
    void RegisterProperty(const QString &ClassName, const QString &PropName, TTypeKind Kind);
    // The property of the first entry of the class whose kind is Kind or
    // tkUnknown; else of the first entry of the class; empty when the class
    // has none.
    QString GetDefProp(const QString &ClassName, TTypeKind Kind) const;
    // The value property of a control: of its class, else of the nearest
    // ancestor class listed.
    QString DefProp(const QObject *Control, TTypeKind Kind) const;

private:
    struct TEntry
    {
        QString ClassName;
        QString PropName;
        TTypeKind Kind;
    };
    QList<TEntry> FProps;
};
TPropertyManager &PropertyManager();

// The kind of a published property.
TTypeKind PropertyKind(const QMetaProperty &Prop);

// A picture drawn from an icon at the widget's size, sharp at every scale.
class TWizardPicture : public QWidget
{
    Q_OBJECT
public:
    explicit TWizardPicture(QWidget *Parent = nullptr);
    void SetIcon(const QIcon &Icon);
    const QIcon &Icon() const { return FIcon; }

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    QIcon FIcon;
};

class QPushButton;

class TCommonWizardFrame : public TCommonFrame
{
    Q_OBJECT
public:
    // The header's height in device-independent pixels.
    static constexpr int HeaderHeight = 61;

    explicit TCommonWizardFrame(QWidget *Parent = nullptr);
    ~TCommonWizardFrame() override;

    // The wizard that shows the page; none before it is placed.
    virtual TCustomWizard *Wizard() const;
    // Fills the controls from the options: here the binding list.
    virtual void Load();
    // Writes the controls into the options: here the binding list. Raises
    // EAbort (after showing why) when the input cannot be used.
    virtual void Save();
    // Repaints the page's labels.
    virtual void UpdateEx();
    // Focuses the first control in tab order.
    virtual void SelectFirstControl();
    // Whether the user may go on from the page; true here.
    virtual bool CanNext();
    // Whether the user may jump to the page from the step list; true here.
    virtual bool CanEnter();
    // Once, after the wizard placed the page and set its element: the
    // header picture and the video button.
    virtual void Prepare();

    // The options the wizard edits; none before the wizard runs.
    TCustomProperties *Properties() const;
    TCustomProperties *MainProperties() const { return Properties(); }
    void EnableButton(TWizardButton Button, bool Enable);
    void SetButtons();
    // Next and START together.
    void EnableOK(bool Enable);
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate() { --FUpdateCount; }
    bool InUpdate() const { return FUpdateCount > 0; }
    // For pages whose values change other pages' conditions: saves the page
    // and lets the wizard list the steps again (nothing inside an update).
    void RebuildPages();

    TxmlNode *WizardNode() const { return FWizardNode; }
    void SetWizardNode(TxmlNode *Node) { FWizardNode = Node; }
    // The element's "class"; empty without an element.
    QString FrameClass() const;
    // The element's "image" when it has one, else FrameClass.
    QString ImageName() const;
    // The page's position among the wizard's pages; -1 outside a wizard.
    int Index() const;

    // The binding list: "Property=Control" or "Property=Control1,Control2"
    // (a group: an enumeration's members, a set's bits). Missing controls
    // are skipped.
    QStringList Controls;
    void LoadBindings(TCustomProperties *Props);
    void SaveBindings(TCustomProperties *Props);

    QLabel *Description() const { return FDescription; }
    TWizardPicture *Picture() const { return FPicture; }
    QToolButton *VideoButton() const { return FVideo; }
    // Where a page puts its own controls.
    QWidget *Body() const { return FBody; }

protected:
    void LoadPicture();
    // The label under a page's controls that tells why the input cannot be
    // used: word-wrapped, in the skin's error colour, Height pixels high.
    static QLabel *MakeErrorLabel(QWidget *Parent, int FontPixels, int Height);
    // The buttons at the right of the destination pages ("Use source
    // folder", "Set this path as default"), all of one size.
    static QPushButton *MakeSideButton(QWidget *Parent, const QString &Caption, const QString &Name);
    // Makes Folder the default folder of every later job (the project's
    // when there is one).
    static void SetDefaultFolderOfJobs(const QString &Folder);

private:
    void miVideoClick();

    TxmlNode *FWizardNode = nullptr; // belongs to the wizard's definition
    int FUpdateCount = 0;
    QWidget *FHeader;
    TWizardPicture *FPicture;
    QLabel *FDescription;
    QToolButton *FVideo;
    QWidget *FBody;
};

// An update bracket of a page for the length of a scope.
class TWizardPageUpdate
{
public:
    explicit TWizardPageUpdate(TCommonWizardFrame *Frame) : FFrame(Frame) { FFrame->BeginUpdate(); }
    ~TWizardPageUpdate() { FFrame->EndUpdate(); }
    TWizardPageUpdate(const TWizardPageUpdate &) = delete;
    TWizardPageUpdate &operator=(const TWizardPageUpdate &) = delete;

private:
    TCommonWizardFrame *FFrame;
};
