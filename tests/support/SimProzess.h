// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated PLC as a process of its own (korvane-plcsim, path in the
// environment variable KORVANE_PLCSIM that CTest sets), for tests that run
// the real serial port over a pseudo-terminal. It ends with the test.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

struct SimProzess {
    QProcess prozess;
    QString geraet; // the pseudo-terminal the simulator serves

    ~SimProzess()
    {
        if (prozess.state() != QProcess::NotRunning) {
            prozess.terminate();
            prozess.waitForFinished(5000);
        }
    }
};

// Starts `sim` (a SimProzess) with `args` inside a test function; skips the
// test when the simulator is not built, fails it when it does not come up.
#define SIMPROZESS_STARTEN(sim, args)                                                              \
    do {                                                                                           \
        const QString programm_ = qEnvironmentVariable("KORVANE_PLCSIM");                          \
        if (programm_.isEmpty())                                                                   \
            QSKIP("KORVANE_PLCSIM is not set");                                                    \
        (sim).prozess.setProcessChannelMode(QProcess::SeparateChannels);                           \
        (sim).prozess.start(programm_, QStringList args);                                          \
        QVERIFY2((sim).prozess.waitForStarted(5000), qPrintable((sim).prozess.errorString()));     \
        QTRY_VERIFY_WITH_TIMEOUT((sim).prozess.canReadLine(), 5000);                               \
        (sim).geraet = QString::fromLocal8Bit((sim).prozess.readLine()).trimmed();                 \
        QVERIFY(!(sim).geraet.isEmpty());                                                          \
    } while (false)
