#include "framework/Analytics.h"

#include "dmProject.h"

#include <QPointer>

namespace {

QPointer<TAnalytics> &Instance()
{
    static QPointer<TAnalytics> instance;
    return instance;
}

} // namespace

TAnalytics::TAnalytics(const QString &Product, QObject *Parent) : QObject(Parent), FAppID(Product)
{
    Instance() = this;
}

TAnalytics::~TAnalytics()
{
    if (Instance() == this)
        Instance() = nullptr;
}

void TAnalytics::SetActive(bool)
{
    // No sender is built in: nothing is ever posted, so the object stays
    // off whatever is asked.
    FActive = false;
}

// The object is never active, so every hit is dropped here.
void TAnalytics::sendEvent(const QString &, const QString &, int) {}

void TAnalytics::sendPageview(const QString &, const QString &) {}

TAnalytics *Analytics()
{
    return Instance();
}

void RegisterAnalytics()
{
    UsageStatisticsClass = [](const QString &AppID) -> std::unique_ptr<QObject> {
        if (Analytics())
            return {};
        auto analytics = std::make_unique<TAnalytics>(AppID);
        analytics->SetActive(false);
        return analytics;
    };
}
