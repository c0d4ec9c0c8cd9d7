/*
 * Downloads the web pictures of a shown message and hands each one to the page request that asked
 * for it. Fetch starts a download and records it in FRunning; the reply's signals then enforce the
 * redirect and size limits until Finished takes the record out and answers the request. One timer
 * covers all downloads of a message, and Expired or Reset ends those still running through Abort.
 * After Expired new requests are denied until Reset is called.
 */
#include "preview/MailInfoImageTask.h"

#include "framework/GuiClock.h"
#include "framework/GuiUtils.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebEngineUrlRequestJob>

namespace {

bool IsWebScheme(const QUrl &Url)
{
    const QString scheme = Url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Gives each task its own timer name, so that stopping one task's timer by name leaves another's
// running.
int NextSerial()
{
    static int serial = 0;
    return ++serial;
}

} // namespace

TMailInfoImageTask::TMailInfoImageTask(QObject *Parent)
    : QObject(Parent), FNet(std::make_unique<QNetworkAccessManager>()),
      FTimerName(QStringLiteral("MailInfoImageTask.%1").arg(NextSerial()))
{
    // Redirects are followed one by one after the scheme was looked at.
    FNet->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

TMailInfoImageTask::~TMailInfoImageTask()
{
    DelGuiTimer(FTimerName);
    for (auto &d : FRunning)
        Abort(*d);
    FRunning.clear();
}

void TMailInfoImageTask::Fetch(const QUrl &Url, QWebEngineUrlRequestJob *Job)
{
    // FStarted counts failed downloads too and goes back only in Reset: after 100 starts, the
    // 101st request is denied even when nothing is running.
    if (!IsWebScheme(Url) || FTimeUp || FStarted >= MaxPictures) {
        Job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The time runs from the first picture and is shared: a picture asked for after 15 seconds has
    // 5 left.
    if (FStarted == 0)
        AddGuiTimer(MaxSeconds * 1000, FTimerName, TAllTimersEvent(this, &TMailInfoImageTask::Expired), toReset);
    ++FStarted;
    QNetworkRequest request(Url);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(MaxSeconds * 1000);
    auto download = std::make_unique<TDownload>();
    download->Job = Job;
    QNetworkReply *reply = FNet->get(request);
    download->Reply = reply;
    FRunning.push_back(std::move(download));
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &Target) {
        GuardedCall([&] {
            TDownload *d = Find(reply);
            if (!d)
                return;
            // The reply waits for redirectAllowed before it follows the target. The fifth redirect
            // still passes, the sixth aborts, and the finished signal then fails the request.
            if (IsWebScheme(Target) && ++d->Redirects <= MaxRedirects)
                emit reply->redirectAllowed();
            else
                reply->abort();
        });
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        TDownload *d = Find(reply);
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Stops a picture by its announced length before the body is read; a reply without a
        // length is caught by the count in readyRead.
        if (d && length.isValid() && length.toLongLong() > MaxPictureBytes) {
            d->TooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        TDownload *d = Find(reply);
        if (!d)
            return;
        if (!d->Job) { // the page went: nobody waits for the picture
            reply->abort();
            return;
        }
        d->Data += reply->readAll();
        if (d->Data.size() > MaxPictureBytes) {
            // Must come before abort, which emits finished at once: Finished then destroys the
            // record d points to.
            d->TooLarge = true;
            d->Data.clear();
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { GuardedCall([&] { Finished(reply); }); });
}

TMailInfoImageTask::TDownload *TMailInfoImageTask::Find(QNetworkReply *Reply)
{
    for (auto &d : FRunning)
        if (d->Reply == Reply)
            return d.get();
    return nullptr;
}

void TMailInfoImageTask::Finished(QNetworkReply *Reply)
{
    auto it = std::find_if(FRunning.begin(), FRunning.end(), [&](const auto &d) { return d->Reply == Reply; });
    if (it == FRunning.end())
        return;
    // The record leaves the list before the request is answered, so Find no longer returns it.
    std::unique_ptr<TDownload> d = std::move(*it);
    FRunning.erase(it);
    Reply->deleteLater();
    if (!d->Job)
        return;
    if (Reply->error() != QNetworkReply::NoError || d->TooLarge) {
        d->Job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    d->Data += Reply->readAll();
    if (d->Data.size() > MaxPictureBytes) {
        d->Job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    QByteArray type = Reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (!type.startsWith("image/"))
        type = QByteArrayLiteral("application/octet-stream");
    // The request owns the buffer, which has to stay readable after this function returns.
    auto *buffer = new QBuffer(d->Job);
    buffer->setData(d->Data);
    d->Job->reply(type, buffer);
    ++FDelivered;
}

void TMailInfoImageTask::Abort(TDownload &Download)
{
    if (Download.Job)
        Download.Job->fail(QWebEngineUrlRequestJob::RequestAborted);
    Download.Job = nullptr;
    if (QNetworkReply *reply = Download.Reply) {
        // Without this, abort would call Finished, which erases from FRunning while the destructor
        // is looping over it.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void TMailInfoImageTask::Expired(QObject *, int)
{
    DelGuiTimer(FTimerName);
    FTimeUp = true;
    // Abort works on a separate list, so FRunning is already empty when the requests fail.
    auto running = std::move(FRunning);
    FRunning.clear();
    for (auto &d : running)
        Abort(*d);
}

void TMailInfoImageTask::Reset()
{
    DelGuiTimer(FTimerName);
    auto running = std::move(FRunning);
    FRunning.clear();
    for (auto &d : running)
        Abort(*d);
    // Zero also makes the next Fetch start the timer again.
    FStarted = 0;
    FDelivered = 0;
    FTimeUp = false;
}
