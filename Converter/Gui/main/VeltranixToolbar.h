#pragma once
// The toolbar of the main window's converter buttons. Its buttons
// (TVeltranixItem) can be gathered into named groups; each group gets a
// frame with rounded corners and a small orange caption label on the
// frame's top edge. Buttons are taller than usual to leave room for that
// label. Also: a separator with extra width.
#include <QList>
#include <QPointer>
#include <QRect>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <memory>
#include <typeinfo>
#include <vector>

class TVeltranixToolbar;
class TVeltranixGroups;

// A converter button. Its viewer (the button on the toolbar) is a
// TVeltranixItemViewer.
class TVeltranixItem : public QWidgetAction
{
    Q_OBJECT
public:
    explicit TVeltranixItem(QObject *Parent = nullptr);
    // Set when the item joins a group.
    bool IsVeltranix() const { return FIsVeltranix; }
    void SetIsVeltranix(bool Value);

protected:
    QWidget *createWidget(QWidget *Parent) override;

private:
    bool FIsVeltranix = false;
};

class TVeltranixItemViewer : public QToolButton
{
    Q_OBJECT
public:
    // Extra height over the usual button: without groups on the toolbar,
    // and with at least one.
    static constexpr int ExtraHeight = 7;
    static constexpr int ExtraHeightGrouped = 15;
    // A grouped button's face leaves this much free at its top and bottom.
    static constexpr int FaceTop = 8;
    static constexpr int FaceBottom = 2;
    // The picture (and the caption) sit this much lower than usual.
    static constexpr int PictureShift = 4;

    TVeltranixItemViewer(TVeltranixItem *Item, QWidget *Parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The face rectangle in the viewer's coordinates.
    QRect FaceRect() const;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    bool Grouped() const;
    bool ToolbarHasGroups() const;

    QPointer<TVeltranixItem> FItem;
};

// A separator 8 pixels wider than usual, its line drawn left of the extra
// width.
class TWideSeparatorItem : public QWidgetAction
{
    Q_OBJECT
public:
    static constexpr int ExtraWidth = 8;
    explicit TWideSeparatorItem(QObject *Parent = nullptr);

protected:
    QWidget *createWidget(QWidget *Parent) override;
};

class TVeltranixGroup : public QObject
{
    Q_OBJECT
public:
    explicit TVeltranixGroup(TVeltranixGroups *Owner);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &Value) { FCaption = Value; }
    // Appends the item (not owned) and marks it as a group member.
    void Add(TVeltranixItem *Item);
    int Count() const { return int(FItems.size()); }
    TVeltranixItem *GetItem(int Idx) const;
    // From the top-left corner of the first item's button to the
    // bottom-right corner of the last one's, in toolbar coordinates; empty
    // while the buttons are not laid out.
    QRect Bounds() const;

private:
    TVeltranixGroups *FOwner;
    QList<QPointer<TVeltranixItem>> FItems;
    QString FCaption;
};

// The groups of one toolbar, which owns them.
class TVeltranixGroups
{
public:
    explicit TVeltranixGroups(TVeltranixToolbar *Owner) : FOwner(Owner) {}
    TVeltranixToolbar *Owner() const { return FOwner; }

    // The group of class T whose caption equals Name (letter case ignored);
    // a new one with that caption, appended, when there is none.
    template <class T = TVeltranixGroup>
    T *Get(const QString &Name)
    {
        for (const auto &g : FGroups)
            if (typeid(*g) == typeid(T) && g->Caption().compare(Name, Qt::CaseInsensitive) == 0)
                return static_cast<T *>(g.get());
        T *group = Add<T>();
        group->SetCaption(Name);
        return group;
    }
    template <class T = TVeltranixGroup>
    T *Add()
    {
        FGroups.push_back(std::make_unique<T>(this));
        Changed();
        return static_cast<T *>(FGroups.back().get());
    }
    int Count() const { return int(FGroups.size()); }
    TVeltranixGroup *GetGroup(int Idx) const;
    // The buttons take their size from whether groups exist.
    void Changed();

private:
    TVeltranixToolbar *FOwner;
    std::vector<std::unique_ptr<TVeltranixGroup>> FGroups;
};

class TVeltranixToolbar : public QToolBar
{
    Q_OBJECT
public:
    explicit TVeltranixToolbar(QWidget *Parent = nullptr);
    ~TVeltranixToolbar() override;
    TVeltranixGroups &Groups() { return *FGroups; }
    const TVeltranixGroups &Groups() const { return *FGroups; }

protected:
    void resizeEvent(QResizeEvent *Event) override;
    void actionEvent(QActionEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    friend class TVeltranixGroups;
    void RelayoutButtons();

    std::unique_ptr<TVeltranixGroups> FGroups;
    QWidget *FOverlay; // draws the group frames above the buttons
};
