#pragma once
// Usage statistics. The program can hand anonymous usage events and page
// views to one process-wide object, but this build has no sender: the object
// is made switched off, cannot be switched on, starts no thread, opens no
// connection, reads no machine facts and sends nothing. Every hit is
// dropped at once.
#include <QObject>
#include <QString>
#include <memory>

class TAnalytics : public QObject
{
    Q_OBJECT
public:
    // An object for an application id, switched off. It is the process-wide
    // one (Analytics()) while it lives.
    explicit TAnalytics(const QString &Product, QObject *Parent = nullptr);
    ~TAnalytics() override;

    QString AppID() const { return FAppID; }
    bool Active() const { return FActive; }
    // Switching on needs a sender, which this build does not have: Active
    // stays false.
    void SetActive(bool Value);

    // Queue a hit while active; dropped otherwise (always, here).
    void sendEvent(const QString &Category, const QString &Event, int Value = 0);
    void sendPageview(const QString &Page, const QString &Caption);

private:
    QString FAppID;
    bool FActive = false;
};

// The process-wide object, none before the project data makes it.
TAnalytics *Analytics();
// Module registration: the project data makes the object through this.
void RegisterAnalytics();
