#pragma once

#include "platform/Clipboard.h"
#include "platform/wayland/WaylandDataControlPipes.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <list>
#include <memory>
#include <optional>

class WaylandDisplay;
struct wl_proxy;

// The seat's clipboard and primary selection through the compositor's data-control
// protocol (ext_data_control_v1 where offered, else wlroots' zwlr_data_control_manager_v1),
// on a connection of our own, as a program in the background may reach them: the offers
// of other programs as they come (their MIME names checked before they are kept), the
// requests that ask an offer for its bytes through pipes, and sources of our own whose
// bytes are served from the event loop without blocking it.
//
// Every selection event is a change; the one that answers a write of ours is told apart,
// so that a write counts once. For the .cpp files of platform/wayland only; main thread
// (or, without watching from the event loop, the one thread that made it).
class WaylandDataControl final : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    enum class Selection { clipboard, primary };

    // The most MIME names of one offer that are kept; an owner listing more is cut short.
    static constexpr int maxOfferedTypes = 64;
    // The longest name kept.
    static constexpr int maxTypeLength = 255;
    // A reader of what we serve that takes nothing for this long is cut off.
    static constexpr int sendStallMs = 10000;

    // `socket` empty: $WAYLAND_DISPLAY. None without a compositor, without data-control or
    // a seat, or when the compositor did not answer by the deadline. `watch`: events are
    // dispatched from the calling thread's event loop (else only inside sync()).
    static std::unique_ptr<WaylandDataControl> connect(const QByteArray& socket, Clock::time_point deadline,
                                                       bool watch = true);
    ~WaylandDataControl() override;

    // The interface bound, e.g. "ext_data_control_manager_v1".
    QByteArray protocolName() const;
    // Whether the compositor serves the primary selection through it: it told the device
    // of the primary selection when the device was made.
    bool hasPrimary() const { return m_primarySeen; }
    // False once the compositor has gone or the seat's device has ended.
    bool ok() const;

    // Dispatches what the compositor sent until it has answered everything asked before.
    bool sync(Clock::time_point deadline);

    // The current offer of another program, or of our own source as the compositor echoes
    // it; 0 and no types when the selection is empty. The serial grows with every change.
    quint64 offerSerial(Selection selection) const { return side(selection).serial; }
    bool hasOffer(Selection selection) const { return side(selection).offer != nullptr; }
    QStringList offeredTypes(Selection selection) const { return side(selection).types; }
    // Asks the current offer for each type; the read ends of the pipes, in the same order
    // (-1 for a type whose pipe could not be made). Flushed within the deadline.
    using Asked = WaylandDataControlPipes::Asked;
    QList<Asked> receive(Selection selection, const QStringList& types, Clock::time_point deadline);

    // Whether a source of ours holds the selection, and what it holds.
    bool owns(Selection selection) const { return side(selection).source != nullptr; }
    Clipboard::Item ownItem(Selection selection) const;
    // Replaces the selection with a source of ours serving exactly these formats; an empty
    // item empties the selection. False when nothing could be written.
    bool write(Selection selection, const Clipboard::Item& item, Clock::time_point deadline);

Q_SIGNALS:
    // Another program changed the selection (not a write of ours being echoed).
    void othersChanged(WaylandDataControl::Selection selection);
    void lost();

private:
    friend class WaylandDataControlTestAccess;
    struct Protocol;
    struct Source;
    struct Sync;
    struct Side {
        wl_proxy* offer = nullptr;
        QStringList types;
        quint64 serial = 0;
        Source* source = nullptr;
        // Writes of ours whose selection event has not come back yet.
        int unechoed = 0;
        quint64 writes = 0;
    };

    explicit WaylandDataControl(std::unique_ptr<WaylandDisplay> display);
    Side& side(Selection selection) { return selection == Selection::primary ? m_primary : m_clipboard; }
    const Side& side(Selection selection) const { return selection == Selection::primary ? m_primary : m_clipboard; }
    void selectionEvent(Selection selection, wl_proxy* offer);
    void offerType(wl_proxy* offer, const char* type);
    void sourceSend(Source* source, const char* type, int fd);
    void sourceCancelled(Source* source);
    void syncDone(Sync* sync);
    void destroySource(Source* source);
    void noteLost();

    static void onDataOffer(void* data, wl_proxy* device, wl_proxy* offer);
    static void onSelection(void* data, wl_proxy* device, wl_proxy* offer);
    static void onFinished(void* data, wl_proxy* device);
    static void onPrimarySelection(void* data, wl_proxy* device, wl_proxy* offer);
    static void onOffer(void* data, wl_proxy* offer, const char* type);
    static void onSend(void* data, wl_proxy* source, const char* type, int32_t fd);
    static void onCancelled(void* data, wl_proxy* source);

    std::unique_ptr<WaylandDisplay> m_display;
    const Protocol* m_protocol = nullptr;
    wl_proxy* m_seat = nullptr;
    wl_proxy* m_manager = nullptr;
    wl_proxy* m_device = nullptr;
    bool m_finished = false;
    bool m_lostNoted = false;
    bool m_primarySeen = false;
    Side m_clipboard;
    Side m_primary;
    // Offers introduced and not yet made a selection, with the names they listed.
    QHash<wl_proxy*, QStringList> m_newOffers;
    QHash<wl_proxy*, bool> m_offerCutShort;
    std::list<std::unique_ptr<Source>> m_sources;
    std::list<std::unique_ptr<Sync>> m_syncs;
};

// The text of the seat's primary selection (what is selected in the focused program),
// read on a short-lived connection of its own within the deadline; none when there is no
// data-control with a primary selection, nothing is selected, the owner offers no text or
// does not give it in time. Any thread, any number at once. `socket` empty: $WAYLAND_DISPLAY.
std::optional<QString> readWaylandPrimaryText(const QByteArray& socket, std::chrono::steady_clock::time_point deadline);
