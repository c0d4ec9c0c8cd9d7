/*
 * Delivers publications synchronously to the subscribers of a subject. FEvents maps a subject to
 * its list of records; AddSubscriber creates the list for the first record and RemoveAt deletes it
 * with the last. Delivery works on copies taken by Snapshot, and the Listed flag, shared by a
 * record and its copies, tells a running publication of removals. The Subscribe overloads fill in
 * the record that AddSubscriber returns, and the Unsubscribe overloads differ only in the match
 * they pass on to RemoveFirst.
 */
#include "MessageBus.h"

#include <cstdlib>

// Holds a nullptr, so the variant is null yet valid, whereas QVariant() is invalid. Subscribers
// can tell the two apart with isValid().
QVariant NullVariant() { return QVariant::fromValue(nullptr); }

TMessageBus::TMessageBus() : FEvents(true, true) {}

TMessageBus::~TMessageBus()
{
    // Every record leaves its list: a publication still on the stack (the bus
    // destroyed from inside a subscriber) calls nobody else.
    for (int i = 0; i < FEvents.Count(); ++i)
        for (TSubscriber *s : *FEvents.GetObject(i))
            *s->Listed = false;
}

// The caller must set ClientType and the member that goes with it: until then the record counts as
// ctClient with a null Client, which Publish passes over. Duplicates are not looked for, so
// subscribing twice means two calls and takes two removals.
TMessageBus::TSubscriber *TMessageBus::AddSubscriber(const QString &Subject)
{
    TSubscriberList *list = FEvents.Get(Subject);
    if (!list) {
        auto fresh = std::make_unique<TSubscriberList>();
        // Taken before the move below, which leaves fresh empty.
        list = fresh.get();
        FEvents.Add(Subject, std::move(fresh));
    }
    TSubscriber *s = list->Add();
    // Copying a record copies this pointer and not the bool, so clearing the flag once reaches the
    // copies held by publications under way.
    s->Listed = std::make_shared<bool>(true);
    return s;
}

// FEvents owns List, so removing the last record also destroys List. Callers must not touch it
// afterwards unless they know that records were left.
void TMessageBus::RemoveAt(const QString &Subject, TSubscriberList *List, int Index)
{
    *List->GetItem(Index)->Listed = false;
    List->Delete(Index);
    if (List->Count() == 0)
        FEvents.Delete(Subject);
}

void TMessageBus::RemoveFirst(const QString &Subject, const TMatch &Match)
{
    TSubscriberList *list = FEvents.Get(Subject);
    if (!list)
        return;
    for (int i = 0; i < list->Count(); ++i)
        if (Match(*list->GetItem(i))) {
            RemoveAt(Subject, list, i);
            return;
        }
}

void TMessageBus::RemoveFirstEverywhere(const TMatch &Match)
{
    // From the last subject to the first; a subject may disappear meanwhile.
    for (int k = FEvents.Count() - 1; k >= 0; --k) {
        // One removal can take away more than one subject, for instance when releasing a client
        // runs a destructor that unsubscribes too. If three subjects shrink to one at k = 2, k = 1
        // is skipped and k = 0 is still visited.
        if (k >= FEvents.Count())
            continue;
        // A copy, because the entry that holds the key may be deleted during RemoveFirst.
        const QString subject = FEvents.GetKey(k);
        RemoveFirst(subject, Match);
    }
}

std::vector<TMessageBus::TSubscriber> TMessageBus::Snapshot(const QString &Subject)
{
    std::vector<TSubscriber> calls;
    TSubscriberList *list = FEvents.Get(Subject);
    if (!list)
        return calls;
    // Walked backwards so that deleting record i does not shift those still to be checked.
    for (int i = list->Count() - 1; i >= 0; --i) {
        const TSubscriber &s = *list->GetItem(i);
        const bool gone = (s.ClientType == ctEvent && !s.ClientEvent.IsAlive())
                          || (s.ClientType == ctDataEvent && !s.ClientDataEvent.IsAlive());
        if (gone) {
            // Has to be read before RemoveAt, which destroys the list along with its last record.
            const bool last = list->Count() == 1;
            RemoveAt(Subject, list, i);
            if (last)
                return calls; // the list itself is gone
        }
    }
    calls.reserve(static_cast<std::size_t>(list->Count()));
    for (const TSubscriber *s : *list)
        calls.push_back(*s);
    return calls;
}

void TMessageBus::Publish(const QString &Subject) { Publish(Subject, QVariant()); }

void TMessageBus::PublishNull(const QString &Subject) { Publish(Subject, NullVariant()); }

void TMessageBus::Publish(const QString &Subject, const QVariantList &Values)
{
    // The explicit QVariant selects the variant overload; passing Values as it is would call this
    // same function again. Three values thus arrive in one call, as a list of three.
    Publish(Subject, QVariant(Values));
}

void TMessageBus::Publish(const QString &Subject, const QVariant &Data)
{
    const std::vector<TSubscriber> calls = Snapshot(Subject);
    for (const TSubscriber &s : calls) {
        // Tested just before each call, since an earlier subscriber in this loop may have removed
        // this one.
        if (!*s.Listed)
            continue;
        // Records of kind ctDataEvent match neither branch, as they take pointer publications
        // only.
        if (s.ClientType == ctClient && s.Client)
            s.Client->Notify(Subject, Data);
        else if (s.ClientType == ctEvent)
            s.ClientEvent(this, Subject, Data);
    }
}

// With bFreeData the bus takes over Data, even when the subject has no subscribers. Null data is
// still delivered but not freed.
void TMessageBus::Publish(const QString &Subject, void *Data, bool bFreeData)
{
    struct TFree
    {
        TMessageBus *Bus;
        const QString &Subject;
        void *Data;
        bool Free;
        ~TFree()
        {
            if (!Free || !Data)
                return;
            // Looked up after delivery and without regard to case: "Order" and "order" have
            // separate subscribers but share one procedure. Without a procedure the block must
            // come from std::malloc or its kin.
            const TDisposeRecordRef dispose = Bus->FInscribeData.Get(Subject);
            if (dispose)
                dispose(Data);
            else
                std::free(Data);
        }
    } guard{this, Subject, Data, bFreeData};
    // The guard already exists here, so an exception from Snapshot or from a subscriber also frees
    // the data.
    const std::vector<TSubscriber> calls = Snapshot(Subject);
    for (const TSubscriber &s : calls)
        if (*s.Listed && s.ClientType == ctDataEvent)
            s.ClientDataEvent(this, Subject, Data);
}

void TMessageBus::Subscribe(const QStringList &Subjects, const std::shared_ptr<IMessageBusClient> &Client)
{
    for (const QString &subject : Subjects) {
        TSubscriber *s = AddSubscriber(subject);
        s->ClientType = ctClient;
        s->Client = Client;
    }
}

void TMessageBus::Unsubscribe(const QStringList &Subjects, const std::shared_ptr<IMessageBusClient> &Client)
{
    for (const QString &subject : Subjects)
        RemoveFirst(subject, [&](const TSubscriber &s) { return s.ClientType == ctClient && s.Client == Client; });
}

void TMessageBus::Unsubscribe(const std::shared_ptr<IMessageBusClient> &Client)
{
    RemoveFirstEverywhere([&](const TSubscriber &s) { return s.ClientType == ctClient && s.Client == Client; });
}

void TMessageBus::Inscribe(const QString &Subject, const TDisposeRecordRef &Dispose)
{
    // An empty procedure is not stored, which leaves the subject open for a real one later.
    if (Dispose)
        FInscribeData.Add(Subject, Dispose); // a present subject keeps its procedure
}

void TMessageBus::Subscribe(const QString &Subject, const TMessageBusClientDataEvent &ClientEvent,
                            const TDisposeRecordRef &Dispose)
{
    TSubscriber *s = AddSubscriber(Subject);
    s->ClientType = ctDataEvent;
    s->ClientDataEvent = ClientEvent;
    if (Dispose)
        Inscribe(Subject, Dispose);
}

void TMessageBus::Subscribe(const QStringList &Subjects, const TMessageBusClientEvent &ClientEvent)
{
    for (const QString &subject : Subjects)
        Subscribe(subject, ClientEvent);
}

void TMessageBus::Subscribe(const QString &Subject, const TMessageBusClientEvent &ClientEvent)
{
    TSubscriber *s = AddSubscriber(Subject);
    s->ClientType = ctEvent;
    s->ClientEvent = ClientEvent;
}

namespace {
// Compares object addresses. Records of kind ctClient never match, so they have to be removed
// through their shared pointer.
bool BelongsTo(const TMessageBus::TSubscriber &s, const void *Client)
{
    return (s.ClientType == TMessageBus::ctEvent && s.ClientEvent.Object() == Client)
           || (s.ClientType == TMessageBus::ctDataEvent && s.ClientDataEvent.Object() == Client);
}
} // namespace

void TMessageBus::UnsubscribeObject(const QString &Subject, const void *Client)
{
    RemoveFirst(Subject, [&](const TSubscriber &s) { return BelongsTo(s, Client); });
}

void TMessageBus::UnsubscribeObjectEverywhere(const void *Client)
{
    RemoveFirstEverywhere([&](const TSubscriber &s) { return BelongsTo(s, Client); });
}

// Takes at most one record from each subject, so a method subscribed twice to a subject stays
// there once.
void TMessageBus::Unsubscribe(const TMessageBusClientEvent &ClientEvent)
{
    RemoveFirstEverywhere(
        [&](const TSubscriber &s) { return s.ClientType == ctEvent && s.ClientEvent.SameMethod(ClientEvent); });
}

void TMessageBus::Unsubscribe(const TMessageBusClientDataEvent &ClientEvent)
{
    RemoveFirstEverywhere([&](const TSubscriber &s) {
        return s.ClientType == ctDataEvent && s.ClientDataEvent.SameMethod(ClientEvent);
    });
}

std::shared_ptr<IOutputValue> TMessageBus::CreateOutputValue()
{
    // Starts as Null, so until a subscriber calls SetValue the publisher reads a valid but null
    // variant.
    return std::make_shared<TOutputValue>(NullVariant());
}

std::shared_ptr<IOutputValue> TMessageBus::CreateOutputValue(const QVariant &Default)
{
    return std::make_shared<TOutputValue>(Default);
}

int TMessageBus::SubscriberCount(const QString &Subject) const
{
    // Records whose object is gone still count until the next publication of the subject, because
    // Snapshot is what drops them.
    const TSubscriberList *list = FEvents.Get(Subject);
    return list ? list->Count() : 0;
}
