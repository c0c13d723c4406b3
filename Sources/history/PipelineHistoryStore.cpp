/*
 * Keeps run records in one SQLite table, one row per run, and hands back the audio file names of
 * the rows it deletes. The constructor tries the file, sets a damaged one aside and tries once
 * more, then falls back to a database in memory; the other methods work on whichever connection
 * resulted, looked up by m_connectionName. Reads go from fetchAllRows() to makeHistoryItem(),
 * writes from columnValue() to bound parameters. Column order ties it together: the enum,
 * columnNames and Row::values share the same indexes. Row order matters as well, since trim()
 * relies on newest first.
 */
#include "history/PipelineHistoryStore.h"

#include "platform/AppName.h"
#include "platform/AppPaths.h"
#include "platform/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The columns of the one table, in the order of the record's attributes. The names are
// the record's field names; the layout is ours (one row per run, no index: the history
// holds 20 runs).
enum Column {
    // These values index columnNames and Row::values, so a new column goes into the enum and the
    // name array at the same position, and needs a case in columnValue() and a line in
    // makeHistoryItem().
    colIntent,
    colSelectedText,
    colCapturedSelection,
    colId,
    colTimestamp,
    colRawTranscript,
    colPostProcessedTranscript,
    colPostProcessingPrompt,
    colSystemPrompt,
    colContextSummary,
    colContextSystemPrompt,
    colContextPrompt,
    colContextScreenshotDataURL,
    colContextScreenshotStatus,
    colPostProcessingStatus,
    colDebugStatus,
    colCustomVocabulary,
    colAudioFileName,
    colContextAppName,
    colContextBundleIdentifier,
    colContextWindowTitle,
    // Must stay last: it is the number of columns, now 21, and sizes the arrays and loops.
    columnCount
};

// Same order as Column. With too few names the array would still compile and end in null pointers,
// which quoted() would then receive.
constexpr std::array<const char*, columnCount> columnNames = {
    "intent",
    "selectedText",
    "capturedSelection",
    "id",
    "timestamp",
    "rawTranscript",
    "postProcessedTranscript",
    "postProcessingPrompt",
    "systemPrompt",
    "contextSummary",
    "contextSystemPrompt",
    "contextPrompt",
    "contextScreenshotDataURL",
    "contextScreenshotStatus",
    "postProcessingStatus",
    "debugStatus",
    "customVocabulary",
    "audioFileName",
    "contextAppName",
    "contextBundleIdentifier",
    "contextWindowTitle",
};

// The attributes that update() overwrites; all others keep their stored values.
constexpr std::array<Column, 13> updatedColumns = {
    colIntent,
    colSelectedText,
    colCapturedSelection,
    colRawTranscript,
    colPostProcessedTranscript,
    colPostProcessingPrompt,
    colSystemPrompt,
    colContextSystemPrompt,
    colPostProcessingStatus,
    colDebugStatus,
    colContextAppName,
    colContextBundleIdentifier,
    colContextWindowTitle,
};

// Already quoted for SQL; passing it through quoted() would double the quotes.
const QString tableName = QStringLiteral("\"PipelineHistoryEntry\"");

QString quoted(const char* name)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

// SELECT and INSERT both take their column list from here, which is what lets values be read and
// bound by Column index.
QString allColumnsList()
{
    QStringList names;
    for (const char* name : columnNames)
        names << quoted(name);
    return names.join(QStringLiteral(", "));
}

// Columns carry no NOT NULL: rows written by this store always hold the required
// values, and a row that lacks one reads back with the documented replacement.
QString createTableStatement()
{
    // The loop index picks the type: the timestamp is the only INTEGER, so ordering by it is
    // numeric. All other columns are TEXT.
    QStringList columns;
    for (int c = 0; c < columnCount; ++c) {
        QString def = quoted(columnNames[c]);
        if (c == colTimestamp)
            def += QStringLiteral(" INTEGER"); // milliseconds since the Unix epoch, UTC
        else
            def += QStringLiteral(" TEXT");
        if (c == colIntent)
            def += QStringLiteral(" DEFAULT 'dictation'");
        columns << def;
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + tableName + QStringLiteral(" (") +
           columns.join(QStringLiteral(", ")) + QStringLiteral(")");
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A null QString binds as SQL NULL; a present text, even an empty one, must stay a text.
QVariant textValue(const QString& text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QVariant optionalTextValue(const std::optional<QString>& text)
{
    // An absent text binds as a null variant of string type, stored as NULL, while a present empty
    // one goes through textValue() and is stored as ''. optionalText() in makeHistoryItem()
    // depends on that difference.
    return text ? textValue(*text) : QVariant(QMetaType::fromType<QString>());
}

// The single mapping from record to stored value, used by both insert() and update(). A column
// without a case would yield an invalid variant and be stored as NULL.
QVariant columnValue(const PipelineHistoryItem& item, int column)
{
    switch (column) {
    case colIntent:
        return textValue(PipelineHistoryItemIntents::rawValue(item.intent()));
    case colSelectedText:
        return optionalTextValue(item.selectedText());
    case colCapturedSelection:
        return optionalTextValue(item.capturedSelection());
    case colId:
        return textValue(uuidText(item.id()));
    case colTimestamp:
        // Stored as whole milliseconds in UTC terms, so the zone of the QDateTime does not affect
        // the order of rows.
        return QVariant(qint64(item.timestamp().toMSecsSinceEpoch()));
    case colRawTranscript:
        return textValue(item.rawTranscript());
    case colPostProcessedTranscript:
        return textValue(item.postProcessedTranscript());
    case colPostProcessingPrompt:
        return optionalTextValue(item.postProcessingPrompt());
    case colSystemPrompt:
        return optionalTextValue(item.systemPrompt());
    case colContextSummary:
        return textValue(item.contextSummary());
    case colContextSystemPrompt:
        return optionalTextValue(item.contextSystemPrompt());
    case colContextPrompt:
        return optionalTextValue(item.contextPrompt());
    case colContextScreenshotDataURL:
        return optionalTextValue(item.contextScreenshotDataURL());
    case colContextScreenshotStatus:
        return textValue(item.contextScreenshotStatus());
    case colPostProcessingStatus:
        return textValue(item.postProcessingStatus());
    case colDebugStatus:
        return textValue(item.debugStatus());
    case colCustomVocabulary:
        return textValue(item.customVocabulary());
    case colAudioFileName:
        return optionalTextValue(item.audioFileName());
    case colContextAppName:
        return optionalTextValue(item.contextAppName());
    case colContextBundleIdentifier:
        return optionalTextValue(item.contextBundleIdentifier());
    case colContextWindowTitle:
        return optionalTextValue(item.contextWindowTitle());
    }
    return {};
}

QString errorText(const QSqlError& error)
{
    // The database's own message is preferred; the general text serves when the driver supplied
    // none.
    const QString database = error.databaseText();
    return database.isEmpty() ? error.text() : database;
}

void printLine(const QString& line)
{
    // Written as UTF-8 whatever the locale, and flushed at once, because stdout is usually
    // block-buffered when it goes to a pipe or file.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Filters a stored name before it leaves the store in a record or as the name of a deleted row.
// NULL means no audio and passes quietly; an empty or refused name is logged and also becomes
// none, while the row itself is still loaded or deleted.
std::optional<QString> safeAudioName(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    const QString name = value.toString();
    if (!PipelineHistoryStore::isSafeAudioFileName(name)) {
        qCWarning(lcApp) << "History database holds an audio file name that is not a plain file name; ignoring it";
        return std::nullopt;
    }
    return name;
}

// Qt registers connections under a process-wide name, and adding a second one with the same name
// replaces the first. The counter gives each store its own: the first gets the suffix 1, the next
// 2.
std::atomic<quint64> connectionCounter{0};

// SQLite's primary result codes for a file that is not a database or is damaged; the
// driver reports extended codes, whose low byte is the primary one.
constexpr int sqliteCorrupt = 11;
constexpr int sqliteNotADatabase = 26;

PipelineHistoryStore::OpenOutcome outcomeOf(const QSqlError& error)
{
    bool ok = false;
    // Masking reduces an extended code to its primary one: 267 is 256 + 11, so & 0xff leaves 11
    // and counts as damaged. An error without a numeric code leaves ok false and counts as
    // unavailable, which keeps the file.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (ok && (code == sqliteCorrupt || code == sqliteNotADatabase))
        return PipelineHistoryStore::OpenOutcome::damaged;
    return PipelineHistoryStore::OpenOutcome::unavailable;
}

} // namespace

// One stored row before conversion, values indexed by Column. The rowid is kept because deletion
// goes by it: it is unique, whereas the table puts no uniqueness on "id".
struct PipelineHistoryStore::Row {
    qint64 rowId = 0;
    std::array<QVariant, columnCount> values;
};

PipelineHistoryStore::PipelineHistoryStore() : PipelineHistoryStore(defaultFolder()) {}

// Never fails outwardly: m_backing records how far it got. The sequence is file, then, for a
// damaged file only, a fresh file after the old one was moved, then memory, then none.
PipelineHistoryStore::PipelineHistoryStore(const QString& folder)
    : m_folder(folder), m_path(folder + QLatin1Char('/') + databaseFileName()),
      m_connectionName(QStringLiteral("PipelineHistoryStore-") + QString::number(++connectionCounter))
{
    OpenOutcome outcome = openFile();
    if (outcome == OpenOutcome::opened) {
        m_backing = Backing::file;
        return;
    }
    printLine(QStringLiteral("[PipelineHistoryStore] Failed to load persistent store at ") + m_path +
              QStringLiteral(". Attempting recovery."));
    // Closed before anything else is tried: the files should not be moved under an open
    // connection, and the next attempt registers the same connection name again.
    closeConnection();
    // Only a file SQLite calls damaged is set aside; a lock, a full disk or a refused open
    // pass, and the runs in the file must still be there when they do.
    if (outcome == OpenOutcome::damaged) {
        moveDatabaseFilesAside();
        // The damaged file is out of the way, so this call creates an empty one. There is no
        // second recovery: another failure of either kind leads to memory.
        outcome = openFile();
        if (outcome == OpenOutcome::opened) {
            m_backing = Backing::file;
            return;
        }
        closeConnection();
    } else {
        qCWarning(lcApp) << "History database kept as it is; this run keeps its history in memory";
    }
    printLine(QStringLiteral("[PipelineHistoryStore] Failed to recover persistent store. Falling back to in-memory "
                             "history."));
    // openMemory() can fail after registering its connection, so the case of no backing closes it
    // again.
    m_backing = openMemory() ? Backing::memory : Backing::none;
    if (m_backing == Backing::none)
        closeConnection();
}

PipelineHistoryStore::~PipelineHistoryStore()
{
    closeConnection();
}

QString PipelineHistoryStore::defaultFolder()
{
    return AppPaths::applicationSupportBase() + QLatin1Char('/') + AppName::displayName();
}

bool PipelineHistoryStore::isSafeAudioFileName(const QString& name)
{
    // The double dot is refused anywhere, so "a..b.wav" fails as well as "..". A single dot inside
    // is fine: "run.wav" passes, while ".", "a/b.wav" and "-a.wav" do not.
    return !name.isEmpty() && name != QLatin1String(".") && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1String("..")) && !name.startsWith(QLatin1Char('-')) && !name.contains(QChar(0));
}

PipelineHistoryStore::OpenOutcome PipelineHistoryStore::openFile()
{
    // A failure to create the folder shows up as a failure to open the file.
    AppPaths::ensurePrivateFolder(m_folder);

    // SQLite creates its files 0644 and gives the -wal and -shm files the mode of the
    // database file, so the file is made here first with the mode it must have.
    const QByteArray nativePath = QFile::encodeName(m_path);
    // There is no O_TRUNC, so an existing database keeps its content; the mode applies only when
    // this call creates the file. An empty file is a valid new database to SQLite.
    const int fd = ::open(nativePath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcApp) << "History database file cannot be created:" << qt_error_string(errno);
        return OpenOutcome::unavailable;
    }
    ::close(fd);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_path);
    if (!db.open()) {
        qCWarning(lcApp) << "History database cannot be opened:" << errorText(db.lastError());
        return outcomeOf(db.lastError());
    }
    // A successful open() does not yet prove that the file is a database, since SQLite reads it
    // lazily. The outcome is therefore decided by the statements in prepareSchema().
    return prepareSchema(true);
}

bool PipelineHistoryStore::openMemory()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    // Such a database exists only as long as its connection, so the history is gone once
    // closeConnection() runs.
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (!db.open())
        return false;
    // Damaged and unavailable make no difference here, as there is no file to set aside.
    return prepareSchema(false) == OpenOutcome::opened;
}

// Needs an open connection under m_connectionName. The integrity check comes before table creation
// so that nothing is added to a damaged file, and the column check comes last because it also has
// to cover a table that existed already.
PipelineHistoryStore::OpenOutcome PipelineHistoryStore::prepareSchema(bool fileBacked)
{
    // The second argument stops Qt from opening the connection by itself; it is looked up as it
    // is.
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery query(db);
    // Reads the error from the shared query, so it must be called before that query runs anything
    // else.
    auto fail = [&](const char* step) {
        qCWarning(lcApp) << "History database" << step << "failed:" << errorText(query.lastError());
        return outcomeOf(query.lastError());
    };

    if (fileBacked) {
        // The first statement that reads the file; a file that is not a database fails here.
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !query.next())
            return fail("journal mode");
        if (query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            qCWarning(lcApp) << "History database runs without a write-ahead log";
        } else if (!query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
            // With the log, a commit then waits for no disk flush (the checkpoints still
            // flush): a run is written between the answer and its paste, and a flush
            // that the disk holds up would hold up the paste. A crash of the app loses
            // nothing; a power cut may lose the last runs, never the file.
            qCWarning(lcApp) << "History database keeps flushing every commit:" << errorText(query.lastError());
        }
    }
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next())
        return fail("integrity check");
    // A sound database answers with the single row "ok", otherwise with rows describing problems,
    // so looking at the first row is enough.
    if (query.value(0).toString() != QLatin1String("ok")) {
        qCWarning(lcApp) << "History database is damaged";
        return OpenOutcome::damaged;
    }
    // IF NOT EXISTS leaves an existing table untouched whatever its columns are, which is why they
    // are compared afterwards.
    if (!query.exec(createTableStatement()))
        return fail("table creation");

    // A table of the same name from some other layout cannot hold the runs.
    if (!query.exec(QStringLiteral("PRAGMA table_info(") + tableName + QLatin1Char(')')))
        return fail("table check");
    QSet<QString> present;
    // Field 1 of table_info is the column name. Extra columns in the table are tolerated; only a
    // missing one is a reason to reject it.
    while (query.next())
        present.insert(query.value(1).toString());
    for (const char* name : columnNames) {
        if (!present.contains(QLatin1String(name))) {
            // A table of another layout will never hold the runs: as useless as a damaged file.
            qCWarning(lcApp) << "History database table lacks the column" << name;
            // For a file this outcome makes the constructor set it aside. Adding a name to
            // columnNames thus sends every database created without that column down this path
            // unless the table is altered before the check.
            return OpenOutcome::damaged;
        }
    }
    return OpenOutcome::opened;
}

void PipelineHistoryStore::closeConnection()
{
    // Nothing is registered when openFile() stopped before addDatabase(), or when the constructor
    // has already closed the connection, so a repeated call does no harm.
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // The inner block destroys this handle before removeDatabase(). Qt warns about a
        // connection that is still in use, and queries on it would stop working.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void PipelineHistoryStore::moveDatabaseFilesAside() const
{
    // One set-aside copy is kept, the latest: earlier ones go first.
    const QFileInfo info(m_path);
    const QString prefix = info.fileName() + QStringLiteral(".corrupt-");
    QDir dir(info.path());
    // The pattern also matches the "-wal" and "-shm" companions of an earlier copy, since the
    // suffix follows the time stamp.
    for (const QString& old : dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(old);

    const QString aside = m_path + QStringLiteral(".corrupt-") +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    qCWarning(lcApp) << "History database is damaged; moved aside to" << aside;
    // SQLite finds the companions by name, so they move with the database and keep the pairing. A
    // file that cannot be renamed is removed: a leftover log would otherwise lie beside the new
    // database, and a leftover main file would be opened again.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(m_path + suffix) && !QFile::rename(m_path + suffix, aside + suffix))
            QFile::remove(m_path + suffix);
    }
}

// None means the read failed, an empty list means there are no rows. Callers need the difference,
// because some report a failure and others treat it as nothing to do.
std::optional<QList<PipelineHistoryStore::Row>> PipelineHistoryStore::fetchAllRows() const
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery query(db);
    // The rows are copied out in one pass, so the query need not cache them for moving backwards.
    query.setForwardOnly(true);
    // Newest first, and among equal times the row inserted last comes first: rows 1, 2 and 3 with
    // times 100, 200 and 200 come out as 3, 2, 1. trim() cuts from the end of this order.
    const QString sql = QStringLiteral("SELECT rowid, ") + allColumnsList() + QStringLiteral(" FROM ") + tableName +
                        QStringLiteral(" ORDER BY \"timestamp\" DESC, rowid DESC");
    if (!query.exec(sql)) {
        qCWarning(lcApp) << "History database read failed:" << errorText(query.lastError());
        return std::nullopt;
    }
    QList<Row> rows;
    while (query.next()) {
        Row row;
        row.rowId = query.value(0).toLongLong();
        // Field 0 is the rowid, so column c sits in field c + 1.
        for (int c = 0; c < columnCount; ++c)
            row.values[size_t(c)] = query.value(c + 1);
        rows.append(std::move(row));
    }
    // next() returns false at the end and on an error alike. Without this test a read that broke
    // off halfway would pass for the complete history.
    if (query.lastError().isValid()) {
        qCWarning(lcApp) << "History database read failed:" << errorText(query.lastError());
        return std::nullopt;
    }
    return rows;
}

// Accepts any row: each NULL or unreadable value gets a replacement, so one odd row does not keep
// the others from loading.
PipelineHistoryItem PipelineHistoryStore::makeHistoryItem(const Row& row)
{
    const auto& v = row.values;
    auto text = [&](Column c) { return v[size_t(c)].isNull() ? QString(QStringLiteral("")) : v[size_t(c)].toString(); };
    auto optionalText = [&](Column c) -> std::optional<QString> {
        if (v[size_t(c)].isNull())
            return std::nullopt;
        return v[size_t(c)].toString();
    };

    PipelineHistoryItem::Fields f;
    // NULL and unknown texts both end as dictation.
    const auto intent =
        v[colIntent].isNull() ? std::nullopt : PipelineHistoryItemIntents::fromRawValue(v[colIntent].toString());
    f.intent = intent.value_or(PipelineHistoryItemIntent::dictation);
    f.selectedText = optionalText(colSelectedText);
    f.capturedSelection = optionalText(colCapturedSelection);
    // Text that is not a UUID becomes the null id; the row is still returned.
    f.id = QUuid::fromString(v[colId].toString());

    bool timestampOk = false;
    // NULL leaves timestampOk false, so the 0 is not taken for a time in 1970. Such a row, like
    // one with non-numeric content, gets the current time, hence a new one on each load, while its
    // place in the list still follows the stored value.
    const qint64 msecs = v[colTimestamp].isNull() ? 0 : v[colTimestamp].toLongLong(&timestampOk);
    f.timestamp = timestampOk ? QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC) : QDateTime::currentDateTimeUtc();

    f.rawTranscript = text(colRawTranscript);
    f.postProcessedTranscript = text(colPostProcessedTranscript);
    f.postProcessingPrompt = optionalText(colPostProcessingPrompt);
    f.systemPrompt = optionalText(colSystemPrompt);
    f.contextSummary = text(colContextSummary);
    f.contextSystemPrompt = optionalText(colContextSystemPrompt);
    f.contextPrompt = optionalText(colContextPrompt);
    f.contextScreenshotDataURL = optionalText(colContextScreenshotDataURL);
    // Unlike the other required texts, a NULL here is replaced by a fixed status and not by an
    // empty text. A stored empty text stays empty.
    f.contextScreenshotStatus = v[colContextScreenshotStatus].isNull() ? QStringLiteral("available (image)")
                                                                       : v[colContextScreenshotStatus].toString();
    f.postProcessingStatus = text(colPostProcessingStatus);
    f.debugStatus = text(colDebugStatus);
    f.customVocabulary = text(colCustomVocabulary);
    f.audioFileName = safeAudioName(v[colAudioFileName]);
    f.contextAppName = optionalText(colContextAppName);
    f.contextBundleIdentifier = optionalText(colContextBundleIdentifier);
    f.contextWindowTitle = optionalText(colContextWindowTitle);
    return PipelineHistoryItem(std::move(f));
}

// Reports a failed read as a failure, which loadAllHistory() does not, so a caller can tell
// unknown names from no names. The names come as stored, in row order, duplicates included,
// without passing through safeAudioName().
Result<QStringList> PipelineHistoryStore::audioFileNames() const
{
    if (!isStoreLoaded())
        return QStringList();
    const auto rows = fetchAllRows();
    if (!rows)
        return Result<QStringList>::failure(QStringLiteral("the history could not be read"));
    QStringList names;
    for (const Row& row : *rows) {
        const QVariant& name = row.values[colAudioFileName];
        if (!name.isNull() && !name.toString().isEmpty())
            names.append(name.toString());
    }
    return names;
}

// Returns an empty list for an unloaded store, a failed read and an empty table alike; a failed
// read shows only in the log.
QList<PipelineHistoryItem> PipelineHistoryStore::loadAllHistory() const
{
    if (!isStoreLoaded())
        return {};
    const auto rows = fetchAllRows();
    if (!rows)
        return {};
    QList<PipelineHistoryItem> items;
    items.reserve(rows->size());
    for (const Row& row : *rows)
        items.append(makeHistoryItem(row));
    return items;
}

// Expects a loaded store, which append() has checked. It does not look for an existing row with
// the same id, so a second insert of one record makes a second row.
Status PipelineHistoryStore::insert(const PipelineHistoryItem& item)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery query(db);
    QStringList placeholders;
    for (int c = 0; c < columnCount; ++c)
        placeholders << QStringLiteral("?");
    const QString sql = QStringLiteral("INSERT INTO ") + tableName + QStringLiteral(" (") + allColumnsList() +
                        QStringLiteral(") VALUES (") + placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (!query.prepare(sql))
        return Status::failure(errorText(query.lastError()));
    // Values are bound by position, in the same order as allColumnsList() names the columns and
    // one for each of the 21 placeholders.
    for (int c = 0; c < columnCount; ++c)
        query.addBindValue(columnValue(item, c));
    if (!query.exec())
        return Status::failure(errorText(query.lastError()));
    return Status::success();
}

// Deletes all the given rows or none of them, and returns the audio names of the deleted rows. An
// empty input returns early without opening a transaction.
Result<QStringList> PipelineHistoryStore::removeRows(const QList<Row>& rows)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QStringList names;
    if (rows.isEmpty())
        return names;
    if (!db.transaction())
        return Result<QStringList>::failure(errorText(db.lastError()));
    {
        // The query lives in an inner block so that its statement is finalised before the commit
        // that follows.
        QSqlQuery query(db);
        if (!query.prepare(QStringLiteral("DELETE FROM ") + tableName + QStringLiteral(" WHERE rowid = ?"))) {
            // The text is taken before rollback(), so the message describes the step that failed
            // and not the rollback.
            const QString error = errorText(query.lastError());
            db.rollback();
            return Result<QStringList>::failure(error);
        }
        for (const Row& row : rows) {
            // The statement is prepared once and run once per row; binding starts again at the
            // first placeholder after each exec().
            query.addBindValue(row.rowId);
            if (!query.exec()) {
                const QString error = errorText(query.lastError());
                // Releases the statement first, because SQLite can refuse to end a transaction
                // while one is still active.
                query.finish();
                db.rollback();
                return Result<QStringList>::failure(error);
            }
            // Collected now but returned only after the commit, so no name is reported for a row
            // that a rollback has kept.
            if (const auto name = safeAudioName(row.values[colAudioFileName]))
                names << *name;
        }
    }
    if (!db.commit()) {
        const QString error = errorText(db.lastError());
        db.rollback();
        return Result<QStringList>::failure(error);
    }
    return names;
}

// Stores first and trims afterwards, as two separate steps: with 20 rows and maxCount 20 the table
// briefly holds 21, then the oldest goes. A failure can come from either step, so after one from
// trim() the new row is already stored. The row removed is the oldest by timestamp, which need not
// be the one stored first.
Result<QStringList> PipelineHistoryStore::append(const PipelineHistoryItem& item, int maxCount)
{
    if (!isStoreLoaded())
        return QStringList();
    if (const Status stored = insert(item); !stored)
        return Result<QStringList>::failure(stored.error());
    return trim(maxCount);
}

// Keeps the newest count rows and returns the audio names of the others. Zero or less clears the
// table.
Result<QStringList> PipelineHistoryStore::trim(int count)
{
    if (!isStoreLoaded())
        return QStringList();
    if (count <= 0)
        return clearAll();
    const auto rows = fetchAllRows();
    // A failed read removes nothing and is returned as an empty success; fetchAllRows() has logged
    // it.
    if (!rows || count >= rows->size())
        return QStringList();
    // The rows are newest first, so the tail is the oldest: with 23 rows and a count of 20,
    // positions 20 to 22 are removed.
    return removeRows(rows->mid(count));
}

// Deletes the rows it has just read and not the whole table in one statement, because the audio
// names to return come from those rows.
Result<QStringList> PipelineHistoryStore::clearAll()
{
    if (!isStoreLoaded())
        return QStringList();
    const auto rows = fetchAllRows();
    if (!rows)
        return QStringList();
    return removeRows(*rows);
}

// Finds the row by id and overwrites the attributes in updatedColumns. An unknown id, like an
// unloaded store, counts as success and changes nothing.
Status PipelineHistoryStore::update(const PipelineHistoryItem& item)
{
    if (!isStoreLoaded())
        return Status::success();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery find(db);
    find.prepare(QStringLiteral("SELECT rowid FROM ") + tableName +
                 QStringLiteral(" WHERE upper(\"id\") = ? ORDER BY rowid LIMIT 1"));
    // The stored id is upper-cased in the query and uuidText() gives upper case, so the letter
    // case in the table does not matter. With duplicate ids the lowest rowid is taken.
    find.addBindValue(uuidText(item.id()));
    if (!find.exec())
        return Status::failure(errorText(find.lastError()));
    // No row can mean a read error or no match; only the error is a failure.
    if (!find.next())
        return find.lastError().isValid() ? Status::failure(errorText(find.lastError())) : Status::success();
    const qint64 rowId = find.value(0).toLongLong();
    // Ends the read before the same connection writes to the table.
    find.finish();

    QStringList assignments;
    // The same array drives the assignments here and the bindings below, so the 13 placeholders
    // and values stay in step; the rowid is bound last, for the WHERE clause. The other eight
    // columns, among them the timestamp and the audio file name, are left alone.
    for (Column c : updatedColumns)
        assignments << quoted(columnNames[c]) + QStringLiteral(" = ?");
    QSqlQuery change(db);
    if (!change.prepare(QStringLiteral("UPDATE ") + tableName + QStringLiteral(" SET ") +
                        assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE rowid = ?")))
        return Status::failure(errorText(change.lastError()));
    for (Column c : updatedColumns)
        change.addBindValue(columnValue(item, c));
    change.addBindValue(rowId);
    if (!change.exec())
        return Status::failure(errorText(change.lastError()));
    return Status::success();
}

// Removes at most one row and returns its audio file name. An empty success has several causes:
// unloaded store, unknown id, or a deleted row without a usable name. It therefore does not prove
// that a row was deleted.
Result<std::optional<QString>> PipelineHistoryStore::deleteItem(const QUuid& id)
{
    using R = Result<std::optional<QString>>;
    if (!isStoreLoaded())
        return R(std::nullopt);
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery find(db);
    find.prepare(QStringLiteral("SELECT rowid, \"audioFileName\" FROM ") + tableName +
                 QStringLiteral(" WHERE upper(\"id\") = ? ORDER BY rowid LIMIT 1"));
    find.addBindValue(uuidText(id));
    if (!find.exec())
        return R::failure(errorText(find.lastError()));
    if (!find.next())
        return find.lastError().isValid() ? R::failure(errorText(find.lastError())) : R(std::nullopt);
    const qint64 rowId = find.value(0).toLongLong();
    // Read before the DELETE, since the name cannot be fetched once the row is gone.
    const QVariant storedName = find.value(1);
    find.finish();

    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM ") + tableName + QStringLiteral(" WHERE rowid = ?"));
    // Deleting by rowid touches just the row found above, even when others carry the same id.
    remove.addBindValue(rowId);
    if (!remove.exec())
        return R::failure(errorText(remove.lastError()));
    return R(safeAudioName(storedName));
}
