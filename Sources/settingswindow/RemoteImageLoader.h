#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Fetches small public images (avatars) without credentials and keeps each decoded image
// while the loader lives. Main thread only; transfers never block it. Only http and https
// addresses are fetched, a transfer ends after a timeout or past a size cap, and an
// address that failed once is not asked for again: a failure simply delivers nothing.
class RemoteImageLoader final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumBytes = 2 * 1024 * 1024;

    explicit RemoteImageLoader(QObject* parent = nullptr, int transferTimeoutMs = 20000);
    ~RemoteImageLoader() override;

    // Hands the decoded image to `done` (at once when it is already here), on the main
    // thread and only while `context` lives. Nothing is called when the load fails.
    void load(const QUrl& url, QObject* context, std::function<void(const QImage&)> done);
    std::optional<QImage> cached(const QUrl& url) const;

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const QImage&)> done;
    };
    void finish(const QUrl& url, const QImage& image);

    QNetworkAccessManager* m_network;
    int m_transferTimeoutMs;
    QHash<QUrl, QImage> m_images;
    QHash<QUrl, QList<Waiter>> m_waiting;
    QSet<QUrl> m_failed;
};
