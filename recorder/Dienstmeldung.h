// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the recorder tells the service manager: ready, its state in a few
// words, stopping, and the watchdog's sign of life. systemd's notify
// protocol, a small layer of our own: one datagram per message on the
// unix socket that $NOTIFY_SOCKET names (a path, or "@name" for the
// abstract namespace), lines of KEY=value. Without $NOTIFY_SOCKET (started
// by hand, Type=exec) every call does nothing. The watchdog's period comes
// from $WATCHDOG_USEC (for this process only when $WATCHDOG_PID, if set,
// is its own).

#include <QByteArray>
#include <QString>
#include <chrono>

class Dienstmeldung {
public:
    Dienstmeldung();
    ~Dienstmeldung();
    Dienstmeldung(const Dienstmeldung&) = delete;
    Dienstmeldung& operator=(const Dienstmeldung&) = delete;

    bool aktiv() const { return m_fd >= 0; }
    // The watchdog's period; zero without one.
    std::chrono::microseconds wachhund() const { return m_wachhund; }

    void bereit(const QString& status);
    void status(const QString& text);
    void endet();
    void lebt();

private:
    bool senden(const QByteArray& nachricht);

    int m_fd = -1;
    QByteArray m_adresse; // sockaddr_un's path, a leading NUL for the abstract namespace
    std::chrono::microseconds m_wachhund{0};
};
