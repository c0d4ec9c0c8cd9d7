#include "ProjectServices.h"
#include "dmProject.h"

// One process-wide bus: the one the first project data module made.
std::shared_ptr<IMessageBusEx> ProjectMessageBus()
{
    return MessageBus;
}

void SetProjectMessageBus(std::shared_ptr<IMessageBusEx> Bus)
{
    MessageBus = std::move(Bus);
}
