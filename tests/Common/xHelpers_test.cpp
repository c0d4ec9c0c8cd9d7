/*
 * Checks helpers that list an object's children by class, pad integers with zeros, write raw bytes
 * to a device and walk an object tree for item views. Small QObject classes declared here play the
 * controls. They carry Q_OBJECT so that each has its own meta-object and class name, and the .moc
 * include at the end supplies the code for them.
 */
#include "xHelpers.h"

#include <QBuffer>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

class TEdit : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

class TMaskEdit : public TEdit
{
    Q_OBJECT
public:
    using TEdit::TEdit;
};

class TLabel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

// Collects a list in walking order so that it can be compared in one step.
QList<QObject *> Walk(const std::shared_ptr<IComponentList> &list)
{
    QList<QObject *> seen;
    for (QObject *c : list)
        seen << c;
    return seen;
}

} // namespace

TEST(Helpers, ComponentsOfExactClassInCreationOrder)
{
    QObject frame;
    auto *first = new TEdit(&frame);
    auto *label = new TLabel(&frame);
    auto *masked = new TMaskEdit(&frame); // a subclass does not match
    auto *second = new TEdit(&frame);
    new QObject(first);                   // grandchildren are not the frame's

    QList<QObject *> edits;
    // The loop keeps the returned temporary pointer alive until it ends.
    for (QObject *c : ComponentsOfClass(&frame, &TEdit::staticMetaObject))
        edits << c;
    EXPECT_EQ(edits, (QList<QObject *>{first, second}));
    const auto list = ComponentsOfClass(&frame, &TEdit::staticMetaObject);
    edits.clear();
    for (QObject *c : *list) // walked twice, from the start each time
        edits << c;
    for (QObject *c : *list)
        edits << c;
    EXPECT_EQ(edits, (QList<QObject *>{first, second, first, second}));
    // The result follows creation order, not the order of the classes asked for: the label comes
    // first.
    EXPECT_EQ(Walk(ComponentsOfClasses(&frame, {&TMaskEdit::staticMetaObject, &TLabel::staticMetaObject})),
              (QList<QObject *>{label, masked}));

    TComponentEnumerator e(&frame, {&TLabel::staticMetaObject});
    // There is no current item until the first MoveNext.
    EXPECT_EQ(e.GetCurrent(), nullptr);
    EXPECT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), label);
    EXPECT_FALSE(e.MoveNext());
    EXPECT_FALSE(e.MoveNext());

    QObject empty;
    int visits = 0;
    for (QObject *c : ComponentsOfClass(&empty, &TEdit::staticMetaObject)) {
        (void)c;
        ++visits;
    }
    EXPECT_EQ(visits, 0);
    EXPECT_TRUE(Walk(ComponentsOfClass(nullptr, &TEdit::staticMetaObject)).isEmpty());
}

TEST(Helpers, ComponentListOutlivesItsOwnerSafely)
{
    auto owner = std::make_unique<QObject>();
    new TEdit(owner.get());
    const auto list = ComponentsOfClass(owner.get(), &TEdit::staticMetaObject);
    // Destroys the child too; the list taken earlier must then come out empty, not hand out a dead
    // pointer.
    owner.reset();
    EXPECT_TRUE(Walk(list).isEmpty());
}

TEST(Helpers, IntToStrZero)
{
    EXPECT_EQ(IntToStrZero(7, 3), QStringLiteral("007"));
    // The width is a minimum, so longer numbers are not cut.
    EXPECT_EQ(IntToStrZero(1234, 3), QStringLiteral("1234"));
    EXPECT_EQ(IntToStrZero(5, 0), QStringLiteral("5"));
    // The sign counts towards the width: a minus and three digits make 4.
    EXPECT_EQ(IntToStrZero(-7, 4), QStringLiteral("-007"));
    // The smallest 64-bit value has no positive counterpart, so padding must not rely on negating
    // it.
    EXPECT_EQ(IntToStrZero(std::numeric_limits<qint64>::min(), 1), QStringLiteral("-9223372036854775808"));
}

TEST(Helpers, StreamWrite)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The explicit length keeps the zero byte inside the text. The result shows that neither a
    // length nor a terminator is written.
    StreamWriteAnsi(buffer, QByteArray("ab\0c", 4));
    StreamWriteStr(buffer, QByteArray());
    StreamWriteStr(buffer, "d");
    EXPECT_EQ(buffer.data(), QByteArray("ab\0cd", 5));
}

// The common library links no widgets; a stand-in of the item-view class
// (same class name, which is what the walk looks at) plays the tree.
class QAbstractItemView : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
};

// Derived from the item view, and still found by the walk, unlike subclasses in ComponentsOfClass.
class TVirtualTree : public QAbstractItemView
{
    Q_OBJECT
public:
    using QAbstractItemView::QAbstractItemView;
};

TEST(Helpers, ApplyVirtualTreeSettingsWalksEveryLevel)
{
    QObject root;
    auto *panel = new QObject(&root);
    auto *deep = new TVirtualTree(panel);
    // A tree inside a tree: the walk has to go on below a match as well as below the plain panel.
    auto *nested = new TVirtualTree(deep);
    auto *skipped = new TVirtualTree(&root);
    // Tag 119 exempts a view from the settings; the 5 set below does not.
    skipped->setProperty("Tag", 119);
    auto *tagged = new QAbstractItemView(&root);
    tagged->setProperty("Tag", 5);
    new QObject(&root);

    QList<QObject *> applied;
    ApplyVirtualTreeSettings(&root, [&](QObject *t) { applied << t; });
    // Depth first, each parent before its children; level by level, "tagged" would come first.
    EXPECT_EQ(applied, (QList<QObject *>{deep, nested, tagged}));
    ApplyVirtualTreeSettings(&root); // the program's own setting changes nothing
    ApplyVirtualTreeSettings(nullptr);
}

#include "xHelpers_test.moc"
