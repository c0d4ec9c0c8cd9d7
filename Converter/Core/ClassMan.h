#pragma once
// The class registry: frames, option pages, previews and wizard windows named
// in the scheme XML or asked for by name are made through it, so that the
// code that asks never depends on the module that defines the class.
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// A registered class: its meta-object (so that a caller can test what it
// descends from before making one) and the routine that makes an instance.
// A caller that wants the object owned by a Qt parent releases the pointer
// after setting that parent.
struct TClassRef
{
    const QMetaObject *MetaObject = nullptr; // static data, never owned
    std::function<std::unique_ptr<QObject>()> Create;

    explicit operator bool() const { return static_cast<bool>(Create); }
};

template <class T>
TClassRef MakeClassRef()
{
    return TClassRef{&T::staticMetaObject, [] { return std::unique_ptr<QObject>(std::make_unique<T>()); }};
}

class TClassManager
{
public:
    // Adds the class under AName; a name already taken keeps its first class.
    void RegisterClass(const QString &AName, TClassRef AClass);
    // The class registered under AName (letter case ignored); an empty
    // reference when the name is unknown.
    TClassRef GetClass(const QString &AName) const;
    int Count() const { return FClasses.size(); }

private:
    QHash<QString, TClassRef> FClasses; // key: the name folded to lower case
};

// The process-wide registry.
TClassManager &ClassManager();

TClassRef GetRegisteredClass(const QString &AName);
void RegisterNamedClass(TClassRef AClass, const QString &AName);
void RegisterClassByName(const QString &AName, TClassRef AClass);
