#pragma once

#include "platform/Clipboard.h"
#include "platform/wayland/WaylandDataControl.h"
#include "platform/x11/X11Clipboard.h"

#include <memory>

// The clipboard (or the primary selection) of a Wayland session through the compositor's
// data-control protocol, under the same rules as the X11 selections: another program's
// contents are read with every format it offers (one PNG standing for its other image
// formats, Qt's in-process image left out), each through a pipe, all at once, within one
// deadline for the whole read and at most X11SelectionReader::maxReadBytes across them; a
// format late or past the limit is left out and named in lastReadGaps(). prepareSnapshot()
// starts that read ahead on a thread of its own with the longer bound; a newer copy stops
// it and reads the new contents instead. What we write is served by our own source,
// exactly the formats and bytes given, until another program takes the selection.
// The change count grows with every change, ours included, and a write of ours counts
// once. Once the compositor's connection is gone, no change is reported and a read gives
// nothing, at once. Main thread only.
class WaylandDataControlClipboard final : public Clipboard {
    Q_OBJECT
public:
    using Selection = WaylandDataControl::Selection;

    struct Limits {
        int snapshotDeadlineMs = X11Clipboard::snapshotDeadlineMs;
        int preparedDeadlineMs = X11Clipboard::preparedDeadlineMs;
        int deliveryWaitMs = X11Clipboard::deliveryWaitMs;
        int ownerCheckMs = X11Clipboard::ownerCheckMs;
        // XWayland's bridge taking the X11 selection after a write; slower on a busy machine.
        int bridgeMs = 150;
        // How long an owner may send nothing before its read made ahead no longer counts
        // as under way. Longer than on X11, where the owner's process shows whether it is
        // still converting: here nothing tells a slow converter from a hung one.
        int stallMs = 2000;
        int preparedLifetimeMs = X11Clipboard::preparedLifetimeMs;
    };

    // `control` outlives this.
    WaylandDataControlClipboard(WaylandDataControl& control, Selection selection, Limits limits,
                                QObject* parent = nullptr);
    WaylandDataControlClipboard(WaylandDataControl& control, Selection selection, QObject* parent = nullptr)
        : WaylandDataControlClipboard(control, selection, Limits{}, parent)
    {
    }
    ~WaylandDataControlClipboard() override;

    QList<Item> items() override;
    void writeItems(const QList<Item>& items) override;
    void writeText(const QString& text) override;
    qint64 changeCount() const override { return m_changeCount; }
    ReadGaps lastReadGaps() const override { return m_gaps; }
    void prepareSnapshot() override;
    bool preparedReadUnderWay() const override;

    // The plain-text formats a text is offered in, as Wayland programs ask for it.
    static QStringList textTypes();

private:
    struct Prepared;
    void supersede();
    void cancelPrepared();
    QStringList wantedTypes() const;
    const char* name() const;

    WaylandDataControl& m_control;
    Selection m_selection;
    Limits m_limits;
    qint64 m_changeCount = 0;
    ReadGaps m_gaps;
    std::shared_ptr<Prepared> m_prepared;
};
