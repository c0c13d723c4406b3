#pragma once

#include "history/PipelineHistoryItem.h"
#include "platform/Result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The run history in the SQLite database "PipelineHistory.sqlite" (write-ahead log, file
// mode 0600 in a 0700 folder). One store per process, created by the application state.
//
// Threads: every operation runs synchronously on the thread that created the store (the
// main thread); the database connection belongs to that thread.
//
// Opening never fails from the caller's view: a database that SQLite reports as not a
// database or damaged is moved aside with its "-wal" and "-shm" files (as
// "PipelineHistory.sqlite.corrupt-<UTC time>", only the latest such copy kept) and created
// afresh. Any other failure (locked, refused, disk full), or a failed fresh start, keeps the
// history in memory until the process ends and leaves the file untouched. Both events are printed to standard output
// with the prefix "[PipelineHistoryStore]". The outcome is fixed for the store's lifetime.
//
// The operations that remove runs return the audio file names of the removed runs, newest
// first; deleting those files is the caller's duty. A name read from the database is only
// handed out when it is a plain file name (see isSafeAudioFileName); a row holding any
// other name reads back without one. Failures of a write come back as the database's
// error text, after the write has been rolled back.
class PipelineHistoryStore {
public:
    enum class Backing { file, memory, none };
    // How an attempt to open the file ended: a damaged file is set aside, any other
    // failure leaves it as it is.
    enum class OpenOutcome { opened, damaged, unavailable };

    // Opens the database in the application's folder under the user's data folder
    // (AppPaths::applicationSupportBase() + "/" + AppName::displayName()).
    PipelineHistoryStore();
    // Opens "PipelineHistory.sqlite" in `folder`, creating the folder (0700) when missing.
    explicit PipelineHistoryStore(const QString& folder);
    ~PipelineHistoryStore();

    PipelineHistoryStore(const PipelineHistoryStore&) = delete;
    PipelineHistoryStore& operator=(const PipelineHistoryStore&) = delete;

    // The folder the default constructor uses.
    static QString defaultFolder();
    static QString databaseFileName() { return QStringLiteral("PipelineHistory.sqlite"); }

    // What construction ended with: the database file, the in-memory fallback, or nothing
    // (every operation then does nothing and returns an empty result).
    Backing backing() const { return m_backing; }
    bool isStoreLoaded() const { return m_backing != Backing::none; }
    // The database file's path ("<folder>/PipelineHistory.sqlite"), also when in memory.
    const QString& databasePath() const { return m_path; }

    // Every stored run, newest first (by timestamp; equal timestamps newest insertion
    // first). Empty when the database cannot be read; nothing is reported.
    QList<PipelineHistoryItem> loadAllHistory() const;

    // The audio file names every stored run holds, as stored (also names that are not
    // plain file names), newest first. A failed read is an error, never an empty list.
    Result<QStringList> audioFileNames() const;

    // Stores `item` as a new row (an id already stored gives a second row), then trims to
    // `maxCount`. Returns the audio file names the trim removed; empty, storing nothing,
    // when no store is loaded.
    Result<QStringList> append(const PipelineHistoryItem& item, int maxCount);

    // Keeps the newest `count` runs and deletes the others; a count below 1 deletes every
    // run. Returns the removed runs' audio file names. A failed read counts as no rows
    // (empty result, no error); a failed delete is rolled back and its error returned.
    Result<QStringList> trim(int count);

    // Overwrites the run stored under item.id() (the first one when several share it)
    // with the record's intent, selected and captured text, transcripts, prompts (not the
    // context prompt), statuses and context application fields. Its id, timestamp,
    // context summary and prompt, screenshot and its status, vocabulary and audio file
    // name stay as stored. No stored run with that id: nothing changes, no error.
    Status update(const PipelineHistoryItem& item);

    // Deletes one run with this id (the first when several share it) and returns its audio
    // file name; none when no run has the id or the run had no (safe) audio file name.
    Result<std::optional<QString>> deleteItem(const QUuid& id);

    // Deletes every run and returns their audio file names, newest first.
    Result<QStringList> clearAll();

    // True for a plain file name that stays inside its folder: not empty, not ".", no "/",
    // no "..", no leading "-", no NUL character.
    static bool isSafeAudioFileName(const QString& name);

private:
    struct Row;

    OpenOutcome openFile();
    bool openMemory();
    OpenOutcome prepareSchema(bool fileBacked);
    void closeConnection();
    void moveDatabaseFilesAside() const;
    std::optional<QList<Row>> fetchAllRows() const;
    Result<QStringList> removeRows(const QList<Row>& rows);
    Status insert(const PipelineHistoryItem& item);
    static PipelineHistoryItem makeHistoryItem(const Row& row);

    QString m_folder;
    QString m_path;
    QString m_connectionName;
    Backing m_backing = Backing::none;
};
