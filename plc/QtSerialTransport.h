// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "plc/Geraetezugriff.h"
#include "plc/LeseSchwelle.h"
#include "plc/Portfehler.h"
#include "plc/Transport.h"

class QSocketNotifier;

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QSerialPort>
#include <QTimer>
#include <functional>
#include <memory>


// Transport over a real serial device through QSerialPort, for systems
// without termios (Linux uses PosixTransport). The device for port n comes
// from the settings (Ports/COMn), so a port number can name a USB adapter
// or a pseudo-terminal.
class QtSerialTransport : public Transport {
    Q_OBJECT
public:
    using DeviceForPort = std::function<QString(int portNumber)>;
    explicit QtSerialTransport(DeviceForPort deviceForPort, QObject* parent = nullptr);
    // Device paths from the user's settings.
    explicit QtSerialTransport(QObject* parent = nullptr);
    ~QtSerialTransport() override;

    bool open(int portNumber) override;
    void close() override;
    bool isOpen() const override;
    void discardInput() override;
    void write(const QByteArray& bytes) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    void setReadThreshold(int bytes) override;
    QString openError() const override { return m_openError; }

    // The steps that end a request on the port, called by close() in this
    // order: the last acknowledgement must have left the UART before the
    // line settings change or the port closes, or the PLC reads its end in
    // the wrong settings. Tests put a recorder in between.
    class CloseSteps {
    public:
        virtual ~CloseSteps() = default;
        // Qt's write buffer handed to the device.
        virtual void flush(QSerialPort& port);
        // The device's output queue sent on the line, with a deadline: while
        // the queue empties, up to its bytes × 1.15 ms + 50 ms (a byte's
        // line time with some to spare), then the last characters out of
        // the UART (tcdrain) within the same deadline. What is still queued
        // then is dropped (tcflush): an adapter that stays attached but does
        // not send cannot hold the program, and a signal does not make the
        // wait longer. Returns the bytes dropped (0: all sent). On Windows
        // FlushFileBuffers.
        virtual int drain(QSerialPort& port);
        // The bytes in the device's output queue (TIOCOUTQ); -1 when the
        // device cannot say (it failed: EIO).
        virtual int outputQueue(QSerialPort& port);
        // The characters that have left the queue put on the line (tcdrain),
        // given up when `deadline` passes; false then.
        virtual bool lastCharactersOut(QSerialPort& port, const QDeadlineTimer& deadline);
        // The output queue dropped (tcflush TCOFLUSH).
        virtual void discardOutput(QSerialPort& port);
        // The line settings from before the open put back. QSerialPort does
        // this itself as the first thing its close does, so nothing is left
        // to do here; what matters is that it comes after the drain.
        virtual void restore(QSerialPort& port);
        virtual void close(QSerialPort& port);
    };
    void setCloseSteps(std::unique_ptr<CloseSteps> steps);
    void drain() override;

    using LineErrorCounts = ::LineErrorCounts;
    class ErrorCounters {
    public:
        virtual ~ErrorCounters() = default;
        // False when the device keeps no counts (a pseudo-terminal answers
        // ENOTTY); they are then not asked again until the next open.
        virtual bool read(QSerialPort& port, LineErrorCounts& counts);
    };
    void setErrorCounters(std::unique_ptr<ErrorCounters> counters);
    // The driver's answers to the low-latency request (tests stand in).
    void setGeraetezugriff(std::unique_ptr<Geraetezugriff> zugriff);

    // A reply on a line that delivers at its speed wakes the program in the
    // kernel at each of its bytes, though it is taken once. So after a
    // telegram the device is left alone until the reply can be nearly
    // whole; true while it is.
    bool restingForReply() const { return m_resting; }
    // Whether the device was found to deliver at the line's speed (a real
    // line), not at once (a simulated PLC on a pseudo-terminal).
    bool paced() const { return m_paced; }

private:
    void onError(QSerialPort::SerialPortError error);
    void onReadyRead();
    void restAfterWrite(qsizetype written);
    bool restFor(qsizetype characters);
    void checkErrorCounters();
    void endRest();
    QSocketNotifier* readNotifier();

    DeviceForPort m_deviceForPort;
    QSerialPort m_port;
    std::unique_ptr<CloseSteps> m_closeSteps;
    QString m_openError;
    int m_readThreshold = 0; // the device's VMIN; 0 until set after an open
    LeseSchwelle m_threshold;  // VMIN on the settings as open() left them
    bool m_thresholdRead = false;
    bool m_inReadyRead = false; // within readyRead: the reply's first bytes have just been taken

    // The line's pace, learnt from the replies: one that takes its line
    // time says the device delivers at 9600 baud; one that comes at once,
    // or is whole before it could be, says it does not.
    bool m_paced = false;
    QString m_pacedDevice;       // the device m_paced was learnt on
    QElapsedTimer m_sinceWrite; // since a telegram not followed by a rest
    qsizetype m_onLine = 0; // its bytes and those of the shortest reply
    QTimer m_restTimer;               // ends the rest
    bool m_resting = false;         // the device is not watched
    QPointer<QSocketNotifier> m_readNotifier; // QSerialPort's read notifier
    bool m_closing = false; // a close after a device failure is on its way
    bool m_drained = true;  // nothing written since the last drain
    std::unique_ptr<ErrorCounters> m_errorCounters;
    std::unique_ptr<Geraetezugriff> m_zugriff;
    bool m_countsKept = false; // the device keeps counts (asked since this open)
    LineErrorCounts m_counts;  // as last read
};

