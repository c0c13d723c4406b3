#include "TerminalTarget.h"

#include "support/ChildProcesses.h"

#include <QFile>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <utility>

namespace {

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TerminalTarget::TerminalTarget(QString program, QStringList options)
    : m_program(std::move(program)), m_options(std::move(options))
{
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    ChildProcesses::endWithThisProcess(m_process);
}

TerminalTarget::~TerminalTarget()
{
    if (m_topLevel) {
        // Take our active window away with the terminal.
        if (Display* dpy = XOpenDisplay(nullptr)) {
            XDeleteProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False));
            XSync(dpy, False);
            XCloseDisplay(dpy);
        }
    }
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool TerminalTarget::start()
{
    if (!m_dir.isValid())
        return false;
    const QString id = m_dir.filePath(QStringLiteral("window"));
    const QString out = m_dir.filePath(QStringLiteral("received"));
    // Raw mode first, then the window id, so that once the id is there every byte typed
    // reaches cat unchanged and at once.
    const QString script = QStringLiteral("stty raw -echo && echo \"$WINDOWID\" > '%1.tmp' && mv '%1.tmp' '%1' && "
                                          "exec cat > '%2'")
                               .arg(id, out);
    m_process.start(m_program,
                    m_options + QStringList{QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), script});
    if (!m_process.waitForStarted(5000))
        return false;
    if (!QTest::qWaitFor([&] { return QFile::exists(out); }, 10000))
        return false;
    m_window = fileContents(id).trimmed().toULong();
    // The window may not be viewable yet, which the focus request needs.
    return m_window != 0 && QTest::qWaitFor([&] { return focus(); }, 5000);
}

bool TerminalTarget::focus()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    // A window that is not viewable yet refuses the focus with an error; that is a retry,
    // not a reason for Xlib to end the test.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window root = DefaultRootWindow(dpy);
    // The top-level window is the root's child that holds the terminal's window.
    Window window = m_window;
    for (int depth = 0; depth < 32; ++depth) {
        Window parentRoot = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, window, &parentRoot, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        window = parent;
    }
    m_topLevel = window;
    XSetInputFocus(dpy, Window(m_window), RevertToParent, CurrentTime);
    const Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    Window top = m_topLevel;
    XChangeProperty(dpy, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&top), 1);
    XSync(dpy, False);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focused, &revert);
    XCloseDisplay(dpy);
    XSetErrorHandler(previous);
    return focused == Window(m_window);
}

QByteArray TerminalTarget::waitForInput(const QByteArray& expected, int timeoutMs)
{
    const QString out = m_dir.filePath(QStringLiteral("received"));
    if (QTest::qWaitFor([&] { return fileContents(out) == expected; }, timeoutMs))
        QTest::qWait(200);
    return fileContents(out);
}
