// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/Dienstmeldung.h"

#include <QtGlobal>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Passes the recorder's state on to the service manager. The constructor settles everything from
// the environment once: the socket, its address and the watchdog's period. The message methods
// only compose KEY=value text and leave the sending to senden(), which returns false at once while
// m_fd is -1.
Dienstmeldung::Dienstmeldung()
{
    QByteArray pfad = qgetenv("NOTIFY_SOCKET");
    sockaddr_un probe {};
    // On Linux sun_path holds 108 bytes, so 107 is the longest name taken. That leaves room for a
    // path's closing NUL and keeps the memcpy in senden() within bounds.
    if (pfad.isEmpty() || size_t(pfad.size()) >= sizeof probe.sun_path)
        return;
    if (pfad.startsWith('@'))
        pfad[0] = '\0';
    else if (!pfad.startsWith('/'))
        return; // neither a path nor an abstract name
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    m_adresse = pfad;

    bool ok = false;
    const qulonglong usec = qgetenv("WATCHDOG_USEC").toULongLong(&ok);
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    if (ok && usec > 0 && (pid.isEmpty() || pid.toLongLong() == qlonglong(::getpid())))
        m_wachhund = std::chrono::microseconds(usec);
}

Dienstmeldung::~Dienstmeldung()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Dienstmeldung::senden(const QByteArray& nachricht)
{
    if (m_fd < 0)
        return false;
    sockaddr_un an {};
    an.sun_family = AF_UNIX;
    std::memcpy(an.sun_path, m_adresse.constData(), size_t(m_adresse.size()));
    // The length tells the kernel where an abstract name ends: "@abc" counts 4 bytes, while
    // "/run/x" counts 6 plus its NUL, which the zeroed struct supplies.
    const auto laenge = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(m_adresse.size())
                                  + (m_adresse.startsWith('\0') ? 0 : 1));
    for (;;) {
        const ssize_t n = ::sendto(m_fd, nachricht.constData(), size_t(nachricht.size()), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&an), laenge);
        if (n >= 0)
            return true;
        // A signal may interrupt the call before anything is sent, so only EINTR tries again.
        if (errno != EINTR)
            return false; // the manager gone: nothing to tell
    }
}

namespace {
// One line: a status with a line break would end the message's key.
QByteArray zeile(const QString& text)
{
    QByteArray z = text.toUtf8();
    z.replace('\n', ' ');
    return z;
}
} // namespace

void Dienstmeldung::bereit(const QString& status)
{
    senden("READY=1\nSTATUS=" + zeile(status));
}

void Dienstmeldung::status(const QString& text)
{
    senden("STATUS=" + zeile(text));
}

void Dienstmeldung::endet()
{
    senden("STOPPING=1");
}

void Dienstmeldung::lebt()
{
    senden("WATCHDOG=1");
}
