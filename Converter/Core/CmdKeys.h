#pragma once
// The command-key table: command-line keys bound to the saved properties of
// an owner object. This is the part of it that the project data module works
// with; the parser and the key semantics build on it.
#include <QObject>

class TCommandKeys
{
public:
    // Owner: the object whose saved properties the keys set; not owned here
    // (a subclass that makes its owner keeps and frees it).
    explicit TCommandKeys(QObject *AOwner) : FOwner(AOwner) {}
    virtual ~TCommandKeys() = default;
    TCommandKeys(const TCommandKeys &) = delete;
    TCommandKeys &operator=(const TCommandKeys &) = delete;

    QObject *Owner() const { return FOwner; }

protected:
    void SetOwner(QObject *AOwner) { FOwner = AOwner; }

private:
    QObject *FOwner;
};
