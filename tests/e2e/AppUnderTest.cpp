/*
 * Runs the application and a fake cloud server as child processes for end-to-end tests, and
 * prepares the files and keyring entries the application reads. Child output arrives through Qt
 * signals, is cut into lines and queued, and the waiting functions take lines from that queue
 * while the event loop runs. A test normally starts the cloud first, since its announced base URL
 * is needed both for signing in and for the application's environment. Preferences and provider
 * settings go into a per-test home, whereas sessions and provider keys go into the keyring,
 * outside that home.
 */
#include "e2e/AppUnderTest.h"

#include "cloud/CloudAPI.h"
#include "platform/AppName.h"
#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"
#include "platform/secretservice/KeychainSecretStore.h"
#include "platform/xdg/JsonFileDefaultsStorage.h"
#include "settings/KeychainStorage.h"
#include "settings/TokenStore.h"
#include "support/ChildProcesses.h"
#include "support/EventLoopWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <functional>
#include <memory>

LineProcess::LineProcess(QProcess::ProcessChannel channel) : m_channel(channel)
{
    ChildProcesses::endWithThisProcess(m_process);
    if (channel == QProcess::StandardOutput) {
        // The child's stderr goes straight to the test's own stderr, so it never mixes with the
        // lines being parsed here.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    } else {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // Only stderr is read in this mode, so stdout is discarded at the source rather than
        // piling up unread.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { readLines(); });
    }
}

LineProcess::~LineProcess()
{
    // Ends the child before the QProcess member is destroyed, while the members used by the
    // readLines handler still exist.
    stop();
}

bool LineProcess::start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
    return m_process.waitForStarted(5000);
}

void LineProcess::write(const QByteArray& line)
{
    m_process.write(line + '\n');
}

void LineProcess::readLines()
{
    // A read may end in the middle of a line, so the remainder stays buffered for the next signal.
    // With "ok a\nre" in the buffer, "ok a" is queued and "re" waits for its newline.
    m_buffer +=
        m_channel == QProcess::StandardOutput ? m_process.readAllStandardOutput() : m_process.readAllStandardError();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        m_unread.append(line);
        m_all.append(line);
    }
}

// Returns the first unread line that starts with the prefix, or an empty array on timeout or when
// the child has exited. The queue is searched before the exit check, so lines left by a finished
// child can still be found.
QByteArray LineProcess::waitFor(const QByteArray& prefix, int timeoutMs)
{
    QByteArray found;
    ::waitFor(
        [&] {
            for (qsizetype i = 0; i < m_unread.size(); ++i) {
                if (m_unread[i].startsWith(prefix)) {
                    found = m_unread[i];
                    // Lines ahead of the match are dropped along with it, so waits must follow the
                    // order of the output. With a, b, c queued, waiting for b leaves only c, and a
                    // later wait for a cannot see the earlier one. The full history stays in
                    // m_all.
                    m_unread.remove(0, i + 1);
                    return true;
                }
            }
            return m_process.state() == QProcess::NotRunning && m_process.bytesAvailable() == 0;
        },
        timeoutMs);
    return found;
}

// Shuts down in steps: end of input and a termination request first, then a kill if the child
// outlives the grace period. Calling it on a process that is not running does nothing.
void LineProcess::stop(int graceMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    m_process.terminate();
    if (!m_process.waitForFinished(graceMs)) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

namespace {

QString helperPath(const char* path)
{
    return QString::fromLocal8Bit(path);
}

} // namespace

bool FakeCloudProcess::start(const QString& transcript)
{
    const QStringList arguments{QStringLiteral("--transcript"), transcript, QStringLiteral("--account"),
                                QString::fromLatin1(email) + QLatin1Char(':') + QString::fromLatin1(password),
                                QStringLiteral("--timestamps")};
    if (!m_process.start(helperPath(ZK_FAKE_CLOUD_PATH), arguments, QProcessEnvironment::systemEnvironment()))
        return false;
    const QByteArray line = m_process.waitFor("ZQ_API_BASE=");
    // The prefix is 12 characters long, so the rest of the line is the address. A timed-out wait
    // gives an empty line, hence an empty address and a false result.
    m_baseURL = QString::fromUtf8(line.mid(12));
    return !m_baseURL.isEmpty();
}

bool FakeCloudProcess::command(const QByteArray& line)
{
    m_process.write(line);
    // The server confirms by echoing the command after "ok ", so "x" is answered by "ok x".
    // Waiting for that echo means the command has been acknowledged before the test goes on.
    return !m_process.waitFor("ok " + line).isEmpty();
}

AppHome::AppHome()
{
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    QDir().mkpath(runtimeDir());
    // The XDG rules require the runtime directory to be accessible to its owner alone.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString AppHome::appDataFolder() const
{
    return dataHome() + QLatin1Char('/') + AppName::displayName();
}

QString AppHome::recordingFlagFile() const
{
    // The folder is named after the bundle, not the display name used by appDataFolder. Without a
    // CFBundleName the path ends in "ZerbKorvel/is-recording".
    const QString bundleName =
        BundleInfo::main().stringValue(QStringLiteral("CFBundleName")).value_or(QStringLiteral("ZerbKorvel"));
    return dataHome() + QLatin1Char('/') + bundleName + QStringLiteral("/is-recording");
}

QString AppHome::preferencesFile() const
{
    const QString bundleName =
        BundleInfo::main().stringValue(QStringLiteral("CFBundleName")).value_or(QStringLiteral("ZerbKorvel"));
    return configHome() + QLatin1Char('/') + bundleName + QStringLiteral("/preferences.json");
}

void AppHome::setPreference(const QString& key, const QVariant& value)
{
    QDir().mkpath(QFileInfo(preferencesFile()).absolutePath());
    UserDefaults defaults(std::make_unique<JsonFileDefaultsStorage>(preferencesFile()));
    // The variant's exact type picks the setter, so a caller must pass a real bool, byte array or
    // string to get that form. Anything else, such as an int or a list, goes through setObject.
    if (value.typeId() == QMetaType::Bool)
        defaults.setBool(key, value.toBool());
    else if (value.typeId() == QMetaType::QByteArray)
        defaults.setData(key, value.toByteArray());
    else if (value.typeId() == QMetaType::QString)
        defaults.setString(key, value.toString());
    else
        defaults.setObject(key, value);
}

bool AppHome::setProviderSetting(const QString& account, const QString& value)
{
    // The file the application reads its provider addresses from: a JSON object of strings.
    const QString path = appDataFolder() + QStringLiteral("/.settings");
    QDir().mkpath(appDataFolder());
    QFile::setPermissions(appDataFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Existing entries are read first because the file is rewritten whole: adding b to a file
    // holding a keeps both. A missing or unparsable file counts as an empty object.
    QJsonObject settings;
    if (QFile existing(path); existing.open(QIODevice::ReadOnly))
        settings = QJsonDocument::fromJson(existing.readAll()).object();
    settings.insert(account, value);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Permissions are narrowed before the content is written, so the values never sit in a file
    // with wider access.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.write(QJsonDocument(settings).toJson()) > 0;
}

bool signInThroughKeyring(const QString& baseURL, QString* error)
{
    KeychainSecretStore keyring;
    CloudAPI::Config config = CloudAPI::Config::fromEnvironment();
    config.baseURL = QUrl(baseURL);
    CloudAPI api(TokenStore(keyring), config);
    // Stays empty until the callback runs, which separates "no answer yet" from a refused login.
    std::optional<bool> signedIn;
    api.login(QString::fromLatin1(FakeCloudProcess::email), QString::fromLatin1(FakeCloudProcess::password),
              [&](CloudResult<AuthResult> result) {
                  signedIn = result.ok();
                  if (!result.ok() && error)
                      *error = result.failure().localizedDescription();
              });
    // The login answers once the keyring took the session or the store's own time limit
    // (15 s) passed; waiting past that waits for the answer itself.
    if (!waitFor([&] { return signedIn.has_value(); }, 30000) && error)
        *error = QStringLiteral("the login did not answer");
    // A successful answer is not enough: the token must also be readable from the keyring through
    // a fresh TokenStore.
    return signedIn.value_or(false) && TokenStore(keyring).accessToken().has_value();
}

namespace {
// Waits for the store's answer to a change; false when it refused or never answered.
bool awaitStored(const std::function<void(SecretStore::Completion)>& start)
{
    std::optional<bool> stored;
    start([&stored](const Status& status) { stored = status.ok(); });
    // The 20 s wait outlasts the store's own 15 s limit, so a store that gives up can still report
    // its failure.
    waitFor([&] { return stored.has_value(); }, 20000);
    return stored.value_or(false);
}
} // namespace

void signOutOfKeyring()
{
    KeychainSecretStore keyring;
    // The outcome is not returned; keyringHoldsSession tells whether a session remains.
    awaitStored([&](SecretStore::Completion done) { TokenStore(keyring).clear(std::move(done)); });
}

bool keyringHoldsSession()
{
    KeychainSecretStore keyring;
    return TokenStore(keyring).accessToken().has_value();
}

bool setProviderKeyInKeyring(const QString& key)
{
    KeychainSecretStore keyring;
    KeychainStorage storage(keyring, KeychainStorage::defaultService());
    // An empty key means removal. Success is judged by reading back, so removing a key that was
    // not there also returns true.
    if (key.isEmpty()) {
        awaitStored(
            [&](SecretStore::Completion done) { storage.remove(QStringLiteral("groq_api_key"), std::move(done)); });
        return !storage.load(QStringLiteral("groq_api_key")).has_value();
    }
    return awaitStored(
        [&](SecretStore::Completion done) { storage.save(key, QStringLiteral("groq_api_key"), std::move(done)); });
}

bool AppProcess::start(const AppHome& home, const QString& apiBase, const QStringList& arguments,
                       const QString& program, const QList<QPair<QString, QString>>& extra)
{
    // Later inserts win: the inherited environment comes first, then the values below, then
    // m_variables, then extra. An ZQ_API_BASE given in extra therefore replaces apiBase.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.home());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.configHome());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.home() + QStringLiteral("/.cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.runtimeDir());
    environment.insert(QStringLiteral("ZQ_API_BASE"), apiBase);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("app.zerbkorvel.*.debug=true"));
    // In a Wayland session the app picks its platform itself, as a user's copy does.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    else
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    for (const auto& [name, value] : extra)
        environment.insert(name, value);
    // A benchmark compares builds by pointing this at another build's program.
    const QString builtHere = qEnvironmentVariable("ZK_APP_UNDER_TEST", helperPath(ZK_APP_PATH));
    // An explicit program takes precedence over ZK_APP_UNDER_TEST, which in turn takes precedence
    // over the path built in.
    return m_process.start(program.isEmpty() ? builtHere : program, arguments, environment);
}

void AppProcess::command(const QByteArray& line)
{
    m_process.write(line);
}

// Takes lines one at a time until one contains the text, and returns that whole line or an empty
// array. The lines it passes over are used up for later waits.
QByteArray AppProcess::waitForLog(const QByteArray& text, int timeoutMs)
{
    QByteArray found;
    const QDeadlineTimer deadline(timeoutMs);
    while (found.isEmpty() && !deadline.hasExpired()) {
        // Log lines start with the category; look for the text anywhere in them.
        const QByteArray line = m_process.waitFor("", int(std::max<qint64>(1, deadline.remainingTime())));
        if (line.contains(text))
            found = line;
        // A stopped child makes waitFor return at once, so without this exit the loop would spin
        // until the deadline.
        if (line.isEmpty() && m_process.process().state() == QProcess::NotRunning)
            break;
    }
    return found;
}

qint64 AppProcess::pid() const
{
    // The cast is needed because process() is not const; nothing is changed through it. The id is
    // 0 when no process is running.
    return const_cast<LineProcess&>(m_process).process().processId();
}

void AppProcess::stop()
{
    m_process.stop();
}

qint64 monotonicNanoseconds()
{
    // The steady clock does not jump when the system time is changed. Its starting point is
    // arbitrary, so only differences between readings mean anything.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

std::optional<qint64> trailingNanoseconds(const QByteArray& line)
{
    // Parses what follows the last space: "shown 1500" gives 1500, while "shown", "shown " and
    // "took 15ms" give no value.
    const qsizetype space = line.lastIndexOf(' ');
    if (space < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 value = line.mid(space + 1).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}
