#pragma once
// A method bound to its object: the form that event handlers of the bus and
// the timers take. Two things matter beyond calling it:
//  - identity: handlers are removed "by object" (every method of that object)
//    or "by method" (same object and same code), so the object's address and
//    the member function's code are kept and can be compared;
//  - lifetime: the bound object is watched (QPointer for QObjects, weak_ptr
//    for objects held by shared_ptr), and a call into an object that is gone
//    does nothing, so a forgotten unsubscribe can never reach freed memory.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>

// The address that stands for an object in comparisons: the most derived
// object for polymorphic classes, so that a base-class pointer of the same
// object compares equal.
template <class T>
const void *ObjectIdentity(const T *obj)
{
    if constexpr (std::is_polymorphic_v<T>)
        return obj ? dynamic_cast<const void *>(obj) : nullptr;
    else
        return static_cast<const void *>(obj);
}

template <typename... Args>
class TObjectMethod
{
public:
    TObjectMethod() = default;

    // A method of a QObject: watched by QPointer.
    template <class T>
        requires std::is_base_of_v<QObject, T>
    TObjectMethod(T *obj, void (T::*method)(Args...))
        : FObject(ObjectIdentity(obj)), FCode(CodeOf(method))
    {
        QPointer<QObject> guard(obj);
        FCall = [guard, obj, method](Args... args) {
            if (guard)
                (obj->*method)(std::forward<Args>(args)...);
        };
        FAlive = [guard] { return !guard.isNull(); };
    }

    // A method of an object held by shared_ptr: watched by weak_ptr; the
    // object is kept alive for the length of one call.
    template <class T>
    TObjectMethod(const std::shared_ptr<T> &obj, void (T::*method)(Args...))
        : FObject(ObjectIdentity(obj.get())), FCode(CodeOf(method))
    {
        std::weak_ptr<T> weak(obj);
        FCall = [weak, method](Args... args) {
            if (auto strong = weak.lock())
                ((*strong).*method)(std::forward<Args>(args)...);
        };
        FAlive = [weak] { return !weak.expired(); };
    }

    bool IsAssigned() const { return static_cast<bool>(FCall); }
    // False once the bound object is gone.
    bool IsAlive() const { return FAlive && FAlive(); }
    const void *Object() const { return FObject; }
    // Same object and same code.
    bool SameMethod(const TObjectMethod &other) const
    {
        return FObject == other.FObject && FCode == other.FCode;
    }

    // Calls the method; does nothing when unassigned or when the object is gone.
    void operator()(Args... args) const
    {
        if (FCall)
            FCall(std::forward<Args>(args)...);
    }

private:
    template <class M>
    static QByteArray CodeOf(M method)
    {
        // Member function pointers of one type compare by their bytes; the
        // type name keeps methods of different classes apart.
        QByteArray code(typeid(M).name());
        code.append(reinterpret_cast<const char *>(&method), sizeof(M));
        return code;
    }

    const void *FObject = nullptr;
    QByteArray FCode;
    std::function<void(Args...)> FCall;
    std::function<bool()> FAlive;
};
