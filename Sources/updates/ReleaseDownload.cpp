#include "updates/ReleaseDownload.h"

#include "cloud/SecretDestination.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

ReleaseDownload::ReleaseDownload(QNetworkAccessManager* network, QUrl url, qint64 expectedSize, QString filePath,
                                 QObject* parent)
    : QObject(parent), m_network(network), m_url(std::move(url)), m_expectedSize(expectedSize),
      m_filePath(std::move(filePath)), m_file(m_filePath)
{
    m_buffer.reserve(blockSize);
}

ReleaseDownload::~ReleaseDownload()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void ReleaseDownload::start()
{
    if (!SecretDestination::isAllowed(m_url)) {
        // Reported from the event loop, like every other outcome.
        QTimer::singleShot(0, this, [this] { fail(QStringLiteral("the address is not https")); });
        return;
    }
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTimer::singleShot(0, this, [this, error = m_file.errorString()] {
            fail(QStringLiteral("the file cannot be written: ") + error);
        });
        return;
    }
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(60000);
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(4 * blockSize);
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        if (SecretDestination::isAllowed(target))
            Q_EMIT m_reply->redirectAllowed();
        else
            fail(QStringLiteral("the download was redirected to an address that is not https"));
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &ReleaseDownload::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &ReleaseDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &ReleaseDownload::onFinished);
    m_sinceReport.start();
}

void ReleaseDownload::cancel()
{
    stopTransfer();
}

// Ends the transfer for good: the reply's late signals no longer reach this object.
void ReleaseDownload::stopTransfer()
{
    m_done = true;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_file.close();
}

void ReleaseDownload::onMetaData()
{
    if (m_done || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    const int code = status.toInt();
    if (code >= 300 && code < 400)
        return; // a redirect, followed once allowed
    if (code < 200 || code > 299) {
        fail(QStringLiteral("the server answered with status %1").arg(code));
        return;
    }
    bool ok = false;
    const QByteArray header = m_reply->rawHeader("Content-Length").trimmed();
    const qint64 length = header.toLongLong(&ok, 10);
    m_total = ok && !header.isEmpty() ? length : m_expectedSize;
}

bool ReleaseDownload::flush(bool reportProgress)
{
    if (m_buffer.isEmpty())
        return true;
    if (m_file.write(m_buffer) != m_buffer.size()) {
        fail(QStringLiteral("the file cannot be written: ") + m_file.errorString());
        return false;
    }
    m_written += m_buffer.size();
    m_buffer.clear();
    if (reportProgress && m_total > 0 && m_sinceReport.elapsed() >= progressIntervalMs) {
        m_sinceReport.restart();
        Q_EMIT progress(double(m_written) / double(m_total));
    }
    return true;
}

void ReleaseDownload::onReadyRead()
{
    if (m_done || !m_reply)
        return;
    while (m_reply && m_reply->bytesAvailable() > 0) {
        m_buffer.append(m_reply->read(blockSize - m_buffer.size()));
        if (m_total > 0 && m_written + m_buffer.size() > m_total) {
            // More than announced: stop before it fills the disk.
            fail(QStringLiteral("the server sent more than %1 bytes").arg(m_total));
            return;
        }
        if (m_buffer.size() >= blockSize && !flush(true))
            return;
    }
}

void ReleaseDownload::onFinished()
{
    if (m_done || !m_reply)
        return;
    onReadyRead();
    if (m_done || !m_reply)
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(m_reply->errorString());
        return;
    }
    if (!m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        fail(QStringLiteral("no HTTP answer"));
        return;
    }
    onMetaData();
    if (m_done || !flush(false))
        return;
    // Also against the feed's size: the answer must be the file the feed announced.
    if (m_written != m_total || (m_expectedSize > 0 && m_written != m_expectedSize)) {
        fail(QStringLiteral("received %1 bytes instead of %2")
                 .arg(m_written)
                 .arg(m_written != m_total ? m_total : m_expectedSize));
        return;
    }
    if (!m_file.flush()) {
        fail(QStringLiteral("the file cannot be written: ") + m_file.errorString());
        return;
    }
    m_file.close();
    m_done = true;
    m_reply->deleteLater();
    m_reply = nullptr;
    Q_EMIT finished();
}

void ReleaseDownload::fail(const QString& description)
{
    if (m_done)
        return;
    stopTransfer();
    Q_EMIT failed(description);
}
