// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/link/QtFloorMaster.h"
#include "bench/link/FloorRequest.h"

#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>

#include <functional>
#include <termios.h>

namespace {
using namespace floorrequest;

// Performs the read request through QSerialPort and a nested event loop, and measures what a
// series of them costs. runQtFloorMaster sets up one port and reopens it for each request, with a
// new Master for each successful opening. The readyRead handler collects bytes in m_got; receive
// runs the loop until that handler or the timeout ends it, with exit code 0 or 1.
class Master {
public:
    explicit Master(QSerialPort& port) : m_port(port)
    {
        m_timeout.setSingleShot(true);
        QObject::connect(&m_timeout, &QTimer::timeout, &m_loop, [this] { m_loop.exit(1); });
        // With m_loop as context the connection ends with this Master; the port outlives it and
        // gets a new one at the next request.
        QObject::connect(&m_port, &QSerialPort::readyRead, &m_loop, [this] {
            const QByteArray got = m_port.readAll();
            m_got.append(got.constData(), static_cast<size_t>(got.size()));
            if (m_done && m_done(m_got))
                m_loop.exit(0);
        });
    }

    bool send(const Bytes& t)
    {
        const auto n = static_cast<qint64>(t.size());
        // write only buffers; flush passes the bytes on at once, which the last acknowledgement
        // needs because no receive follows it.
        return m_port.write(t.data(), n) == n && m_port.flush();
    }

    // Runs the event loop until `done` says the reply is whole; false after
    // 2 s without it.
    bool receive(Bytes& r, std::function<bool(const Bytes&)> done)
    {
        bool ok = true;
        // Bytes that came earlier may already complete the reply; waiting then could run into the
        // timeout, as no further readyRead need follow.
        if (!done(m_got)) {
            m_done = std::move(done);
            m_timeout.start(2000);
            ok = m_loop.exec() == 0;
            m_timeout.stop();
            // The predicate from exchange refers to that call's reply, so it must not outlive the
            // wait.
            m_done = nullptr;
        }
        r = std::exchange(m_got, {});
        return ok;
    }
    bool exchange(const Bytes& telegram, const Bytes& reply)
    {
        Bytes r;
        return send(telegram) && receive(r, [&](const Bytes& got) { return got.size() >= reply.size(); })
            && r == reply;
    }
    bool exchangeLong(const Bytes& telegram, size_t shortest, Bytes& r)
    {
        return send(telegram)
            && receive(r, [shortest](const Bytes& got) { return got.size() >= shortest && endsWithDleEtx(got); });
    }

private:
    QSerialPort& m_port;
    QEventLoop m_loop;
    QTimer m_timeout;
    Bytes m_got;
    std::function<bool(const Bytes&)> m_done;
};

bool requestOn(QSerialPort& port)
{
    if (!port.open(QIODevice::ReadWrite))
        return false;
    bool ok = false;
    {
        Master m(port);
        ok = readMainPoll(m);
    }
    ::tcdrain(port.handle());
    port.close();
    return ok;
}

void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

FloorRun runQtFloorMaster(const QString& device, int requests, int pauseMs)
{
    QSerialPort port;
    // Set while the port is closed, these settings are applied at each open.
    port.setPortName(device);
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::EvenParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    FloorRun run;
    const double cpu0 = cpuMs(), wall0 = wallMs();
    const long sw0 = switches();
    for (int i = 0; i < requests; ++i) {
        if (!requestOn(port))
            ++run.failed;
        ++run.requests;
        pause(pauseMs);
    }
    run.cpuMs = cpuMs() - cpu0;
    run.wallMs = wallMs() - wall0;
    run.switches = switches() - sw0;
    return run;
}
