#pragma once
// The one exception base of the program. It carries the English message that
// users and logs see; every entry from Qt (slots, timers, bus callbacks)
// catches it.
#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception
{
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    const QString &Message() const noexcept { return FMessage; }
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// An index argument outside the list (the list classes' index error).
class EListError : public Exception
{
public:
    using Exception::Exception;
};

// Raises the list index error for an index outside a list.
[[noreturn]] inline void RaiseListIndexError(qsizetype index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}
