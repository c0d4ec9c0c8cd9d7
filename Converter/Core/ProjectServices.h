#pragma once
// The process-wide services that the project data module owns (the same
// objects as dmProject's MessageBus): its message
// bus and its named timers. The first project data module publishes them
// here when it is created and clears them when it goes; code of this layer
// that only needs to reach them (the record stores) reads them here, and
// finds none before a project data module exists.
#include <memory>

#include "MessageBusIntf.h"

std::shared_ptr<IMessageBusEx> ProjectMessageBus();
void SetProjectMessageBus(std::shared_ptr<IMessageBusEx> Bus);
