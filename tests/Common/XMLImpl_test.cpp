/*
 * Checks the interface faces that WrapXMLNode puts over TxmlNode elements. The element data stays
 * in the node: tests write through one face and read through another, or through the plain node
 * that UnwrapXMLNode answers, and find the same tree. Attribute lists and node lists come from a
 * face in turn and look at the tree as it is now, with the Count of a node list as the exception.
 * Names are matched without regard to letter case.
 */
#include "XMLImpl.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(XMLNodeWrap, AttributeListIsKeptPerFace)
{
    TxmlNode root(QStringLiteral("Root"));
    TxmlNode *n = root.Add(QStringLiteral("n"));
    IXMLNodePtr one = WrapXMLNode(n);
    IXMLNodePtr two = WrapXMLNode(n);
    EXPECT_NE(one, two);
    EXPECT_EQ(UnwrapXMLNode(one), UnwrapXMLNode(two));
    EXPECT_EQ(one->GetAttr(), one->GetAttr());
    // A face hands out the same list object again, but two faces have one each; both lists work on
    // the attributes of the one node.
    EXPECT_NE(one->GetAttr(), two->GetAttr());
    one->SetValues(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(two->GetAttr()->GetValue(QStringLiteral("K")), "v");
    EXPECT_EQ(WrapXMLNode(nullptr), nullptr);
    EXPECT_EQ(UnwrapXMLNode(nullptr), nullptr);
}

TEST(XMLNodeWrap, FindNodeByAttrCreatesOnce)
{
    TxmlNode root(QStringLiteral("Root"));
    IXMLNodePtr face = WrapXMLNode(&root);
    IXMLNodePtr made = face->FindNodeByAttr(QStringLiteral("opt"), QStringLiteral("Name"), QStringLiteral("x"), true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(root.Count(), 1);
    EXPECT_EQ(made->GetValues(QStringLiteral("Name")), "x");
    IXMLNodePtr again = face->FindNodeByAttr(QStringLiteral("opt"), QStringLiteral("name"), QStringLiteral("X"), true);
    EXPECT_EQ(UnwrapXMLNode(again), UnwrapXMLNode(made));
    EXPECT_EQ(root.Count(), 1);
    EXPECT_EQ(face->FindNodeByAttr(QStringLiteral("opt"), QStringLiteral("Name"), QStringLiteral("y")), nullptr);
    // Creation works here for a plain name; with a backslash path the flag makes the call throw,
    // though the same path can be searched without it.
    EXPECT_THROW(face->FindNodeByAttr(QStringLiteral("a\\opt"), QStringLiteral("Name"), QStringLiteral("y"), true),
                 Exception);
    // Path form without creation.
    root.GetNode(QStringLiteral("a\\opt"), true)->SetValues(QStringLiteral("Name"), QStringLiteral("deep"));
    EXPECT_NE(face->FindNodeByAttr(QStringLiteral("a\\opt"), QStringLiteral("Name"), QStringLiteral("DEEP")), nullptr);
    // The opt directly under the root holds x, so the match must come from the one below a.
    EXPECT_NE(face->FindNodeByAttrRecursive(QStringLiteral("opt"), QStringLiteral("Name"), QStringLiteral("deep")),
              nullptr);
}

TEST(XMLNodeWrap, NodeListSnapshotAndLiveViews)
{
    TxmlNode root(QStringLiteral("Root"));
    root.Add(QStringLiteral("other"));
    INodeListPtr list = WrapXMLNode(&root)->List(QStringLiteral("item"));
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(list->IsEmpty());
    root.Add(QStringLiteral("Item"))->SetValue(QStringLiteral("first"));
    // Count was fixed when the list was made, while IsEmpty and the loop below ask the tree again
    // and find items added since.
    EXPECT_EQ(list->Count(), 0);
    EXPECT_FALSE(list->IsEmpty());
    root.Add(QStringLiteral("item"))->SetValue(QStringLiteral("second"));
    QStringList seen;
    for (IXMLNodePtr node : *list)
        seen << node->GetValue();
    EXPECT_EQ(seen, QStringList({"first", "second"}));
    INodeListPtr fresh = WrapXMLNode(&root)->List(QStringLiteral("item"));
    EXPECT_EQ(fresh->Count(), 2);
    EXPECT_EQ(fresh->GetNode(1)->GetValue(), "second");
    INodeEnumeratorPtr e = fresh->GetEnumerator();
    // The enumerator starts before the first element, so there is no current one until MoveNext
    // has answered true; Reset goes back to that place.
    EXPECT_EQ(e->GetCurrent(), nullptr);
    EXPECT_TRUE(e->MoveNext());
    EXPECT_TRUE(e->MoveNext());
    EXPECT_FALSE(e->MoveNext());
    e->Reset();
    EXPECT_TRUE(e->MoveNext());
    EXPECT_EQ(e->GetCurrent()->GetValue(), "first");
}

TEST(XMLNodeWrap, BooleansInBothForms)
{
    TxmlNode root(QStringLiteral("Root"));
    IXMLNodePtr face = WrapXMLNode(root.Add(QStringLiteral("n")));
    TxmlNode *node = UnwrapXMLNode(face);
    face->SetValueBool(QStringLiteral("b"), true);
    EXPECT_EQ(node->Values("b"), "True");
    EXPECT_TRUE(node->GetValueBool(QStringLiteral("b")));
    face->SetValueBool(QStringLiteral("b"), false);
    EXPECT_EQ(node->Values("b"), "False");
    EXPECT_FALSE(node->GetValueBool(QStringLiteral("b")));
    node->SetValueBool(QStringLiteral("b"), true);
    EXPECT_TRUE(face->GetValueBool(QStringLiteral("b")));
    // True is the word in any letter case, or 1. The other texts tried, the empty one included,
    // read as false.
    for (const char *t : {"true", "TRUE", "1"}) {
        face->SetValues(QStringLiteral("b"), QString::fromLatin1(t));
        EXPECT_TRUE(face->GetValueBool(QStringLiteral("b"))) << t;
    }
    for (const char *t : {"yes", "2", ""}) {
        face->SetValues(QStringLiteral("b"), QString::fromLatin1(t));
        EXPECT_FALSE(face->GetValueBool(QStringLiteral("b"))) << t;
    }
}

TEST(XMLNodeWrap, AttributeListText)
{
    TxmlNode node(QStringLiteral("n"));
    IAttributeListPtr attrs = WrapXMLNode(&node)->GetAttr();
    EXPECT_TRUE(attrs->IsEmpty());
    EXPECT_EQ(attrs->GetText(), "");
    // Line breaks may be CRLF or LF, and the first equals sign splits, so b gets x=y. A=2 changes
    // the a already there and keeps its spelling and place, which leaves two entries.
    attrs->SetText(QStringLiteral("a=1\r\nb=x=y\nA=2"));
    EXPECT_EQ(attrs->Count(), 2);
    EXPECT_EQ(attrs->GetValue(QStringLiteral("a")), "2");
    EXPECT_EQ(attrs->GetItem(1), "b=x=y");
    EXPECT_EQ(attrs->GetName(0), "a");
    attrs->SetValue(QStringLiteral("c"), QStringLiteral("<&>"));
    EXPECT_EQ(attrs->GetText(), "a=\"2\" b=\"x=y\" c=\"&lt;&amp;&gt;\"");
    attrs->Clear();
    EXPECT_EQ(attrs->Count(), 0);
}

TEST(XMLNodeWrap, AttributesOfANodeWithoutAnyAnswerEmpty)
{
    TxmlNode node(QStringLiteral("n"));
    IAttributeListPtr attrs = WrapXMLNode(&node)->GetAttr();
    EXPECT_EQ(attrs->GetItem(0), "");
    EXPECT_EQ(attrs->GetName(0), "");
    node.SetValues(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(attrs->GetItem(0), "k=v");
    EXPECT_EQ(attrs->GetName(1), "");
    // An index outside the list, negative or past the end, gives an empty string and no exception.
    EXPECT_EQ(attrs->GetItem(-1), "");
}

TEST(XMLNodeWrap, TreeOperationsThroughTheFace)
{
    TxmlNode root(QStringLiteral("Root"));
    IXMLNodePtr face = WrapXMLNode(&root);
    IXMLNodePtr a = face->Add(QStringLiteral("a"));
    IXMLNodePtr b = face->Add(QStringLiteral("b"));
    IXMLNodePtr c = face->Add(QStringLiteral("c"));
    a->Swap(c);
    EXPECT_EQ(face->GetNode(0)->GetName(), "c");
    EXPECT_EQ(face->GetNode(2)->GetName(), "a");
    // SetParent takes b away from the root as it puts it under c, so the root is left with c and
    // a.
    b->SetParent(c);
    EXPECT_EQ(face->Count(), 2);
    EXPECT_EQ(b->GetPath(), "Root\\c\\b");
    EXPECT_EQ(UnwrapXMLNode(b->GetParent()), UnwrapXMLNode(c));
    EXPECT_EQ(UnwrapXMLNode(face->FindNode(QStringLiteral("C\\B"))), UnwrapXMLNode(b));
    EXPECT_NE(face->FindNode(QStringLiteral("x\\y"), true), nullptr);
    EXPECT_TRUE(face->FindNode(QStringLiteral("x"))->IsName(QStringLiteral("X")));
    face->SetOrdValue(QStringLiteral("o"), QStringLiteral("a,b,c"), 1);
    EXPECT_EQ(face->GetOrdValue(QStringLiteral("o"), QStringLiteral("a,b,c"), -1), 1);
    // The number is a set of bits by position in the list: 6 is binary 110, which picks the second
    // and third name, b and c.
    face->SetEnumValue(QStringLiteral("s"), QStringLiteral("a,b,c"), 6);
    EXPECT_EQ(face->GetValues(QStringLiteral("s")), "[b,c]");
    b->Remove();
    EXPECT_EQ(c->Count(), 0);
    IXMLNodePtr copy = WrapXMLNode(&root)->Insert(0);
    copy->Assign(c);
    EXPECT_EQ(copy->GetName(), "c");
    face->Delete(QStringLiteral("x"));
    EXPECT_EQ(face->FindNode(QStringLiteral("x")), nullptr);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.xml"));
    face->SaveToFile(path);
    TxmlNode other(QStringLiteral("Other"));
    IXMLNodePtr otherFace = WrapXMLNode(&other);
    // The elements arrive right under the node that loads them, although its name differs from the
    // saved one's.
    otherFace->LoadFromFile(path);
    EXPECT_NE(otherFace->FindNode(QStringLiteral("a")), nullptr);
}
