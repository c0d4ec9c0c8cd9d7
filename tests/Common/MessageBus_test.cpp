/*
 * Drives TMessageBus by subscribing, publishing and unsubscribing, and checks who is called, in
 * what order and with what data. TSub handlers append to a trace list owned by the test, so one
 * comparison shows both the calls and their order. A publication carries either a QVariant or a
 * raw pointer, and each form reaches its own kind of handler even under the same subject. The bus
 * is declared before its subscribers and so is destroyed after them, which means they may still be
 * subscribed when they go.
 */
#include "MessageBus.h"

#include "Exceptions.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {

// Subscriber whose handlers write its name and the subject into a borrowed trace, which must
// outlive it. The name tells apart several subscribers that share one trace.
class TSub : public QObject
{
public:
    TSub(QStringList *trace, QString name) : FTrace(trace), FName(std::move(name)) {}
    void First(IMessageBusEx *, const QString &subject, const QVariant &data)
    {
        *FTrace << FName + ".first:" + subject + "=" + data.toString();
    }
    void Second(IMessageBusEx *, const QString &subject, const QVariant &)
    {
        *FTrace << FName + ".second:" + subject;
    }
    // Reads the pointer as an int, so subjects with this handler may only be published with the
    // address of an int.
    void Data(IMessageBusEx *, const QString &subject, void *data)
    {
        *FTrace << FName + ".data:" + subject + "=" + QString::number(*static_cast<int *>(data));
    }
    // Unsubscribes from inside its own call, which changes the subscriber list while the bus is
    // still working through it.
    void LeaveSelf(IMessageBusEx *bus, const QString &subject, const QVariant &)
    {
        *FTrace << FName + ".leave";
        bus->Unsubscribe(subject, this);
    }
    void Raise(IMessageBusEx *, const QString &, void *) { throw Exception("subscriber failed"); }
    void Answer(IMessageBusEx *, const QString &, const QVariant &data)
    {
        // The variant holds a shared_ptr to the same object the requester keeps, so the requester
        // sees the value set here. A variant of another type would give a null pointer, so this
        // handler fits only subjects that carry an IOutputValue.
        data.value<std::shared_ptr<IOutputValue>>()->SetValue(FName);
    }
    QStringList *FTrace;
    QString FName;
};

// Receives publications through the client interface instead of a bound method, and records them
// as text. A list has no text form in QVariant, so it is logged as empty.
class TClient : public IMessageBusClient
{
public:
    void Notify(const QString &Subject, const QVariant &Data) override { Calls << Subject + "=" + Data.toString(); }
    QStringList Calls;
};

} // namespace

TEST(TMessageBus, OrderAndRemovalByObjectAndMethod)
{
    TMessageBus bus;
    QStringList trace;
    TSub a(&trace, "a"), b(&trace, "b");
    bus.Subscribe("s", TMessageBusClientEvent(&a, &TSub::First));
    bus.Subscribe("s", TMessageBusClientEvent(&b, &TSub::First));
    bus.Subscribe("s", TMessageBusClientEvent(&a, &TSub::Second));
    bus.Publish("s", QVariant(7));
    // Calls follow the order of subscription and are not grouped by object, so b comes between the
    // two methods of a.
    EXPECT_EQ(trace, (QStringList{"a.first:s=7", "b.first:s=7", "a.second:s"}));

    trace.clear();
    bus.Unsubscribe("s", &a); // only the first method of a
    bus.Publish("s", QVariant(1));
    EXPECT_EQ(trace, (QStringList{"b.first:s=1", "a.second:s"}));

    trace.clear();
    // An event matches only when both object and method agree; b is subscribed, but with First.
    bus.Unsubscribe(TMessageBusClientEvent(&b, &TSub::Second)); // not subscribed: nothing
    bus.Unsubscribe(TMessageBusClientEvent(&b, &TSub::First));
    bus.Publish("s", QVariant(2));
    EXPECT_EQ(trace, QStringList{"a.second:s"});
    bus.Unsubscribe(&a);
    EXPECT_EQ(bus.SubscriberCount("s"), 0);
    bus.Publish("s"); // nobody: nothing happens

    // The same subscriber twice is called twice; subjects are case-sensitive.
    trace.clear();
    bus.Subscribe(QStringList{"x", "X"}, TMessageBusClientEvent(&a, &TSub::First));
    bus.Subscribe("x", TMessageBusClientEvent(&a, &TSub::First));
    bus.Publish("x", QVariant("v"));
    EXPECT_EQ(trace, (QStringList{"a.first:x=v", "a.first:x=v"}));
    bus.Unsubscribe(QStringList{"x", "X"}, &a);
    // One entry goes per subject listed: "x" had two and keeps one, "X" had one and keeps none.
    EXPECT_EQ(bus.SubscriberCount("x"), 1);
    EXPECT_EQ(bus.SubscriberCount("X"), 0);
}

TEST(TMessageBus, RemovalDuringPublicationSkipsNobodyElse)
{
    TMessageBus bus;
    QStringList trace;
    TSub a(&trace, "a"), b(&trace, "b"), c(&trace, "c");
    bus.Subscribe("s", TMessageBusClientEvent(&a, &TSub::LeaveSelf));
    bus.Subscribe("s", TMessageBusClientEvent(&b, &TSub::First));
    // When a leaves, b moves from position 1 to 0. A plain loop that then went on to position 1
    // would end without calling b.
    bus.Publish("s", QVariant(1));
    EXPECT_EQ(trace, (QStringList{"a.leave", "b.first:s=1"}));
    // The only subscriber leaves: its list goes while the publication runs.
    bus.Subscribe("solo", TMessageBusClientEvent(&c, &TSub::LeaveSelf));
    bus.Publish("solo", QVariant(0));
    EXPECT_EQ(bus.SubscriberCount("solo"), 0);
    EXPECT_EQ(trace.last(), "c.leave");

    // A subscriber that removes a later one, then adds another: the removed
    // one is not called, the added one only from the next publication on.
    bus.Unsubscribe(&b);
    trace.clear();
    struct TRemover : QObject
    {
        TMessageBus *Bus;
        TSub *Victim, *Late;
        // Runs in the middle of a publication, so Bus, Victim and Late must be set before the
        // first publish on "t".
        void Run(IMessageBusEx *, const QString &, const QVariant &)
        {
            Bus->Unsubscribe("t", Victim);
            Bus->Subscribe("t", TMessageBusClientEvent(Late, &TSub::Second));
        }
    } remover;
    remover.Bus = &bus;
    remover.Victim = &b;
    remover.Late = &c;
    // The remover has to be subscribed before b; otherwise b would be called before it could be
    // removed.
    bus.Subscribe("t", TMessageBusClientEvent(&remover, &TRemover::Run));
    bus.Subscribe("t", TMessageBusClientEvent(&b, &TSub::First));
    bus.Subscribe("t", TMessageBusClientEvent(&a, &TSub::First));
    bus.Publish("t", QVariant(2));
    EXPECT_EQ(trace, QStringList{"a.first:t=2"});
    trace.clear();
    // With the remover gone, this publication shows the list the first one left: a, then c, which
    // joined at the end.
    bus.Unsubscribe(&remover);
    bus.Publish("t", QVariant(3));
    EXPECT_EQ(trace, (QStringList{"a.first:t=3", "c.second:t"}));
}

TEST(TMessageBus, GoneSubscribersAreNeverCalled)
{
    TMessageBus bus;
    QStringList trace;
    auto gone = std::make_unique<TSub>(&trace, "gone");
    auto shared = std::make_shared<TSub>(&trace, "shared");
    TSub stays(&trace, "stays");
    bus.Subscribe("s", TMessageBusClientEvent(gone.get(), &TSub::First));
    // The bus may not keep this object alive: if it held an owning reference, the reset below
    // would not destroy it and "shared" would appear in the trace.
    bus.Subscribe("s", TMessageBusClientEvent(shared, &TSub::First));
    bus.Subscribe("s", TMessageBusClientDataEvent(gone.get(), &TSub::Data));
    bus.Subscribe("s", TMessageBusClientEvent(&stays, &TSub::First));
    gone.reset();
    shared.reset();
    bus.Publish("s", QVariant(1));
    int v = 5;
    // The false leaves the data with the caller, which is needed here because v is on the stack.
    bus.Publish("s", &v, false);
    EXPECT_EQ(trace, QStringList{"stays.first:s=1"});
    // Four entries were made and three belonged to the two destroyed objects, which leaves the one
    // of stays.
    EXPECT_EQ(bus.SubscriberCount("s"), 1); // the dead ones were dropped
}

TEST(TMessageBus, PointerPublicationsAndDispose)
{
    TMessageBus bus;
    QStringList trace;
    TSub a(&trace, "a");
    QStringList disposed;
    // The last argument is the procedure that frees data published under this subject. It casts
    // back to int before the delete, because deleting through a void pointer is undefined.
    bus.Subscribe("req", TMessageBusClientDataEvent(&a, &TSub::Data),
                  [&](void *p) { disposed << "first:" + QString::number(*static_cast<int *>(p)); delete static_cast<int *>(p); });
    bus.Inscribe("REQ", [&](void *) { disposed << "second"; }); // same subject for Dispose: ignored
    bus.Subscribe("req", TMessageBusClientEvent(&a, &TSub::First));

    // Passing true hands the int to the bus, so the caller must not use or free it afterwards. The
    // trace shows 42, so the data was still valid when the subscriber read it.
    bus.Publish("req", new int(42), true);
    EXPECT_EQ(trace, QStringList{"a.data:req=42"}); // the variant subscriber is not reached
    EXPECT_EQ(disposed, QStringList{"first:42"});

    trace.clear();
    bus.Publish("req", QVariant(1));
    EXPECT_EQ(trace, QStringList{"a.first:req=1"}); // nor the data subscriber here

    // No subscribers, but the subject's procedure frees the data (any case).
    disposed.clear();
    // Subscriptions match case, so "Req" has no subscribers, but the lookup of the freeing
    // procedure ignores case and finds the one for "req".
    bus.Publish("Req", new int(3), true);
    EXPECT_EQ(disposed, QStringList{"first:3"});
    // Without a procedure: a plain memory block.
    bus.Publish("other", std::malloc(16), true);

    // Freed even when a subscriber raises; the exception reaches the publisher.
    TSub r(&trace, "r");
    // Subscribed after a, so a has already been served when this handler raises.
    bus.Subscribe("req", TMessageBusClientDataEvent(&r, &TSub::Raise));
    disposed.clear();
    EXPECT_THROW(bus.Publish("req", new int(9), true), Exception);
    EXPECT_EQ(disposed, QStringList{"first:9"});
}

TEST(TMessageBus, ClientsRequestsAndValues)
{
    TMessageBus bus;
    auto client = std::make_shared<TClient>();
    bus.Subscribe(QStringList{"a", "b"}, client);
    // The list, the null and the publication without data each reach the client once, which makes
    // three calls.
    bus.Publish("a", QVariantList{1, "two"});
    bus.PublishNull("b");
    bus.Publish("b");
    ASSERT_EQ(client->Calls.size(), 3);
    EXPECT_EQ(client->Calls[0], "a=");
    bus.Unsubscribe(QStringList{"a"}, client);
    bus.Publish("a", QVariant(1));
    EXPECT_EQ(client->Calls.size(), 3);
    // Without a subject the client is removed wherever it is still subscribed, here from "b".
    bus.Unsubscribe(client);
    EXPECT_EQ(bus.SubscriberCount("b"), 0);

    // A request answered through an output value; the last answer stays.
    QStringList trace;
    TSub first(&trace, "first"), last(&trace, "last");
    bus.Subscribe("ask", TMessageBusClientEvent(&first, &TSub::Answer));
    bus.Subscribe("ask", TMessageBusClientEvent(&last, &TSub::Answer));
    std::shared_ptr<IOutputValue> out = bus.CreateOutputValue();
    // A new output value starts out null, so a requester can tell that nobody has answered.
    EXPECT_TRUE(out->GetValue().isNull());
    // Both handlers run before Publish returns, so the answer can be read on the next line. Each
    // overwrites the value, and the one subscribed last decides it.
    bus.Publish("ask", QVariant::fromValue(out));
    EXPECT_EQ(out->GetValue().toString(), "last");
    EXPECT_EQ(bus.CreateOutputValue(5)->GetValue().toInt(), 5);

    // Values published as a list keep their order.
    struct TList : QObject
    {
        QVariantList Got;
        // The list arrives as a single variant in one call, and toList unpacks it again.
        void Take(IMessageBusEx *, const QString &, const QVariant &d) { Got = d.toList(); }
    } list;
    bus.Subscribe("l", TMessageBusClientEvent(&list, &TList::Take));
    bus.Publish("l", QVariantList{3, "x", 1.5});
    EXPECT_EQ(list.Got, (QVariantList{3, "x", 1.5}));
}
