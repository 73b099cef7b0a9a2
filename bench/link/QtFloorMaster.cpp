#include "bench/link/QtFloorMaster.h"

#include <QEventLoop>
#include <QSerialPort>
#include <QTimer>

#include <functional>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>

namespace {
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

long switches()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

double wallMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

QByteArray b(std::initializer_list<int> list)
{
    QByteArray s;
    for (int c : list)
        s.append(static_cast<char>(c));
    return s;
}

bool endsWithDleEtx(const QByteArray& r)
{
    if (r.size() < 2 || r.back() != 0x03)
        return false;
    qsizetype run = 0;
    for (qsizetype i = r.size() - 1; i-- > 0 && r[i] == 0x10;)
        ++run;
    return run % 2 == 1;
}

QByteArray undouble(const QByteArray& r)
{
    QByteArray u;
    for (qsizetype i = 0; i < r.size(); ++i) {
        u.append(r[i]);
        if (r[i] == 0x10 && i + 1 < r.size() && r[i + 1] == 0x10)
            ++i;
    }
    return u;
}

class Master {
public:
    explicit Master(QSerialPort& port) : m_port(port)
    {
        m_timeout.setSingleShot(true);
        QObject::connect(&m_timeout, &QTimer::timeout, &m_loop, [this] { m_loop.exit(1); });
        QObject::connect(&m_port, &QSerialPort::readyRead, &m_loop, [this] {
            m_got += m_port.readAll();
            if (m_done && m_done(m_got))
                m_loop.exit(0);
        });
    }

    bool send(const QByteArray& t) { return m_port.write(t) == t.size() && m_port.flush(); }

    // Runs the event loop until `done` says the reply is whole; false after
    // 2 s without it.
    bool receive(QByteArray& r, std::function<bool(const QByteArray&)> done)
    {
        if (done(m_got)) {
            r = std::exchange(m_got, {});
            return true;
        }
        m_done = std::move(done);
        m_timeout.start(2000);
        const bool ok = m_loop.exec() == 0;
        m_timeout.stop();
        m_done = nullptr;
        r = std::exchange(m_got, {});
        return ok;
    }
    bool exchange(const QByteArray& telegram, const QByteArray& reply)
    {
        QByteArray r;
        return send(telegram) && receive(r, [&](const QByteArray& got) { return got.size() >= reply.size(); })
            && r == reply;
    }
    bool exchangeLong(const QByteArray& telegram, qsizetype shortest, QByteArray& r)
    {
        return send(telegram)
            && receive(r, [shortest](const QByteArray& got) { return got.size() >= shortest && endsWithDleEtx(got); });
    }

private:
    QSerialPort& m_port;
    QEventLoop m_loop;
    QTimer m_timeout;
    QByteArray m_got;
    std::function<bool(const QByteArray&)> m_done;
};

bool readMainPoll(QSerialPort& port)
{
    if (!port.open(QIODevice::ReadWrite))
        return false;
    bool ok = false;
    {
        Master m(port);
        const QByteArray ack = b({0x10, 0x06});
        const int db = 10, dw = 9, words = 15;
        QByteArray r;
        ok = m.exchange(b({0x02}), ack) && m.exchange(b({0x1A}), b({0x02})) && m.exchange(ack, b({0x16, 0x10, 0x03}))
            && m.exchange(b({0x10, 0x06, 0x01, db, 0x10, 0x04}), b({0x10, 0x06, 0x02})) && m.exchangeLong(ack, 15, r);
        if (ok) {
            const QByteArray u = undouble(r);
            const int start = (static_cast<unsigned char>(u[1]) << 8) | static_cast<unsigned char>(u[2]);
            const int a = start + 2 * dw, e = a + 2 * words - 1;
            ok = m.exchange(ack, b({0x02})) && m.exchange(ack, b({0x12, 0x10, 0x03})) && m.send(ack)
                && m.exchange(b({0x02}), ack) && m.exchange(b({0x04}), b({0x02})) && m.exchange(ack, b({0x16, 0x10, 0x03}))
                && m.exchange(b({0x10, 0x06, (a >> 8) & 0xFF, a & 0xFF, (e >> 8) & 0xFF, e & 0xFF, 0x10, 0x04}),
                              b({0x10, 0x06, 0x02}))
                && m.exchangeLong(ack, 2 * words + 7, r) && undouble(r.mid(5, r.size() - 7)).size() == 2 * words
                && m.exchange(ack, b({0x02})) && m.exchange(ack, b({0x12, 0x10, 0x03})) && m.send(ack);
        }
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
        if (!readMainPoll(port))
            ++run.failed;
        ++run.requests;
        pause(pauseMs);
    }
    run.cpuMs = cpuMs() - cpu0;
    run.wallMs = wallMs() - wall0;
    run.switches = switches() - sw0;
    return run;
}
