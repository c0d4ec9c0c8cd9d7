#pragma once
// The GUI event registry: a task raises an event by number through its
// controller; the registry makes the handler registered for that number,
// runs it and hands back its answer. Code below the user interface reaches
// windows only this way.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Every handler answers this. Data points to the record of the event (its
// type follows from the event number); the answer is a convert result by
// convention: 0 proceed, 1 cancel, 2 skip.
class IGUIObject
{
public:
    virtual ~IGUIObject() = default;
    virtual int32_t Execute(QObject *Sender, void *Data) = 0;
};

using TGUIObjectFactory = std::function<std::shared_ptr<IGUIObject>()>;

class TGUIObjectManager
{
public:
    // Appends a registration. Several may carry one id; the first one
    // registered handles every event of that id.
    void RegisterGUI(int32_t ID, TGUIObjectFactory ClassType);
    // Runs the handler of ID on Data and answers its result; 1 (cancel) when
    // no handler is registered, without making anything. An exception of the
    // handler reaches the caller after the registry has let the handler go.
    int32_t ExecuteEvent(QObject *Sender, int32_t ID, void *Data) const;
    // Whether a handler is registered for ID.
    bool HasHandler(int32_t ID) const;
    void Check() const {}
    void Check(int32_t) const {}

private:
    struct TRecord
    {
        int32_t ID;
        TGUIObjectFactory ClassType;
    };
    std::vector<TRecord> FList;
};

// The process-wide registry.
TGUIObjectManager &GUIObjectManager();
