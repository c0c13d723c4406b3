/*
 * Fetches a release file over the network into a block buffer and from there to disk, checking
 * size limits before each write. start() opens the file before it sends the request; the reply's
 * signals then drive the header checks, the reading and the final length comparison. m_done marks
 * the end of the transfer, and handlers test it because fail() or a listener's cancel() can end
 * things in the middle of a call. A download that fails or is cancelled leaves what it wrote on
 * disk.
 */
#include "updates/ReleaseDownload.h"

#include "cloud/SecretDestination.h"
#include "platform/Logging.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cerrno>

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
        // Disconnected before abort(), because abort() makes the reply emit finished(), which
        // would call back into an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void ReleaseDownload::start()
{
    // Checked before the file is opened, so a refused address neither creates nor truncates
    // anything.
    if (!SecretDestination::isAllowed(m_url)) {
        // Reported from the event loop, like every other outcome.
        QTimer::singleShot(0, this, [this] { fail(QStringLiteral("адрес не https")); });
        return;
    }
    // Unbuffered: a write that fails says why at once (a full disk among others).
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        // The text is copied now, as the lambda runs on a later turn. A cancel() before then sets
        // m_done, and fail() stays silent.
        QTimer::singleShot(0, this, [this, error = m_file.errorString()] {
            qCWarning(lcApp, "Release download: %s", qUtf8Printable(error));
            fail(QStringLiteral("файл не записывается"));
        });
        return;
    }
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // With this policy Qt holds each redirect until redirectAllowed() is emitted, which gives the
    // handler below the chance to check the target first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // 60 seconds in which no bytes move, not a limit on the whole download.
    request.setTransferTimeout(60000);
    m_reply = m_network->get(request);
    // 4 × 65,536 = 262,144 bytes: Qt stops taking data from the socket at that point, so a disk
    // slower than the network does not make memory grow with the file.
    m_reply->setReadBufferSize(4 * blockSize);
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        if (SecretDestination::isAllowed(target))
            Q_EMIT m_reply->redirectAllowed();
        else
            fail(QStringLiteral("загрузку перенаправили на адрес не https"));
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
    // Set before the reply is aborted, so anything still on its way finds the transfer over.
    // Calling this again does no harm: the reply is null by then.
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
    // Without an HTTP status there is nothing to judge yet; onFinished() turns a status that never
    // came into a failure.
    if (!status.isValid())
        return;
    const int code = status.toInt();
    if (code >= 300 && code < 400)
        return; // a redirect, followed once allowed
    if (code < 200 || code > 299) {
        fail(QStringLiteral("сервер ответил кодом %1").arg(code));
        return;
    }
    bool ok = false;
    const QByteArray header = m_reply->rawHeader("Content-Length").trimmed();
    const qint64 length = header.toLongLong(&ok, 10);
    // A missing or unreadable header falls back to the feed's size, which then serves as the total
    // for progress and for the final comparison.
    m_total = ok && !header.isEmpty() ? length : m_expectedSize;
    // An announced length beyond what the feed allows ends it before the body comes.
    if (ok && !header.isEmpty() && length > limit()) {
        fail(QStringLiteral("сервер прислал бы %1 байт вместо %2").arg(length).arg(limit()));
        return;
    }
}

qint64 ReleaseDownload::limit() const
{
    // A feed that states more than any release of ours is not believed past that.
    return m_expectedSize > 0 ? std::min(m_expectedSize, maxSize) : maxSize;
}

bool ReleaseDownload::flush(bool reportProgress)
{
    if (m_buffer.isEmpty())
        return true;
    // Cleared so that a value left by an earlier call is not taken for this write's, and copied
    // right after the failure, before logging can change it.
    errno = 0;
    if (m_file.write(m_buffer) != m_buffer.size()) {
        const int error = errno;
        qCWarning(lcApp, "Release download: %s", qUtf8Printable(m_file.errorString()));
        fail(error == ENOSPC || error == EDQUOT ? QStringLiteral("на диске нет места")
                                                : QStringLiteral("файл не записывается"));
        return false;
    }
    m_written += m_buffer.size();
    m_buffer.clear();
    // Needs a known total, which also keeps the division below from having a zero divisor. The
    // last, partial block is flushed without a report, so finished() rather than a progress of 1
    // marks the end.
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
    // Tests m_reply again on each round: a listener to progress() may call cancel(), which clears
    // it inside flush().
    while (m_reply && m_reply->bytesAvailable() > 0) {
        // Reads just enough to fill the block, so the buffer never exceeds blockSize.
        m_buffer.append(m_reply->read(blockSize - m_buffer.size()));
        // More than the feed's size (or the server's announcement): stop before it fills the disk.
        const qint64 allowed = m_total > 0 ? std::min(m_total, limit()) : limit();
        // Counts the buffered bytes too, before they are written. With 100,000 allowed and 65,536
        // on disk, a buffer of 34,465 bytes makes 100,001 and fails, and that buffer never reaches
        // the file.
        if (m_written + m_buffer.size() > allowed) {
            fail(QStringLiteral("сервер прислал больше %1 байт").arg(allowed));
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
    // Takes what is still in the reply's buffer; the end of the transfer can come with bytes
    // unread. This may itself fail, hence the second check.
    onReadyRead();
    if (m_done || !m_reply)
        return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(describeNetworkError(*m_reply));
        return;
    }
    if (!m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        fail(QStringLiteral("сервер не ответил по HTTP"));
        return;
    }
    // Run again so that m_total is settled from the answer's headers before the lengths are
    // compared.
    onMetaData();
    if (m_done || !flush(false))
        return;
    // Also against the feed's size: the answer must be the file the feed announced.
    if (m_written != m_total || (m_expectedSize > 0 && m_written != m_expectedSize)) {
        // Names the length that was missed: with 900 bytes received, 900 announced and 1,000 in
        // the feed, the text says 900 instead of 1,000.
        fail(QStringLiteral("получено %1 байт вместо %2")
                 .arg(m_written)
                 .arg(m_written != m_total ? m_total : m_expectedSize));
        return;
    }
    if (!m_file.flush()) {
        qCWarning(lcApp, "Release download: %s", qUtf8Printable(m_file.errorString()));
        fail(QStringLiteral("файл не записывается"));
        return;
    }
    m_file.close();
    m_done = true;
    m_reply->deleteLater();
    m_reply = nullptr;
    // Emitted last, with the file closed and the reply let go, so a listener can use the file at
    // once.
    Q_EMIT finished();
}

void ReleaseDownload::fail(const QString& description)
{
    // Lets one outcome through at most: a failure after an earlier failure, a success or a
    // cancel() is dropped.
    if (m_done)
        return;
    stopTransfer();
    Q_EMIT failed(description);
}

QString ReleaseDownload::describeNetworkError(const QNetworkReply& reply)
{
    // Qt's own texts are English; the log keeps them.
    qCWarning(lcApp, "Release request failed: %s", qUtf8Printable(reply.errorString()));
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("сервер отказал в соединении");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("сервер закрыл соединение");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("сервер не найден");
    case QNetworkReply::TimeoutError:
    // Qt can report an expired transfer timeout as a cancelled operation. This class disconnects
    // before its own aborts, so those do not end up here.
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("сервер не ответил вовремя");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("не удалось установить защищённое соединение");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("нет сети");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("слишком много перенаправлений");
    default:
        return QStringLiteral("сетевая ошибка %1").arg(int(reply.error()));
    }
}
