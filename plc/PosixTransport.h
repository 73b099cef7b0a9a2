// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial line on a system with termios, straight on the device: opened
// and set to 9600,E,8,1 raw with the system's calls, locked against every
// other program (flock, TIOCEXCL, and a UUCP lock file for the programs that
// look for one), read when the device reports the bytes awaited as there
// (VMIN), written straight into the device's output queue. Its notifier
// and timer are made at the first open, in the thread the transport lives
// in, so that it works in whichever thread runs the link.

#include "plc/Geraetezugriff.h"
#include "plc/LeseSchwelle.h"
#include "plc/Portfehler.h"
#include "plc/Transport.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

class PosixTransport : public Transport {
    Q_OBJECT
public:
    using DeviceForPort = std::function<QString(int portNumber)>;
    explicit PosixTransport(DeviceForPort deviceForPort, QObject* parent = nullptr);
    // Device paths from the user's settings.
    explicit PosixTransport(QObject* parent = nullptr);
    ~PosixTransport() override;

    bool open(int portNumber) override;
    void close() override;
    bool isOpen() const override { return m_fd >= 0; }
    void discardInput() override;
    void write(const QByteArray& bytes) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    void setReadThreshold(int bytes) override;
    bool settlesReads() const override { return true; }
    QString openError() const override { return m_openError; }
    void drain() override;

    // The steps that end a request on the port, called by close() in this
    // order: the last acknowledgement must have left the UART before the
    // line settings change or the port closes, or the PLC reads its end in
    // the wrong settings. Tests put a recorder in between.
    class CloseSteps {
    public:
        virtual ~CloseSteps() = default;
        // What the device's queue did not take at write() handed to it
        // (`pending`, emptied as it goes), waiting up to 100 ms five times.
        virtual void flush(int fd, QByteArray& pending);
        // The device's output queue sent on the line, with a deadline: while
        // the queue empties, up to its bytes × 1.15 ms + 50 ms (a byte's
        // line time with some to spare), then the last characters out of
        // the UART (tcdrain) within the same deadline. What is still queued
        // then is dropped (tcflush): an adapter that stays attached but does
        // not send cannot hold the program. Returns the bytes dropped (0:
        // all sent).
        virtual int drain(int fd);
        // The bytes in the device's output queue (TIOCOUTQ); -1 when the
        // device cannot say (it failed: EIO).
        virtual int outputQueue(int fd);
        virtual bool lastCharactersOut(int fd, const QDeadlineTimer& deadline);
        // The output queue dropped (tcflush TCOFLUSH).
        virtual void discardOutput(int fd);
        // The line settings from before the open put back.
        virtual void restore(int fd, const QByteArray& settingsBefore);
        // Exclusive use given up (TIOCNXCL), the device closed.
        virtual void close(int fd);
    };
    void setCloseSteps(std::unique_ptr<CloseSteps> steps);

    using LineErrorCounts = ::LineErrorCounts;
    class ErrorCounters {
    public:
        virtual ~ErrorCounters() = default;
        // False when the device keeps no counts (a pseudo-terminal answers
        // ENOTTY); they are then not asked again until the next open.
        virtual bool read(int fd, LineErrorCounts& counts);
    };
    void setErrorCounters(std::unique_ptr<ErrorCounters> counters);

    // The system's calls on the device (tests stand in for the driver).
    void setGeraetezugriff(std::unique_ptr<Geraetezugriff> zugriff);
    // Where the lock file goes: the first of /run/lock and /var/lock that
    // exists, unless set. Without a folder that takes it the port is still
    // locked by flock and TIOCEXCL.
    void setSperrordner(const QString& ordner) { m_sperrordner = ordner; }
    // The lock file of the open port; empty while closed or when none could
    // be made.
    QString sperrdatei() const { return m_sperrdatei; }

    // A reply on a line that delivers at its speed wakes the program in the
    // kernel at each of its bytes, though it is taken once. So after a
    // telegram the device is left alone until the reply can be nearly
    // whole; true while it is.
    bool restingForReply() const { return m_resting; }
    // Whether the device was found to deliver at the line's speed (a real
    // line), not at once (a simulated PLC on a pseudo-terminal).
    bool paced() const { return m_paced; }

private:
    void readable();
    void writable();
    bool takeWaiting(); // false: the device has failed
    void deviceFailed();
    void closeDevice(bool drainFirst);
    bool makeLockFile(const QString& resolved, QString& holder);
    void removeLockFile();
    void restAfterWrite(qsizetype written);
    bool restFor(qsizetype characters);
    void endRest();
    void checkErrorCounters();
    void makeNotifiers();

    DeviceForPort m_deviceForPort;
    std::unique_ptr<CloseSteps> m_closeSteps;
    std::unique_ptr<ErrorCounters> m_errorCounters;
    std::unique_ptr<Geraetezugriff> m_zugriff;
    QString m_openError;
    QString m_sperrordner;
    QString m_sperrdatei;
    int m_fd = -1;
    QByteArray m_settingsBefore;
    QByteArray m_input;   // taken from the device, not yet by readAll
    QByteArray m_pending; // written, not yet taken by the device's queue
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_restTimer = nullptr; // ends the rest
    bool m_inReadyRead = false; // the device has just been read empty
    bool m_failing = false;     // a close after a device failure is on its way
    bool m_drained = true;      // nothing written since the last drain

    int m_readThreshold = 0; // the device's VMIN; 0 until set after an open
    LeseSchwelle m_threshold;
    bool m_thresholdRead = false;

    // The line's pace, learnt from the replies: one that takes its line
    // time says the device delivers at 9600 baud; one that comes at once,
    // or is whole before it could be, says it does not.
    bool m_paced = false;
    QString m_pacedDevice;
    QElapsedTimer m_sinceWrite; // since a telegram not followed by a rest
    qsizetype m_onLine = 0;     // its bytes and those of the shortest reply
    bool m_resting = false;     // the device is not watched

    bool m_countsKept = false;
    LineErrorCounts m_counts;
};
