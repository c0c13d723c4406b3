#pragma once

#include "platform/Clipboard.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>

// Reads another client's selection (CLIPBOARD or PRIMARY) on a connection of our own,
// within one deadline for the connection, the owner's list of formats and every format
// itself. A format that has not arrived by the deadline is left out and named in
// `late`. Blocks the caller for at most the deadline. Any thread.
//
// What is read is what can be written back faithfully: every text, rich-text, file-list
// and other format byte for byte under the owner's own name of it (UTF8_STRING, STRING,
// text/uri-list, ...; an empty value too), but of an image only its PNG when the owner offers one
// (a Qt owner converts its image once per format asked, a dozen in all, which for a large
// image takes seconds; the other image formats are served again from the PNG), and never
// Qt's private in-process image format.
//
// The owner is compared before and after the read (its window and, where it lists the
// TIMESTAMP target, the time it took the selection): a read during which another owner took
// the selection is made again while time is left, and otherwise marked `changed`.
//
// Every answer is checked for its type and format before it is used; one that is not what
// was asked for is left out. A transfer in pieces (INCR) is taken to its end, or, when the
// read ends first, abandoned by deleting its property, so that the owner is never left
// waiting in the middle of it.
namespace X11SelectionReader {

// The most one read keeps, across all its formats and pieces: a large screenshot (tens of
// MB) fits; an owner that would send without end is given up at it, the format left out
// and the others read on. Also the most one answer to TARGETS or TIMESTAMP may take.
constexpr qint64 maxReadBytes = qint64(128) * 1024 * 1024;

// What a read under way shows of its owner, for other threads to see: when the owner last
// showed life (an answer, or its process at work), whether it listed its formats, and a
// request to stop, which the read follows within a few tens of milliseconds.
class Progress {
public:
    using Clock = std::chrono::steady_clock;

    Progress() { sawLife(); }
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }
    void sawLife()
    {
        const Clock::rep now = Clock::now().time_since_epoch().count();
        m_lastLife = now;
        m_lastLook = now;
    }
    // The read looked at its owner and saw no life.
    void sawNone() { m_lastLook = Clock::now().time_since_epoch().count(); }
    // Seen without life for that long. A read that could not look (its own thread starved
    // on a busy machine) has seen nothing either way.
    bool stalled(std::chrono::milliseconds quiet) const
    {
        return Clock::duration(m_lastLook.load() - m_lastLife.load()) > quiet;
    }
    void setListed() { m_listed = true; }
    bool listed() const { return m_listed; }

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_listed{false};
    std::atomic<Clock::rep> m_lastLife{0};
    std::atomic<Clock::rep> m_lastLook{0};
};

// Who holds the selection: its window and the server time at which it took it (0 when it
// does not say).
struct Owner {
    uint32_t window = 0;
    uint32_t timestamp = 0;
    // The same acquisition, as far as both answers tell.
    bool sameAs(const Owner& other) const
    {
        return window == other.window && (timestamp == 0 || other.timestamp == 0 || timestamp == other.timestamp);
    }
};

struct Result {
    Clipboard::Item item; // the formats that arrived, in the owner's order and names; empty: none
    QStringList late;     // formats the owner listed but did not deliver in time
    QStringList tooLarge; // formats given up at the size limit
    bool listed = false;  // the owner answered with its list of formats
    bool owned = false;   // the selection had an owner
    bool changed = false; // the owner changed during the last read
    Owner owner;          // the owner the contents came from
};

// `display` empty: $DISPLAY. `selection` is "CLIPBOARD" or "PRIMARY". With `progress`,
// the read reports on it and ends early when it is cancelled.
Result read(const QByteArray& display, const QByteArray& selection, int deadlineMs, Progress* progress = nullptr);

// The current owner, asked within the deadline; none (window 0) when there is none or
// the server did not answer. Its TIMESTAMP is asked only with `askTimestamp` (for an owner
// known to list it); one the owner does not give in time stays 0.
Owner currentOwner(const QByteArray& display, const QByteArray& selection, int deadlineMs, bool askTimestamp);

// Whether a read made ahead still holds by a later read of the selection: neither saw a
// copy during it, and the later one found the owner the earlier came from (the window,
// and its TIMESTAMP when the earlier had one).
bool readAheadHolds(const Result& ahead, const Result& later);

// Whether an owner's format is one to read, given every format it offers.
bool worthReading(const QString& format, const QStringList& offered);

} // namespace X11SelectionReader
