#pragma once
// TAutoFree: a reference-counted guard over the caller's object variable.
// When the last reference to the guard goes, the object the variable holds
// at that moment is deleted (the variable itself is not cleared), so an
// object made for one routine is freed however the routine is left.
#include <memory>

class IAutoFree
{
public:
    virtual ~IAutoFree() = default;
};

template <class T> class TAutoFree : public IAutoFree
{
public:
    explicit TAutoFree(T **ptr) : Ptr(ptr) {}
    ~TAutoFree() override
    {
        if (Ptr)
            delete *Ptr;
    }
    TAutoFree(const TAutoFree &) = delete;
    TAutoFree &operator=(const TAutoFree &) = delete;

    T **Ptr; // the address of the caller's object variable
};

template <class T> std::shared_ptr<IAutoFree> AutoFree(T **ptr)
{
    return std::make_shared<TAutoFree<T>>(ptr);
}
