#pragma once
// Walks over the components an owner holds (its child objects, in creation
// order) filtered by exact class, and two stream and number routines.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

// A class as the component walks compare it: by identity, so a subclass
// never matches its base.
using TComponentClass = const QMetaObject *;
using TComponentArray = QList<TComponentClass>;

class TComponentEnumerator
{
public:
    TComponentEnumerator(QObject *owner, TComponentArray classes)
        : FOwner(owner), FIndex(-1), FClasses(std::move(classes))
    {
    }
    // Advances to the next component whose exact class is one of the
    // classes; false when the owner's components are exhausted.
    bool MoveNext();
    QObject *GetCurrent() const;
    QObject *Current() const { return GetCurrent(); }

private:
    QPointer<QObject> FOwner;
    int FIndex;
    TComponentArray FClasses;
};

class IComponentList
{
public:
    virtual ~IComponentList() = default;
    virtual TComponentEnumerator GetEnumerator() const = 0;

    // Range-based for over GetEnumerator.
    class iterator
    {
    public:
        explicit iterator(std::unique_ptr<TComponentEnumerator> e) : FEnum(std::move(e)) { Step(); }
        QObject *operator*() const { return FEnum->GetCurrent(); }
        iterator &operator++()
        {
            Step();
            return *this;
        }
        bool operator!=(const iterator &other) const { return !FEnum != !other.FEnum; }

    private:
        void Step()
        {
            if (FEnum && !FEnum->MoveNext())
                FEnum.reset();
        }
        std::unique_ptr<TComponentEnumerator> FEnum;
    };
    iterator begin() const { return iterator(std::make_unique<TComponentEnumerator>(GetEnumerator())); }
    iterator end() const { return iterator(nullptr); }
};

class TComponentList : public IComponentList
{
public:
    TComponentList(QObject *owner, TComponentArray classes) : FOwner(owner), FClasses(std::move(classes)) {}
    TComponentEnumerator GetEnumerator() const override { return TComponentEnumerator(FOwner, FClasses); }

private:
    QPointer<QObject> FOwner;
    TComponentArray FClasses;
};

std::shared_ptr<IComponentList> ComponentsOfClass(QObject *owner, TComponentClass cls);
std::shared_ptr<IComponentList> ComponentsOfClasses(QObject *owner, const TComponentArray &classes);

// So that the list can be walked straight from the call, which keeps it
// alive for the loop: for (QObject *c : ComponentsOfClass(owner, cls)).
inline IComponentList::iterator begin(const std::shared_ptr<IComponentList> &list)
{
    return list ? list->begin() : IComponentList::iterator(nullptr);
}
inline IComponentList::iterator end(const std::shared_ptr<IComponentList> &)
{
    return IComponentList::iterator(nullptr);
}

// Writes the bytes to the stream (nothing for empty bytes).
void StreamWriteAnsi(QIODevice &stream, const QByteArray &s);
void StreamWriteStr(QIODevice &stream, const QByteArray &s);

// The decimal text of value, padded with "0" to at least width characters;
// a negative value keeps its minus sign in front of the zeros ("-007").
QString IntToStrZero(qint64 value, int width);

// Walks the control's descendants and applies the per-tree setting to every
// virtual tree control (an item view) whose "Tag" property is not 119. The
// per-tree setting does nothing in this program; the second form takes the
// setting to apply.
void ApplyVirtualTreeSettings(QObject *control);
void ApplyVirtualTreeSettings(QObject *control, const std::function<void(QObject *tree)> &setting);
