// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The calls the serial transport makes on a device's driver that a test
// must be able to answer in the driver's place: the low-latency request at
// every open, and (on Linux) the opening, reading and locking of the device.
// The default answers are the system's.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <QtGlobal>

#include <cstddef>

class Geraetezugriff {
public:
    virtual ~Geraetezugriff() = default;

    // Asks the driver to hand over received bytes at once instead of
    // collecting them (ASYNC_LOW_LATENCY, read from the driver and written
    // back with the flag set). A USB adapter of FTDI's kind turns it into a
    // latency timer of 1 ms instead of 16 ms, without any privilege.
    // Returns 0 when the driver took it, the errno of its refusal otherwise
    // (a pseudo-terminal says ENOTTY, other drivers EINVAL or EPERM), or
    // NichtUebernommen when it accepted the call and kept its flags.
    static constexpr int NichtUebernommen = -1;
    virtual int niedrigeLatenz(int fd);

    // The device opened for reading and writing, not as the controlling
    // terminal, non-blocking: the descriptor, or -1 with errno set.
    virtual int oeffnen(const QByteArray& pfad);
    virtual void schliessen(int fd);
    // As read(2) and write(2) on the open device.
    virtual qint64 lesen(int fd, char* puffer, std::size_t n);
    virtual qint64 schreiben(int fd, const char* daten, std::size_t n);
    // Exclusive use: flock(LOCK_EX | LOCK_NB) against every program that
    // locks the device so, TIOCEXCL against any further open. 0, or the
    // errno of the refusal (EWOULDBLOCK: someone holds the flock).
    virtual int sperren(int fd);
    // 9600 baud, 8 data bits, even parity, 1 stop bit, raw, no flow
    // control, VMIN 1; what was set before is kept in `vorher` for the close.
    // 0, or the errno of the refusal.
    virtual int einstellen(int fd, QByteArray& vorher);
    // The settings from before the open put back.
    virtual void zuruecksetzen(int fd, const QByteArray& vorher);
};

// The level-1 log line of the low-latency request's outcome.
QString niedrigeLatenzZeile(int ergebnis);

// The characters that have left the device's output queue put on the line
// (tcdrain), given up when `deadline` passes: a timer of the calling thread
// interrupts the wait, so a signal does not make it longer. False then.
bool letzteZeichenGesendet(int fd, const QDeadlineTimer& deadline);
