#include "GUIMan.h"

void TGUIObjectManager::RegisterGUI(int32_t ID, TGUIObjectFactory ClassType)
{
    FList.push_back(TRecord{ID, std::move(ClassType)});
}

int32_t TGUIObjectManager::ExecuteEvent(QObject *Sender, int32_t ID, void *Data) const
{
    for (const TRecord &record : FList) {
        if (record.ID != ID)
            continue;
        if (!record.ClassType)
            return 1;
        // The handler lives only for this call: the local reference is the
        // registry's, dropped on return or when Execute throws.
        std::shared_ptr<IGUIObject> handler = record.ClassType();
        if (!handler)
            return 1;
        return handler->Execute(Sender, Data);
    }
    return 1;
}

bool TGUIObjectManager::HasHandler(int32_t ID) const
{
    for (const TRecord &record : FList)
        if (record.ID == ID)
            return static_cast<bool>(record.ClassType);
    return false;
}

TGUIObjectManager &GUIObjectManager()
{
    static TGUIObjectManager instance;
    return instance;
}
