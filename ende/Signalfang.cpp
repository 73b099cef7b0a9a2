// SPDX-License-Identifier: GPL-3.0-or-later
#include "ende/Signalfang.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
// [0] written by the handler, [1] read in the event loop; -1 while no
// catcher is active.
int s_paar[2] = {-1, -1};

extern "C" void signalNachPaar(int signalNummer)
{
    // The handler can interrupt code that is about to read errno, and write may change it.
    const int gesichert = errno;
    const unsigned char nummer = static_cast<unsigned char>(signalNummer);
    // Non-blocking: a full pair drops the byte, never the process.
    [[maybe_unused]] const ssize_t n = ::write(s_paar[0], &nummer, 1);
    errno = gesichert;
}
} // namespace

struct Signalfang::Alt {
    std::vector<std::pair<int, struct sigaction>> handler;
};

QList<int> Signalfang::endSignale()
{
    return {SIGTERM, SIGINT, SIGHUP};
}

Signalfang::Signalfang(QObject* parent)
    : QObject(parent)
{
}

Signalfang::~Signalfang()
{
    loslassen();
}

bool Signalfang::fangen(const QList<int>& signale)
{
    if (m_notifier || s_paar[0] >= 0)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, s_paar) != 0) {
        // The value -1 marks the pair as unused, which is what the entry test of fangen looks at.
        s_paar[0] = s_paar[1] = -1;
        return false;
    }
    m_alt = std::make_unique<Alt>();
    for (int signalNummer : signale) {
        struct sigaction neu = {};
        neu.sa_handler = signalNachPaar;
        sigemptyset(&neu.sa_mask);
        // System calls that support it resume after the handler instead of failing with EINTR.
        neu.sa_flags = SA_RESTART;
        struct sigaction alt = {};
        // Just the handlers really replaced are remembered, so loslassen leaves other signals
        // alone.
        if (::sigaction(signalNummer, &neu, &alt) == 0)
            m_alt->handler.emplace_back(signalNummer, alt);
    }
    m_notifier = new QSocketNotifier(s_paar[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Signalfang::lesen);
    return true;
}

void Signalfang::lesen()
{
    std::vector<int> gekommen;
    unsigned char puffer[64];
    ssize_t n;
    // The pair is emptied before anything is emitted, since a receiver that destroys this object
    // also closes the pair.
    while ((n = ::read(s_paar[1], puffer, sizeof puffer)) > 0)
        gekommen.insert(gekommen.end(), puffer, puffer + n);
    // A receiver may end this catcher.
    const QPointer<Signalfang> self(this);
    for (int signalNummer : gekommen) {
        if (!self)
            return;
        Q_EMIT empfangen(signalNummer);
    }
}

void Signalfang::loslassen()
{
    if (!m_notifier)
        return;
    // The old handlers return first; otherwise a signal could write to a closed descriptor.
    for (const auto& [signalNummer, alt] : m_alt->handler)
        ::sigaction(signalNummer, &alt, nullptr);
    m_alt.reset();
    delete m_notifier;
    m_notifier = nullptr;
    ::close(s_paar[0]);
    ::close(s_paar[1]);
    s_paar[0] = s_paar[1] = -1;
}
