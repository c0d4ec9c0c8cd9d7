#pragma once
// The process-wide services that the project data module owns: its message
// bus and its named timers. The first project data module publishes them
// here when it is created and clears them when it goes; code of this layer
// that only needs to reach them (the record stores) reads them here, and
// finds none before a project data module exists.
#include <memory>

#if __has_include("MessageBusIntf.h")
#include "MessageBusIntf.h"
#else
#include <QString>
#include <QVariant>
// The operations of the message bus that this layer uses, until the bus
// itself is part of the common library.
class IMessageBusEx
{
public:
    virtual ~IMessageBusEx() = default;
    virtual void Publish(const QString &Subject, const QVariant &Data) = 0;
    // Pointer publication; with bFreeData the bus frees Data after delivery.
    virtual void Publish(const QString &Subject, void *Data, bool bFreeData) = 0;
    virtual void Publish(const QString &Subject) = 0;
    // Removes the object's subscriptions from every subject.
    virtual void Unsubscribe(void *Client) = 0;
};
#endif

std::shared_ptr<IMessageBusEx> ProjectMessageBus();
void SetProjectMessageBus(std::shared_ptr<IMessageBusEx> Bus);
