#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// Streams one release file to disk. The address must be https, or http to this
// computer, also after redirects. The total is the answer's Content-Length, else the
// size the feed states; an answer outside 200–299, or a body of another length than the
// total or than the feed's size, is a failure. The transfer stops as soon as the bytes
// received pass the feed's size or maxSize, whichever is smaller, whatever the server
// announced.
// Progress (written ÷ total) is reported after a block of at least 65,536 bytes was
// written, at most once per 0.033 s. Failures are described in Russian, for the user.
class ReleaseDownload : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 blockSize = 65536;
    static constexpr qint64 progressIntervalMs = 33;
    // The most a release file may be when the feed states no size.
    static constexpr qint64 maxSize = 300LL * 1024 * 1024;

    ReleaseDownload(QNetworkAccessManager* network, QUrl url, qint64 expectedSize, QString filePath,
                    QObject* parent = nullptr);
    ~ReleaseDownload() override;

    // Starts the request; the outcome comes as finished() or failed(), never from here.
    void start();
    // Stops at once; neither finished() nor failed() follows.
    void cancel();

    // A failed request in the user's words.
    static QString describeNetworkError(const QNetworkReply& reply);

Q_SIGNALS:
    void progress(double fraction);
    void finished();
    void failed(const QString& description);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void fail(const QString& description);
    void stopTransfer();
    bool flush(bool reportProgress);
    qint64 limit() const;

    QNetworkAccessManager* m_network;
    QUrl m_url;
    qint64 m_expectedSize;
    QString m_filePath;
    QFile m_file;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_buffer;
    qint64 m_written = 0;
    qint64 m_total = 0;
    bool m_done = false;
    QElapsedTimer m_sinceReport;
};
