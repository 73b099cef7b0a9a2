// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated PLC on a pseudo-terminal of its own in this process (PtyPlc),
// the real serial port (SerialTransport) on its other side,
// and a link with its protocol log on that port: the rig of the tests and
// programs that run the whole line but not a second process. Without
// options, on a device given by path, it is the port and link alone, to a
// PLC of any kind behind that device.

#include "plc/PlcLink.h"
#include "plc/ProtocolLog.h"
#include "plc/SerialTransport.h"
#include "plcsim/PtyPlc.h"

#include <QString>
#include <memory>

struct SimAmPty {
    // The simulator with `o`, started at once (`gestartet`, else its reason
    // in fehler()). The port opens the simulator's link path when o.link is
    // set (it stays when the device vanishes and comes back), else its slave.
    explicit SimAmPty(const PtyPlc::Options& o, int zeitlimitMs = 400, int logZeilen = ProtocolLog::DefaultMaxLines)
        : sim(std::make_unique<PtyPlc>(o))
        , geraet(o.link)
        , port([this](int) { return geraet.isEmpty() && sim ? sim->slavePath() : geraet; })
        , log(logZeilen)
        , link(port, log)
    {
        gestartet = sim->start();
        link.setzeZeitlimitMs(zeitlimitMs);
    }
    // No simulator: the port opens `device`.
    SimAmPty(const QString& device, int zeitlimitMs, int logZeilen = ProtocolLog::DefaultMaxLines)
        : geraet(device)
        , port([this](int) { return geraet; })
        , log(logZeilen)
        , link(port, log)
        , gestartet(true)
    {
        link.setzeZeitlimitMs(zeitlimitMs);
    }
    SimAmPty(const SimAmPty&) = delete;
    SimAmPty& operator=(const SimAmPty&) = delete;

    QString fehler() const { return sim ? sim->error() : QString(); }

    std::unique_ptr<PtyPlc> sim; // none in front of an outside device
    QString geraet;              // the path the port opens; empty: the simulator's slave
    SerialTransport port;
    ProtocolLog log;
    PlcLink link;
    bool gestartet = false;
};
