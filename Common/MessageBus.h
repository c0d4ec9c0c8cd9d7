#pragma once
// The message bus: one per process, owned by the first project data module
// and used on the GUI thread only (no lock).
//
// Subscribers bound to an object are watched: once the object is gone its
// subscriptions are never called again and are dropped. A publication calls
// the subscribers registered when it began, in order; one removed meanwhile
// (by itself or by another) is not called after its removal, one added
// meanwhile is not called by it.
#include "DataList.h"
#include "GenericHash.h"
#include "MessageBusIntf.h"
#include "xHash.h"

class TMessageBus : public IMessageBusEx
{
public:
    enum TClientType { ctClient = 0, ctEvent = 1, ctDataEvent = 2 };

    struct TSubscriber
    {
        std::shared_ptr<IMessageBusClient> Client;
        TClientType ClientType = ctClient;
        TMessageBusClientEvent ClientEvent;
        TMessageBusClientDataEvent ClientDataEvent;
        // Cleared when the record leaves its list, so that a publication
        // under way skips it.
        std::shared_ptr<bool> Listed;
    };

    TMessageBus();
    ~TMessageBus() override;

    void Publish(const QString &Subject) override;
    void Subscribe(const QStringList &Subjects, const std::shared_ptr<IMessageBusClient> &Client) override;
    void Unsubscribe(const QStringList &Subjects, const std::shared_ptr<IMessageBusClient> &Client) override;
    void Unsubscribe(const std::shared_ptr<IMessageBusClient> &Client) override;

    void Inscribe(const QString &Subject, const TDisposeRecordRef &Dispose) override;
    void Publish(const QString &Subject, void *Data, bool bFreeData) override;
    void Subscribe(const QString &Subject, const TMessageBusClientDataEvent &ClientEvent,
                   const TDisposeRecordRef &Dispose = {}) override;
    void Publish(const QString &Subject, const QVariant &Data) override;
    void PublishNull(const QString &Subject) override;
    void Publish(const QString &Subject, const QVariantList &Values) override;
    void Subscribe(const QStringList &Subjects, const TMessageBusClientEvent &ClientEvent) override;
    void Subscribe(const QString &Subject, const TMessageBusClientEvent &ClientEvent) override;
    using IMessageBusEx::Unsubscribe;
    void Unsubscribe(const TMessageBusClientEvent &ClientEvent) override;
    void Unsubscribe(const TMessageBusClientDataEvent &ClientEvent) override;
    std::shared_ptr<IOutputValue> CreateOutputValue() override;
    std::shared_ptr<IOutputValue> CreateOutputValue(const QVariant &Default) override;

    // Number of subscribers of a subject (exact case).
    int SubscriberCount(const QString &Subject) const;

protected:
    void UnsubscribeObject(const QString &Subject, const void *Client) override;
    void UnsubscribeObjectEverywhere(const void *Client) override;

private:
    using TSubscriberList = TDataList<TSubscriber>;
    using TMatch = std::function<bool(const TSubscriber &)>;

    TSubscriber *AddSubscriber(const QString &Subject);
    // Removes the first record of the subject that matches.
    void RemoveFirst(const QString &Subject, const TMatch &Match);
    void RemoveFirstEverywhere(const TMatch &Match);
    void RemoveAt(const QString &Subject, TSubscriberList *List, int Index);
    // The records to call, taken when a publication begins; subscribers
    // whose object is gone are dropped first.
    std::vector<TSubscriber> Snapshot(const QString &Subject);

    TWideStringObjectHash<TSubscriberList> FEvents; // case-sensitive, owning
    THash<QString, TDisposeRecordRef> FInscribeData; // subjects folded
};
