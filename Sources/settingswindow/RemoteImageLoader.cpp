/*
 * Fetches images over the network and hands each decoded result to everyone who asked for it.
 * load() answers from the stored images, drops an address it will not fetch, joins a transfer
 * already running or starts one. When a transfer ends, finish() takes the waiting callbacks and
 * records the address as loaded or failed, so an address has at most one transfer at a time.
 */
#include "settingswindow/RemoteImageLoader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

RemoteImageLoader::RemoteImageLoader(QObject* parent, int transferTimeoutMs)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_transferTimeoutMs(transferTimeoutMs)
{
}

RemoteImageLoader::~RemoteImageLoader() = default;

std::optional<QImage> RemoteImageLoader::cached(const QUrl& url) const
{
    const auto it = m_images.constFind(url);
    if (it == m_images.constEnd())
        return std::nullopt;
    return *it;
}

void RemoteImageLoader::load(const QUrl& url, QObject* context, std::function<void(const QImage&)> done)
{
    if (const std::optional<QImage> image = cached(url)) {
        done(*image);
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || m_failed.contains(url))
        return;
    // Looked up before the append, because operator[] creates the entry: three calls during one
    // transfer make one request and three waiters.
    const bool started = m_waiting.contains(url);
    m_waiting[url].append({QPointer<QObject>(context), std::move(done)});
    if (started)
        return;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(m_transferTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    // The total is -1 while the length is unknown, so the received count is checked too.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maximumBytes || total > maximumBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError) {
            const QByteArray body = reply->readAll();
            if (body.size() <= maximumBytes)
                image.loadFromData(body);
        }
        finish(url, image);
    });
}

void RemoteImageLoader::finish(const QUrl& url, const QImage& image)
{
    // Taken out of the table before the callbacks run, so one of them may call load() again
    // without disturbing this loop.
    const QList<Waiter> waiters = m_waiting.take(url);
    if (image.isNull()) {
        m_failed.insert(url);
        return;
    }
    m_images.insert(url, image);
    for (const Waiter& waiter : waiters)
        if (waiter.context)
            waiter.done(image);
}
