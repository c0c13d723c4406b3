/*
 * Reports when a selection gets a new owner, using XFixes events on a connection of its own. The
 * constructor subscribes and confirms it with the server, so the object must be built before the
 * change it is to observe; waitForNewOwner() then blocks for the event. If any setup step fails,
 * ok() stays false and waiting returns false at once.
 */
#include "platform/x11/X11SelectionOwnerWatch.h"

#include "platform/x11/XcbConnection.h"

#include <xcb/xfixes.h>

X11SelectionOwnerWatch::X11SelectionOwnerWatch(const QByteArray& selection, Clock::time_point deadline)
    : m_connection(std::make_unique<XcbConnection>(QByteArray(), deadline))
{
    XcbConnection& c = *m_connection;
    if (!c.ok())
        return;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c.get(), &xcb_xfixes_id);
    if (!extension || !extension->present)
        return;
    // XFixes requires a client to negotiate the version before its other requests.
    const auto version = c.wait<xcb_xfixes_query_version_reply_t>(
        xcb_xfixes_query_version(c.get(), XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION).sequence, deadline);
    const QList<xcb_atom_t> atoms = c.atoms({selection}, deadline);
    if (!version || atoms.isEmpty() || atoms.first() == XCB_ATOM_NONE)
        return;
    m_firstEvent = extension->first_event;
    xcb_xfixes_select_selection_input(c.get(), c.root(), atoms.first(),
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    // A round trip, so that the server has the watch before the caller changes anything.
    m_ok = bool(c.wait<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c.get()).sequence, deadline));
}

X11SelectionOwnerWatch::~X11SelectionOwnerWatch() = default;

bool X11SelectionOwnerWatch::ok() const
{
    return m_ok;
}

bool X11SelectionOwnerWatch::waitForNewOwner(Clock::time_point deadline)
{
    if (!m_ok)
        return false;
    // The server assigns the extension's event numbers at run time, hence the base. Masking with
    // 0x7f drops the flag for sent events: with a base of 87, both 87 and 215 match.
    const unsigned notify = m_firstEvent + XCB_XFIXES_SELECTION_NOTIFY;
    return bool(m_connection->waitEvent(deadline, [notify](const xcb_generic_event_t* event) {
        return (event->response_type & 0x7f) == notify;
    }));
}
