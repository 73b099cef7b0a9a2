// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial line under the PLC link, as the link needs it: open a port
// number with 9600,E,8,1, discard waiting input, send bytes, take all waiting
// bytes, close. SerialTransport (plc/SerialTransport.h) drives a real
// device; FakeTransport stands in for it in tests.

#include <QByteArray>
#include <QObject>
#include <QString>

class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Transport() override = default;

    // Opens port `portNumber` (1–16) with 9600 baud, even parity, 8 data
    // bits, 1 stop bit. False when the port cannot be opened.
    virtual bool open(int portNumber) = 0;
    // Why the last open failed: "<device>: <reason>"; empty after an open
    // that worked.
    virtual QString openError() const = 0;
    // Closes the port after the bytes written so far have left the line.
    virtual void close() = 0;
    // Waits until the bytes written so far have left the line, or until the
    // adapter is found not to send them (bounded; see notSent). close()
    // does the same first.
    virtual void drain() {}
    virtual bool isOpen() const = 0;
    // Drops every byte that has arrived but was not taken yet.
    virtual void discardInput() = 0;
    virtual void write(const QByteArray& bytes) = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray readAll() = 0;
    // A hint: readyRead need not come before this many bytes are waiting
    // (1–255; only while the port is open). A reply of known length then
    // wakes the program once rather than once a byte. bytesAvailable and
    // readAll still count and take every byte that has come. Changed only
    // while no telegram is on its way out.
    virtual void setReadThreshold(int bytes) { (void)bytes; }
    // Whether readyRead is followed by readSettled once its handlers have
    // returned and the device is as they left it. The link then takes its
    // next step there, in the same wake-up, rather than in another pass of
    // the event loop.
    virtual bool settlesReads() const { return false; }

Q_SIGNALS:
    // Bytes have arrived (take them with readAll).
    void readyRead();
    // After readyRead's handlers (only where settlesReads()): nothing of the
    // device is in their hands any more, a step may look at it.
    void readSettled();
    // A line event with the serial control's code: 1001 break, 1004 framing,
    // 1006 overrun, 1008 receive overflow, 1009 parity, 1010 transmit full,
    // 1011 port settings.
    void lineEvent(int commEvent);
    // The device went away while open (adapter pulled); the port is closed.
    void deviceLost();
    // The adapter did not send what was written in the time the line needs
    // for it: `bytes` still waited to go out and were dropped.
    void notSent(int bytes);
    // A line for the protocol log, written when its level is at or below
    // `level` (what the driver made of the port's settings at an open).
    void logLine(int level, const QString& text);
};

// Codes of the line events, as the protocol log names them.
namespace CommEvent {
constexpr int Break = 1001;
constexpr int Frame = 1004;
constexpr int Overrun = 1006;
constexpr int RxOver = 1008;
constexpr int RxParity = 1009;
constexpr int TxFull = 1010;
constexpr int DCB = 1011;
}

// The driver's counts of line errors (TIOCGICOUNT), asked after each read:
// an increase raises the line event of its kind.
struct LineErrorCounts {
    int frame = 0;
    int parity = 0;
    int brk = 0;
    int overrun = 0;    // the UART's own buffer overran
    int bufOverrun = 0; // the driver's buffer overflowed
};

// The line events whose counts rose from `was` to `now`, each once, in the
// order the transports have always raised them.
template <class Raise>
void raiseRisenLineEvents(const LineErrorCounts& was, const LineErrorCounts& now, Raise raise)
{
    if (now.brk > was.brk)
        raise(CommEvent::Break);
    if (now.frame > was.frame)
        raise(CommEvent::Frame);
    if (now.overrun > was.overrun)
        raise(CommEvent::Overrun);
    if (now.bufOverrun > was.bufOverrun)
        raise(CommEvent::RxOver);
    if (now.parity > was.parity)
        raise(CommEvent::RxParity);
}
