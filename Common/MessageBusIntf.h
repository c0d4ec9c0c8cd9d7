#pragma once
// The in-process publish/subscribe channel as its users see it. Delivery is
// synchronous: every subscriber of a subject is called, in subscription
// order, on the publisher's thread, before Publish returns; so a subject can
// also carry a request that subscribers answer by filling the data.
#include "xMethod.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class IMessageBusEx;

// (Sender: the bus, Subject, Data)
using TMessageBusClientEvent = TObjectMethod<IMessageBusEx *, const QString &, const QVariant &>;
using TMessageBusClientDataEvent = TObjectMethod<IMessageBusEx *, const QString &, void *>;
// Frees the data of a subject's pointer publications.
using TDisposeRecordRef = std::function<void(void *Data)>;

class IMessageBusClient
{
public:
    virtual ~IMessageBusClient() = default;
    virtual void Notify(const QString &Subject, const QVariant &Data) = 0;
};

// A holder of one value that a subscriber can fill in as its answer.
class IOutputValue
{
public:
    virtual ~IOutputValue() = default;
    virtual QVariant GetValue() const = 0;
    virtual void SetValue(const QVariant &Value) = 0;
};

class TOutputValue : public IOutputValue
{
public:
    explicit TOutputValue(QVariant Default = {}) : FValue(std::move(Default)) {}
    QVariant GetValue() const override { return FValue; }
    void SetValue(const QVariant &Value) override { FValue = Value; }

private:
    QVariant FValue;
};
Q_DECLARE_METATYPE(std::shared_ptr<IOutputValue>)

// The Null value (as opposed to an unassigned, invalid QVariant).
QVariant NullVariant();

class IMessageBus
{
public:
    virtual ~IMessageBus() = default;
    // Publishes an unassigned (invalid) variant.
    virtual void Publish(const QString &Subject) = 0;
    virtual void Subscribe(const QStringList &Subjects, const std::shared_ptr<IMessageBusClient> &Client) = 0;
    // Removes the client once from each subject.
    virtual void Unsubscribe(const QStringList &Subjects, const std::shared_ptr<IMessageBusClient> &Client) = 0;
    // Removes the client once from every subject.
    virtual void Unsubscribe(const std::shared_ptr<IMessageBusClient> &Client) = 0;
};

class IMessageBusEx : public IMessageBus
{
public:
    using IMessageBus::Publish;
    using IMessageBus::Subscribe;
    using IMessageBus::Unsubscribe;

    // The procedure that frees a subject's pointer data (subjects compared
    // without regard to case here); a subject that has one keeps it.
    virtual void Inscribe(const QString &Subject, const TDisposeRecordRef &Dispose) = 0;
    // Pointer publication: reaches the data-event subscribers only. With
    // bFreeData the data is freed afterwards, also when a subscriber raised:
    // by the subject's inscribed procedure, else with std::free.
    virtual void Publish(const QString &Subject, void *Data, bool bFreeData) = 0;
    virtual void Subscribe(const QString &Subject, const TMessageBusClientDataEvent &ClientEvent,
                           const TDisposeRecordRef &Dispose = {}) = 0;
    // Variant publication: reaches the event and client subscribers only.
    virtual void Publish(const QString &Subject, const QVariant &Data) = 0;
    virtual void PublishNull(const QString &Subject) = 0;
    // The values as one variant list, in order.
    virtual void Publish(const QString &Subject, const QVariantList &Values) = 0;
    virtual void Subscribe(const QStringList &Subjects, const TMessageBusClientEvent &ClientEvent) = 0;
    virtual void Subscribe(const QString &Subject, const TMessageBusClientEvent &ClientEvent) = 0;

    // Removal by object: the first subscriber whose method belongs to Client.
    template <class T>
    void Unsubscribe(const QStringList &Subjects, const T *Client)
    {
        for (const QString &s : Subjects)
            UnsubscribeObject(s, ObjectIdentity(Client));
    }
    template <class T>
    void Unsubscribe(const QString &Subject, const T *Client) { UnsubscribeObject(Subject, ObjectIdentity(Client)); }
    template <class T>
    void Unsubscribe(const T *Client) { UnsubscribeObjectEverywhere(ObjectIdentity(Client)); }
    // Removal by method (same object and same code), from every subject.
    virtual void Unsubscribe(const TMessageBusClientEvent &ClientEvent) = 0;
    virtual void Unsubscribe(const TMessageBusClientDataEvent &ClientEvent) = 0;

    virtual std::shared_ptr<IOutputValue> CreateOutputValue() = 0;
    virtual std::shared_ptr<IOutputValue> CreateOutputValue(const QVariant &Default) = 0;

protected:
    virtual void UnsubscribeObject(const QString &Subject, const void *Client) = 0;
    virtual void UnsubscribeObjectEverywhere(const void *Client) = 0;
};
