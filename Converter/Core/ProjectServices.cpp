#include "ProjectServices.h"

namespace {
std::shared_ptr<IMessageBusEx> &BusSlot()
{
    static std::shared_ptr<IMessageBusEx> bus;
    return bus;
}
}

std::shared_ptr<IMessageBusEx> ProjectMessageBus()
{
    return BusSlot();
}

void SetProjectMessageBus(std::shared_ptr<IMessageBusEx> Bus)
{
    BusSlot() = std::move(Bus);
}
