#include "app/TerminationSignals.h"

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int handled[] = {SIGTERM, SIGINT, SIGHUP};
int writeEnd = -1;

// Async-signal-safe: one write, errno kept for the code it interrupted. A
// full socket (signals faster than the event loop reads them) drops the
// byte, which loses nothing: one is enough to end.
void onSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

struct TerminationSignals::Private {
    int fds[2] = {-1, -1};
    struct sigaction previous[std::size(handled)] = {};
    QSocketNotifier *notifier = nullptr;
};

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    Q_ASSERT(writeEnd < 0);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, d->fds) != 0)
        return;
    writeEnd = d->fds[0];
    d->notifier = new QSocketNotifier(d->fds[1], QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(d->fds[1], &byte, 1) == 1)
            Q_EMIT received(byte);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on, so that no code of the program or of
    // Qt sees a signal it did not expect.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(handled); ++i) {
        ::sigaction(handled[i], &action, &d->previous[i]);
        // A signal ignored from the start stays ignored: a shell starts
        // background jobs so that Ctrl+C does not reach them, nohup so that
        // the loss of the terminal does not.
        if (d->previous[i].sa_handler == SIG_IGN)
            ::sigaction(handled[i], &d->previous[i], nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (d->fds[0] < 0)
        return;
    for (size_t i = 0; i < std::size(handled); ++i)
        ::sigaction(handled[i], &d->previous[i], nullptr);
    writeEnd = -1;
    delete d->notifier;
    ::close(d->fds[0]);
    ::close(d->fds[1]);
}

#else

struct TerminationSignals::Private { };

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
}

TerminationSignals::~TerminationSignals() = default;

#endif
