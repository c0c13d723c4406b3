#pragma once

#include "processing/DictationSurface.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The style-learning log: one record per dictation whose clean-up succeeded (when the
// user turned style learning on), the newest 200 kept, in "style-learning.json" in the
// "ZerbKorvel" data folder. Only collected and counted; nothing reads the texts back.
//
// One process-wide instance. Records are written one after another on a serial worker
// thread of the service's own, so quick successive dictations never interleave; every
// write replaces the file atomically with a 0600 file, so a reader sees the old or the
// new list, never a mix. File and coding failures are swallowed.
class StyleLearningService {
public:
    struct DictationSignal {
        QDateTime timestamp;
        QString surface; // a DictationSurface raw value
        QString raw;
        QString cleaned;

        bool operator==(const DictationSignal&) const = default;
    };

    static constexpr int maxSignals = 200;

    static StyleLearningService& shared();
    ~StyleLearningService();
    StyleLearningService(const StyleLearningService&) = delete;
    StyleLearningService& operator=(const StyleLearningService&) = delete;

    // Any thread; returns at once, the record is written later on the worker.
    void recordDictation(const QString& raw, const QString& cleaned, DictationSurface surface);
    // The number of records in the file now (0 without a readable file); reads on the
    // calling thread, possibly one write behind.
    int signalCount() const;
    // Any thread; returns at once; later the file holds an empty list.
    void clearAll();

    // The file's JSON form: an array of {"timestamp", "surface", "raw", "cleaned"},
    // oldest first, the time as seconds since 2001-01-01 00:00:00 UTC. Decoding needs all
    // four keys in every element; anything else reads as no list.
    static QByteArray encodeSignals(const QList<DictationSignal>& list);
    static std::optional<QList<DictationSignal>> decodeSignals(const QByteArray& json);

private:
    StyleLearningService();
    friend class StyleLearningServiceTestAccess;

    // $XDG_DATA_HOME/ZerbKorvel/style-learning.json, the folder created (0700) on every
    // use; none when there is no data folder.
    static std::optional<QString> storageURL();
    static QList<DictationSignal> loadSignals();
    static void saveSignals(const QList<DictationSignal>& list);

    void enqueue(std::function<void()> work);
    // Returns once every piece of work queued before the call has run.
    void waitUntilIdle();
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};
