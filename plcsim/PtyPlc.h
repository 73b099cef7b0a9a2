// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated PLC on a pseudo-terminal: the PC opens the slave side as its
// serial port, the simulator serves the master side. The master stays open
// while the PC opens and closes the port for each request; a close of the
// slave is seen on the master (POLLHUP, EIO) and ends the exchange on the
// PLC's side.
//
// Replies can be paced at the line's rate (9600 baud, 8E1: 11 bits a byte,
// about 1.146 ms), delayed by a think time, and disturbed by the faults of
// FaultInjector. The plant runs in the PLC's memory at a chosen speed. A
// transcript records every open, close, telegram and reply with a monotonic
// time stamp (seconds of CLOCK_MONOTONIC, the clock of the link's log ticks).
//
// vanish() takes the device away (master closed, link removed) and brings it
// back after a while at the same link path, as an adapter pulled and plugged
// in again.

#include "plcsim/Faults.h"
#include "plcsim/Plant.h"
#include "plcsim/SimPlc.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <memory>

class QSocketNotifier;

class PtyPlc : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString link;              // symlink to the slave, made and removed here
        bool pace = false;         // bytes leave at 9600 baud 8E1
        int latencyMs = 0;         // think time before each reply
        double speed = 1.0;        // plant time runs this many times faster
        bool plant = true;         // false: memory only, nothing changes by itself
        QDateTime start;           // plant clock at start (default: now)
        quint32 seed = 1;
        FaultRates faults;
        double burnerFaultsPerHour = 0.05;
        QString transcript;        // file for the transcript, empty: none
        int vanishMs = 3000;       // how long the device stays away
        int scanMs = 100;          // real time between two scans of the plant
        int splitGapMs = 4;        // pause between the bytes of a split reply
        double usbLatencyMs = 0;   // > 0: bytes reach the PC as through a USB adapter (see below)
    };
    static constexpr double ByteMs = 11.0 * 1000.0 / 9600.0;
    // A USB serial adapter (FTDI) hands received bytes to the PC in packets
    // of up to 62 data bytes: a full one at once, else whatever it holds
    // when its latency timer runs out (16 ms by default, 1 ms set low).
    static constexpr int UsbPacketBytes = 62;

    explicit PtyPlc(const Options& options, QObject* parent = nullptr);
    ~PtyPlc() override;

    // Opens the pseudo-terminal (and the link). False with a reason in error().
    bool start();
    QString slavePath() const { return m_slave; }
    QString error() const { return m_error; }
    bool portOpen() const { return m_open; }
    int connections() const { return m_connection; }

    SimPlc& plc() { return m_plc; }
    Plant* plant() { return m_plant.get(); }
    FaultInjector& faults() { return m_faults; }

    // Takes the device away now and brings it back after `ms` (or the
    // option's vanishMs when negative).
    void vanish(int ms = -1);
    // Writes a line to the transcript (and the log signal).
    void note(const QString& text);

    static double monotonicSeconds();

Q_SIGNALS:
    // A new slave path, after start() and after the device came back.
    void deviceReady(const QString& slavePath);
    void deviceGone();
    void portOpened();
    void portClosed();
    // Rejected telegrams, faults, device events.
    void logLine(const QString& text);

private:
    bool openPty();
    void closePty();
    void onReadable();
    void onPollClosed();
    void onClosed();
    void scheduleReply(const SimReply& reply, double earliestMs);
    void pump();
    void scan();
    void transcript(const QString& what);

    Options m_opt;
    SimPlc m_plc;
    FaultInjector m_faults;
    std::unique_ptr<Plant> m_plant;
    QElapsedTimer m_clock;        // real time since start, for the output queue
    qint64 m_lastScanNs = 0;
    QTimer m_scanTimer;
    QTimer m_pollTimer;           // watches for the PC opening the port
    QTimer m_pumpTimer;           // sends due bytes
    QTimer m_backTimer;           // brings a vanished device back
    QSocketNotifier* m_notifier = nullptr;
    int m_master = -1;
    QString m_slave;
    QString m_error;
    bool m_open = false;
    int m_connection = 0;
    QFile m_transcript;

    struct Out {
        QByteArray bytes;
        double dueMs = 0;     // first byte's time
        double gapMs = 0;     // between bytes; 0: all at once
        int sent = 0;
        int txLogged = 0; // its transcript line is written
    };
    double m_usbTickMs = 0; // the adapter's next latency tick
    QList<Out> m_out;
};
