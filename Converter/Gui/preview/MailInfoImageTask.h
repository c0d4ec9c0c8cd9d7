#pragma once
// The web pictures of the message shown in the preview, fetched only when
// the user allowed them for that message. Limits per message: http and
// https only (redirects too, at most five of them), certificates verified,
// no cookies taken or sent, at most MaxPictureBytes per picture,
// MaxPictures pictures and MaxSeconds for all of them. Reset (a new message,
// the frame going) aborts every download still running and fails its
// request, so nothing finishes into a page that is gone.
//
// The downloads run in Qt's network stack, answered on the GUI thread; the
// page lays each picture out as it arrives.
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QWebEngineUrlRequestJob;

class TMailInfoImageTask : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 MaxPictureBytes = 10 * 1024 * 1024;
    static constexpr int MaxPictures = 100;
    static constexpr int MaxSeconds = 20;
    static constexpr int MaxRedirects = 5;

    explicit TMailInfoImageTask(QObject *Parent = nullptr);
    ~TMailInfoImageTask() override;

    // Fetches Url for the page's request Job (not owned: the page's engine
    // owns it; it may go at any time).
    void Fetch(const QUrl &Url, QWebEngineUrlRequestJob *Job);
    // Drops every download of the message: running ones are aborted and
    // their requests failed; the limits start again.
    void Reset();

    int Started() const { return FStarted; }
    int Running() const { return int(FRunning.size()); }
    int Delivered() const { return FDelivered; }
    bool TimeUp() const { return FTimeUp; }

private:
    struct TDownload
    {
        QNetworkReply *Reply = nullptr; // owned here until it finishes
        QPointer<QWebEngineUrlRequestJob> Job;
        QByteArray Data;
        int Redirects = 0;
        bool TooLarge = false;
    };
    void Finished(QNetworkReply *Reply);
    void Expired(QObject *Sender, int Handle);
    void Abort(TDownload &Download);
    TDownload *Find(QNetworkReply *Reply);

    std::unique_ptr<QNetworkAccessManager> FNet;
    std::vector<std::unique_ptr<TDownload>> FRunning;
    int FStarted = 0;
    int FDelivered = 0;
    bool FTimeUp = false;
    const QString FTimerName;
};
