/*
 * Runs an X session manager inside the test process, on libSM and libICE, driven by the Qt event
 * loop. start() opens the listening sockets and returns their address; a readable listening socket
 * leads to accept(), and data on an accepted connection to process(), which lets libICE call the
 * static callbacks. Those answer the client and note its registration, restart hint and finished
 * save in the object. Since replies arrive only through socket notifiers, the event loop must run
 * between a request and a check of its result.
 */
#include "e2e/FakeSessionManager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cstdlib>
#include <cstring>

struct FakeSessionManager::Callbacks {
    static Status registerClient(SmsConn conn, SmPointer data, char* previousId)
    {
        // The pointer is the `this` given to SmsInitialize, passed on by newClient to each
        // callback.
        auto* self = static_cast<FakeSessionManager*>(data);
        // libSM hands over ownership of the previous id. It is not compared with anything: a
        // returning client gets a fresh id as well.
        std::free(previousId);
        char* id = SmsGenerateClientID(conn);
        const Status ok = SmsRegisterClientReply(conn, id);
        std::free(id);
        self->m_registered = ok != 0;
        return ok;
    }
    static void interactRequest(SmsConn conn, SmPointer, int) { SmsInteract(conn); }
    static void interactDone(SmsConn, SmPointer, Bool) {}
    // Ignored, so a save begins only through askToSaveForLogout().
    static void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
    static void saveYourselfPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }
    static void saveYourselfDone(SmsConn, SmPointer data, Bool)
    {
        static_cast<FakeSessionManager*>(data)->m_saveDone = true;
    }
    static void closeConnection(SmsConn conn, SmPointer data, int count, char** reasons)
    {
        SmFreeReasons(count, reasons);
        auto* self = static_cast<FakeSessionManager*>(data);
        // A newer client may have replaced this one in m_client, and that one must stay. The
        // pointer is cleared before SmsCleanUp frees the connection.
        if (self->m_client == conn)
            self->m_client = nullptr;
        SmsCleanUp(conn);
    }
    static void setProperties(SmsConn, SmPointer data, int count, SmProp** properties)
    {
        auto* self = static_cast<FakeSessionManager*>(data);
        for (int i = 0; i < count; ++i) {
            SmProp* p = properties[i];
            // The hint is a single byte, so an empty value list or a zero length is skipped before
            // reading it. A client that sends SmRestartNever, which is 3, leaves 3 in
            // m_restartHint.
            if (std::strcmp(p->name, SmRestartStyleHint) == 0 && p->num_vals > 0 && p->vals[0].length > 0)
                self->m_restartHint = int(static_cast<unsigned char*>(p->vals[0].value)[0]);
            SmFreeProperty(p);
        }
        std::free(properties);
    }
    static void deleteProperties(SmsConn, SmPointer, int count, char** names)
    {
        for (int i = 0; i < count; ++i)
            std::free(names[i]);
        std::free(names);
    }
    // Properties are not stored, yet the client waits for a reply, so it gets an empty list.
    static void getProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

    static Status newClient(SmsConn conn, SmPointer data, unsigned long* mask, SmsCallbacks* callbacks, char**)
    {
        auto* self = static_cast<FakeSessionManager*>(data);
        // The latest client to connect is the one asked to save, even before it has registered.
        self->m_client = conn;
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
                SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
                SmsGetPropertiesProcMask;
        callbacks->register_client = {registerClient, data};
        callbacks->interact_request = {interactRequest, data};
        callbacks->interact_done = {interactDone, data};
        callbacks->save_yourself_request = {saveYourselfRequest, data};
        callbacks->save_yourself_phase2_request = {saveYourselfPhase2Request, data};
        callbacks->save_yourself_done = {saveYourselfDone, data};
        callbacks->close_connection = {closeConnection, data};
        callbacks->set_properties = {setProperties, data};
        callbacks->delete_properties = {deleteProperties, data};
        callbacks->get_properties = {getProperties, data};
        return 1;
    }

    // The test's own clients only: no ICE authority file to agree on.
    static Bool anyHost(char*) { return True; }
};

FakeSessionManager::FakeSessionManager() = default;

FakeSessionManager::~FakeSessionManager()
{
    // The notifiers go first, because freeing the listen objects closes the descriptors they
    // watch.
    m_connectionNotifiers.clear();
    m_listenNotifiers.clear();
    if (m_listenObjects)
        IceFreeListenObjs(m_listenCount, static_cast<IceListenObj*>(m_listenObjects));
}

// Returns the comma-separated network ids, the form SESSION_MANAGER takes, or an empty array when
// setup or listening fails.
QByteArray FakeSessionManager::start()
{
    char error[256] = {};
    if (!SmsInitialize("zk-test-session-manager", "1.0", Callbacks::newClient, this, Callbacks::anyHost, sizeof error,
                       error))
        return {};
    IceListenObj* objects = nullptr;
    if (!IceListenForConnections(&m_listenCount, &objects, sizeof error, error))
        return {};
    m_listenObjects = objects;
    for (int i = 0; i < m_listenCount; ++i) {
        IceSetHostBasedAuthProc(objects[i], Callbacks::anyHost);
        auto notifier =
            std::make_unique<QSocketNotifier>(IceGetListenConnectionNumber(objects[i]), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, i] { accept(i); });
        m_listenNotifiers.push_back(std::move(notifier));
    }
    char* ids = IceComposeNetworkIdList(m_listenCount, objects);
    const QByteArray address(ids);
    std::free(ids);
    return address;
}

void FakeSessionManager::accept(int listenIndex)
{
    IceAcceptStatus status = IceAcceptFailure;
    IceConn conn = IceAcceptConnection(static_cast<IceListenObj*>(m_listenObjects)[listenIndex], &status);
    if (!conn || status != IceAcceptSuccess)
        return;
    auto notifier = std::make_unique<QSocketNotifier>(IceConnectionNumber(conn), QSocketNotifier::Read);
    // The ICE handshake is not finished here; its remaining messages come through process() as
    // well.
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, conn] { process(conn); });
    m_connectionNotifiers.push_back(std::move(notifier));
}

void FakeSessionManager::process(void* iceConnection)
{
    auto* conn = static_cast<IceConn>(iceConnection);
    if (IceProcessMessages(conn, nullptr, nullptr) == IceProcessMessagesIOError) {
        // The notifier is switched off while the connection can still tell its descriptor; after
        // the close it would watch a dead one. It stays in the list, disabled, until destruction.
        for (auto& notifier : m_connectionNotifiers)
            if (notifier && notifier->socket() == IceConnectionNumber(conn))
                notifier->setEnabled(false);
        IceCloseConnection(conn);
    }
}

// Sends a shutdown save of both global and local data, with no user interaction and not in a
// hurry. Without a client it does nothing. It returns at once; m_saveDone turns true when the
// client's answer is processed.
void FakeSessionManager::askToSaveForLogout()
{
    if (m_client)
        SmsSaveYourself(static_cast<SmsConn>(m_client), SmSaveBoth, True, SmInteractStyleNone, False);
}
