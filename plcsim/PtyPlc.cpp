// SPDX-License-Identifier: GPL-3.0-or-later
#include "plcsim/PtyPlc.h"

#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

using namespace SimBytes;

// Gives the time stamps of the transcript. This clock does not jump when the wall clock is set, so
// differences between stamps stay true; the simulator's own timing runs on m_clock instead.
double PtyPlc::monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Connects the log outputs and timers without touching a device; start() opens it. m_faults works
// on m_plc by reference, so both must live equally long.
PtyPlc::PtyPlc(const Options& options, QObject* parent)
    : QObject(parent)
    , m_opt(options)
    , m_faults(m_plc, options.faults, options.seed)
{
    m_plc.onLog = [this](const QString& t) { note(t); };
    m_faults.onLog = [this](const QString& t) { note(t); };
    // An interval of 0 would fire on every pass of the event loop, hence at least 1 ms.
    m_scanTimer.setInterval(qMax(1, m_opt.scanMs));
    connect(&m_scanTimer, &QTimer::timeout, this, &PtyPlc::scan);
    m_pollTimer.setInterval(10);
    connect(&m_pollTimer, &QTimer::timeout, this, &PtyPlc::onPollClosed);
    m_pumpTimer.setSingleShot(true);
    // A coarse timer may be off by some percent, which would blur the pauses between bytes.
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &PtyPlc::pump);
    m_backTimer.setSingleShot(true);
    // One attempt is made; if it fails, the device stays away and the note tells why.
    connect(&m_backTimer, &QTimer::timeout, this, [this] {
        if (openPty())
            transcript(QStringLiteral("appear ") + m_slave);
        else
            note(QStringLiteral("could not bring the device back: ") + m_error);
    });
}

PtyPlc::~PtyPlc()
{
    closePty();
}

// Returns false with the reason in m_error when the transcript or the device cannot be opened.
bool PtyPlc::start()
{
    // The clock must run first, because the scans and the reply timing measure against it.
    m_clock.start();
    if (!m_opt.transcript.isEmpty()) {
        m_transcript.setFileName(m_opt.transcript);
        if (!m_transcript.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            m_error = QStringLiteral("cannot write the transcript %1: %2").arg(m_opt.transcript, m_transcript.errorString());
            return false;
        }
        m_transcript.write("# korvane-plcsim transcript; time stamps are CLOCK_MONOTONIC seconds\n");
        m_transcript.flush();
    }
    if (m_opt.plant) {
        const QDateTime start = m_opt.start.isValid() ? m_opt.start : QDateTime::currentDateTime();
        m_plant = std::make_unique<Plant>(m_plc, start, m_opt.seed);
        m_plant->setBurnerFaultsPerHour(m_opt.burnerFaultsPerHour);
        // Taken after the plant is built, so the time spent laying out its data is not counted as
        // plant time in the first scan.
        m_lastScanNs = m_clock.nsecsElapsed();
        m_scanTimer.start();
    }
    if (!openPty())
        return false;
    transcript(QStringLiteral("device ") + m_slave);
    return true;
}

// Opens a new pseudo-terminal, also when the device comes back after vanish(), so the slave name
// can differ from the last one; the link gives the PC a fixed name. On failure nothing is left
// open.
bool PtyPlc::openPty()
{
    // Non-blocking, since onReadable() reads until nothing is left and pump() must not hang on a
    // full line.
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        // The message is put together before close(), which could overwrite errno.
        m_error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    char name[128] = {};
    if (ptsname_r(fd, name, sizeof name) != 0) {
        m_error = QStringLiteral("no slave name for the pseudo-terminal");
        ::close(fd);
        return false;
    }
    // Raw bytes on the slave from the start (no echo, no line editing, no
    // character translation), 9600 baud 8E1 as far as a pty keeps it. The
    // PC's port sets its own line parameters when it opens.
    const int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (s >= 0) {
        termios t{};
        if (tcgetattr(s, &t) == 0) {
            cfmakeraw(&t);
            cfsetispeed(&t, B9600);
            cfsetospeed(&t, B9600);
            t.c_cflag |= CLOCAL | CREAD | CS8 | PARENB;
            // Clearing PARODD makes the parity even, clearing CSTOPB leaves one stop bit.
            t.c_cflag &= ~(PARODD | CSTOPB);
            if (tcsetattr(s, TCSANOW, &t) != 0) {
                // If the settings with parity are refused, they are tried again without it.
                t.c_cflag &= ~PARENB;
                tcsetattr(s, TCSANOW, &t);
            }
        }
        ::close(s); // from now on the master sees the slave closed until the PC opens it
    }
    // From here on closePty() does the cleaning up; the failures above had to close fd themselves.
    m_master = fd;
    m_slave = QString::fromLocal8Bit(name);

    if (!m_opt.link.isEmpty()) {
        const QByteArray link = QFile::encodeName(m_opt.link);
        const QFileInfo fi(m_opt.link);
        // exists() follows a link, so a link whose target is gone passes this test and is
        // replaced.
        if (fi.exists() && !fi.isSymLink()) {
            m_error = QStringLiteral("%1 exists and is not a symbolic link; not replacing it").arg(m_opt.link);
            closePty();
            return false;
        }
        const QByteArray tmp = link + ".new" + QByteArray::number(getpid());
        ::unlink(tmp.constData());
        // The link is made under a temporary name and renamed over the old one, so the path at no
        // moment lacks a link that was there before.
        if (::symlink(name, tmp.constData()) != 0 || ::rename(tmp.constData(), link.constData()) != 0) {
            m_error = QStringLiteral("cannot make the link %1: %2").arg(m_opt.link, QString::fromLocal8Bit(strerror(errno)));
            ::unlink(tmp.constData());
            closePty();
            return false;
        }
    }

    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    // It stays off until onPollClosed() sees the slave opened; on a closed slave it would fire
    // without end.
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPlc::onReadable);
    m_open = false;
    m_pollTimer.start();
    Q_EMIT deviceReady(m_slave);
    return true;
}

// Can be called at any stage, also twice, as it checks what exists. It sends no signals; vanish()
// does that for itself.
void PtyPlc::closePty()
{
    m_pollTimer.stop();
    m_pumpTimer.stop();
    if (m_notifier) {
        // The notifier goes before the descriptor is closed, so it never watches a number that has
        // become invalid.
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    if (!m_opt.link.isEmpty()) {
        // Remove the link only while it still points at this simulator's slave.
        const QFileInfo fi(m_opt.link);
        if (fi.isSymLink() && fi.symLinkTarget() == m_slave)
            ::unlink(QFile::encodeName(m_opt.link).constData());
    }
    m_out.clear();
    m_open = false;
    // The exchange starts afresh, so half a telegram does not carry over to the next device.
    m_plc.reset();
}

void PtyPlc::vanish(int ms)
{
    if (m_master < 0)
        return;
    transcript(QStringLiteral("vanish ") + m_slave);
    // Kept aside because closePty() clears m_open. The port is then reported closed before the
    // device is reported gone.
    const bool wasOpen = m_open;
    closePty();
    if (wasOpen)
        Q_EMIT portClosed();
    Q_EMIT deviceGone();
    // A negative ms stands for the time set in the options.
    m_backTimer.start(ms >= 0 ? ms : m_opt.vanishMs);
}

// The slave is closed: poll now and then until the PC opens it. A closed
// slave keeps the master in POLLHUP, so the read notifier stays off meanwhile.
void PtyPlc::onPollClosed()
{
    if (m_master < 0)
        return;
    pollfd p{m_master, POLLIN, 0};
    // The poll does not wait. While the hang-up flag is set, nobody has the slave open.
    if (::poll(&p, 1, 0) < 0 || (p.revents & POLLHUP))
        return;
    m_open = true;
    // The number of the opening goes with all bytes to the fault injector.
    ++m_connection;
    m_plc.reset();
    m_pollTimer.stop();
    transcript(QStringLiteral("open"));
    Q_EMIT portOpened();
    m_notifier->setEnabled(true);
    // Bytes that came along with the opening are read now instead of at the next notification.
    if (p.revents & POLLIN)
        onReadable();
}

void PtyPlc::onReadable()
{
    char buf[4096];
    for (;;) {
        if (m_master < 0)
            return;
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            const QByteArray bytes(buf, static_cast<int>(n));
            // The time is taken before the reply is worked out, so the computing does not lengthen
            // the latency.
            const double nowMs = double(m_clock.nsecsElapsed()) / 1e6;
            transcript(QStringLiteral("rx ") + hex(bytes));
            const SimReply reply = m_faults.receive(bytes, m_connection);
            // The telegram is complete only once its last byte has crossed the line.
            const double arrived = nowMs + (m_opt.pace ? double(n) * ByteMs : 0.0);
            // An empty reply is not queued, so the PC hears nothing.
            if (!reply.bytes.isEmpty())
                scheduleReply(reply, arrived + m_opt.latencyMs);
            continue;
        }
        // Either the data is used up or a signal broke in; in both cases the notifier calls again
        // when there is something to read.
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        onClosed(); // EIO: the PC closed the port
        return;
    }
}

void PtyPlc::onClosed()
{
    // Prevents a second close for the same opening.
    if (!m_open)
        return;
    m_open = false;
    m_notifier->setEnabled(false);
    // Counted before the queue is emptied, so the transcript shows how much of the replies the PC
    // missed.
    int pending = 0;
    for (const Out& o : m_out)
        pending += static_cast<int>(o.bytes.size()) - o.sent;
    m_out.clear();
    m_pumpTimer.stop();
    m_plc.reset();
    transcript(pending ? QStringLiteral("close (%1 reply bytes not sent)").arg(pending) : QStringLiteral("close"));
    m_pollTimer.start();
    Q_EMIT portClosed();
}

void PtyPlc::scheduleReply(const SimReply& reply, double earliestMs)
{
    Out o;
    o.bytes = reply.bytes;
    o.dueMs = earliestMs;
    if (!m_out.isEmpty()) {
        const Out& last = m_out.constLast();
        const double lastEnd = last.dueMs + last.gapMs * double(last.bytes.size());
        // A reply waits until the one before it has crossed the line: 5 bytes due at 100 ms with a
        // gap of 2 ms hold the line until 110 ms.
        o.dueMs = std::max(o.dueMs, lastEnd);
    }
    const double byteMs = m_opt.pace ? ByteMs : 0.0;
    // The pause for single bytes is never shorter than the time a byte takes on the line.
    o.gapMs = reply.singleBytes ? std::max<double>(m_opt.splitGapMs, byteMs) : byteMs;
    m_out.append(o);
    pump();
}

// Sends what is due and sets the timer for the rest, then returns; it can be called at any time,
// since the progress is kept in the queue entry and a new start replaces the running timer.
void PtyPlc::pump()
{
    while (!m_out.isEmpty() && m_master >= 0) {
        Out& o = m_out.first();
        const double now = double(m_clock.nsecsElapsed()) / 1e6;
        if (now < o.dueMs) {
            // Rounded up, so the timer does not wake too early and find nothing due.
            m_pumpTimer.start(static_cast<int>(std::ceil(o.dueMs - now)));
            return;
        }
        // The bytes that have crossed the line by now.
        int due = static_cast<int>(o.bytes.size());
        // The first byte counts as due at dueMs itself: with a gap of 2 ms, 5 ms later floor(2.5)
        // + 1 = 3 bytes are due.
        if (o.gapMs > 0)
            due = std::min(static_cast<int>(o.bytes.size()), static_cast<int>(std::floor((now - o.dueMs) / o.gapMs)) + 1);
        // A reply can need many calls, but it is logged once, in full, when its time has come.
        if (o.sent == 0 && o.txLogged == 0) {
            transcript(QStringLiteral("tx ") + hex(o.bytes));
            o.txLogged = 1;
        }
        // A USB adapter hands them over in packets: a full one at once, the
        // rest when its latency timer runs out.
        int upTo = due;
        double wakeMs = -1;
        if (m_opt.usbLatencyMs > 0) {
            const int waiting = due - o.sent;
            if (waiting >= UsbPacketBytes) {
                upTo = o.sent + UsbPacketBytes;
            } else if (now >= m_usbTickMs) {
                // The ticks lie on multiples of the latency: with 16 ms and now = 37, the next one
                // is at 48.
                m_usbTickMs = (std::floor(now / m_opt.usbLatencyMs) + 1) * m_opt.usbLatencyMs;
            } else {
                // Less than a packet and no tick yet: nothing is handed over, and wakeMs keeps the
                // moment to try again.
                upTo = o.sent;
                wakeMs = m_usbTickMs;
            }
        }
        while (o.sent < upTo) {
            const ssize_t w = ::write(m_master, o.bytes.constData() + o.sent, static_cast<size_t>(upTo - o.sent));
            if (w <= 0) {
                if (w < 0 && errno == EINTR)
                    continue;
                m_pumpTimer.start(2); // the line is full; try again shortly
                return;
            }
            o.sent += static_cast<int>(w);
        }
        if (o.sent < o.bytes.size()) {
            // Wake when the next byte has crossed, or at the adapter's tick.
            double next = o.gapMs > 0 ? o.dueMs + due * o.gapMs : now;
            // Due bytes are still held back: they wait for the tick, or go at once if a full
            // packet was just sent and more is ready.
            if (m_opt.usbLatencyMs > 0 && o.sent < due)
                next = wakeMs >= 0 ? wakeMs : now;
            else if (m_opt.usbLatencyMs > 0)
                next = std::min(next, m_usbTickMs);
            m_pumpTimer.start(std::max(0, static_cast<int>(std::ceil(next - now))));
            return;
        }
        // This reply is out; the loop goes on with the next one, which may be due already.
        m_out.removeFirst();
    }
}

void PtyPlc::scan()
{
    const qint64 ns = m_clock.nsecsElapsed();
    // The measured time is used, not the nominal interval, so a late timer loses no plant time.
    // With a speed of 60, 0.1 s become 6 s for the plant.
    const double real = double(ns - m_lastScanNs) / 1e9;
    m_lastScanNs = ns;
    if (m_plant)
        m_plant->advance(real * m_opt.speed);
}

void PtyPlc::note(const QString& text)
{
    transcript(QStringLiteral("note ") + text);
    Q_EMIT logLine(text);
}

// Does nothing without an open transcript. The flush after each line lets another program follow
// the file as it grows.
void PtyPlc::transcript(const QString& what)
{
    if (!m_transcript.isOpen())
        return;
    m_transcript.write(QByteArray::number(monotonicSeconds(), 'f', 6) + ' ' + what.toUtf8() + '\n');
    m_transcript.flush();
}
