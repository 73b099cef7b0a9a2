// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/QtSerialTransport.h"

#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#  include <signal.h>
#  include <sys/ioctl.h>
#  include <time.h>
#  if defined(__linux__)
#    include <linux/serial.h>
#  endif
#  include <termios.h>
#  include <unistd.h>
#endif

namespace {

// One character on the line: start bit, 8 data bits, parity and stop bit at
// 9600 baud.
constexpr qint64 kCharNs = 11LL * 1000000000LL / 9600;
// The drain's deadline: 1.15 ms a byte still queued, and 50 ms more.
constexpr qint64 kDrainPerByteNs = 1150000;
constexpr qint64 kDrainSlackNs = 50000000;
// The rest after a telegram ends this many characters before the reply can
// be whole, so that a late timer costs no time: the last bytes wake the
// program as they come.
constexpr qsizetype kRestEndsBefore = 3;
// A rest saves the wake-ups of the reply's bytes before those last three;
// it costs one of its own (the timer), so a reply shorter than this is
// watched throughout (the acknowledgements, the function replies).
constexpr qsizetype kShortestRestedReply = kRestEndsBefore + 3;

} // namespace

// ---- closing ----------------------------------------------------------------------

void QtSerialTransport::CloseSteps::flush(QSerialPort& port)
{
    port.flush();
    for (int i = 0; i < 5 && port.bytesToWrite() > 0; ++i)
        port.waitForBytesWritten(100);
}

int QtSerialTransport::CloseSteps::drain(QSerialPort& port)
{
#ifdef Q_OS_WIN
    FlushFileBuffers(port.handle());
    return 0;
#else
    int queued = outputQueue(port);
    if (queued < 0) {
        // The device failed: nothing more goes out.
        discardOutput(port);
        return 0;
    }
    const QDeadlineTimer deadline(std::chrono::nanoseconds(queued * kDrainPerByteNs + kDrainSlackNs),
                                  Qt::PreciseTimer);
    // Asleep for the time the queue needs at the line's speed, then looked
    // at again: a working adapter has emptied it by the first look.
    while (queued > 0 && !deadline.hasExpired()) {
        const qint64 ns = qMin<qint64>(qMax<qint64>(queued * kCharNs, 200000), deadline.remainingTimeNSecs());
        timespec pause{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        ::nanosleep(&pause, nullptr); // a signal only makes it look sooner
        queued = outputQueue(port);
    }
    if (queued == 0 && lastCharactersOut(port, deadline))
        return 0;
    const int dropped = qMax(queued, 0);
    discardOutput(port);
    return dropped;
#endif
}

int QtSerialTransport::CloseSteps::outputQueue(QSerialPort& port)
{
#ifndef Q_OS_WIN
    int queued = 0;
    if (port.handle() >= 0 && ::ioctl(port.handle(), TIOCOUTQ, &queued) == 0)
        return qMax(queued, 0);
#else
    (void)port;
#endif
    return -1;
}

bool QtSerialTransport::CloseSteps::lastCharactersOut(QSerialPort& port, const QDeadlineTimer& deadline)
{
#ifndef Q_OS_WIN
    return letzteZeichenGesendet(static_cast<int>(port.handle()), deadline);
#else
    (void)port;
    (void)deadline;
    return true;
#endif
}

void QtSerialTransport::CloseSteps::discardOutput(QSerialPort& port)
{
#ifndef Q_OS_WIN
    if (port.handle() >= 0)
        ::tcflush(port.handle(), TCOFLUSH);
#endif
    port.clear(QSerialPort::Output);
}

bool QtSerialTransport::ErrorCounters::read(QSerialPort& port, LineErrorCounts& counts)
{
#if defined(__linux__)
    serial_icounter_struct c{};
    if (port.handle() < 0 || ::ioctl(port.handle(), TIOCGICOUNT, &c) != 0)
        return false;
    counts.frame = c.frame;
    counts.parity = c.parity;
    counts.brk = c.brk;
    counts.overrun = c.overrun;
    counts.bufOverrun = c.buf_overrun;
    return true;
#else
    (void)port;
    (void)counts;
    return false;
#endif
}

void QtSerialTransport::CloseSteps::restore(QSerialPort&)
{
}

void QtSerialTransport::CloseSteps::close(QSerialPort& port)
{
    port.close();
    port.clearError();
}

// ---- the transport ------------------------------------------------------------------

QtSerialTransport::QtSerialTransport(DeviceForPort deviceForPort, QObject* parent)
    : Transport(parent)
    , m_deviceForPort(std::move(deviceForPort))
    , m_closeSteps(std::make_unique<CloseSteps>())
    , m_errorCounters(std::make_unique<ErrorCounters>())
    , m_zugriff(std::make_unique<Geraetezugriff>())
{
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialTransport::onReadyRead);
    m_restTimer.setSingleShot(true);
    m_restTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_restTimer, &QTimer::timeout, this, &QtSerialTransport::endRest);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialTransport::onError);
}

QtSerialTransport::QtSerialTransport(QObject* parent)
    : QtSerialTransport(&Einstellungen::portDevice, parent)
{
}

QtSerialTransport::~QtSerialTransport() = default;

void QtSerialTransport::setCloseSteps(std::unique_ptr<CloseSteps> steps)
{
    m_closeSteps = steps ? std::move(steps) : std::make_unique<CloseSteps>();
}

void QtSerialTransport::setErrorCounters(std::unique_ptr<ErrorCounters> counters)
{
    m_errorCounters = counters ? std::move(counters) : std::make_unique<ErrorCounters>();
}

void QtSerialTransport::setGeraetezugriff(std::unique_ptr<Geraetezugriff> zugriff)
{
    m_zugriff = zugriff ? std::move(zugriff) : std::make_unique<Geraetezugriff>();
}

void QtSerialTransport::drain()
{
    if (!m_port.isOpen() || m_drained)
        return;
    m_closeSteps->flush(m_port);
    const int dropped = m_closeSteps->drain(m_port);
    m_drained = true;
    if (dropped > 0)
        Q_EMIT notSent(dropped);
}

void QtSerialTransport::checkErrorCounters()
{
    if (!m_countsKept)
        return;
    LineErrorCounts now;
    if (!m_errorCounters->read(m_port, now)) {
        m_countsKept = false;
        return;
    }
    const LineErrorCounts was = m_counts;
    m_counts = now;
    raiseRisenLineEvents(was, now, [this](int event) { Q_EMIT lineEvent(event); });
}

bool QtSerialTransport::open(int portNumber)
{
    if (m_port.isOpen())
        return true;
    const QString device = m_deviceForPort ? m_deviceForPort(portNumber) : QString();
    if (device.isEmpty()) {
        m_openError = QStringLiteral("Ports/COM%1: kein Gerät eingestellt").arg(portNumber);
        return false;
    }
    m_port.setPortName(device);
    // All line settings before open(): a pseudo-terminal refuses a parity
    // change on an open port.
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setParity(QSerialPort::EvenParity);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    const bool ok = m_port.open(QIODevice::ReadWrite);
    m_readThreshold = 0;
    m_thresholdRead = false;
    m_readNotifier.clear();
    m_sinceWrite.invalidate();
    m_resting = false;
    m_restTimer.stop();
    if (device != m_pacedDevice) {
        m_pacedDevice = device;
        m_paced = false;
    }
    m_openError = ok ? QString() : portOpenError(device, m_port.error(), m_port.errorString());
    m_port.clearError();
    m_drained = true;
    // The counts as they stand at the open; only increases count.
    m_countsKept = ok && m_errorCounters->read(m_port, m_counts);
    // At every open: an adapter plugged in anew starts at its default.
    if (ok)
        Q_EMIT logLine(1, niedrigeLatenzZeile(m_zugriff->niedrigeLatenz(static_cast<int>(m_port.handle()))));
    return ok;
}

void QtSerialTransport::close()
{
    if (!m_port.isOpen())
        return;
    // A rest still running ends with the port (its notifier goes with it);
    // a request cut short tells nothing of the line's pace.
    m_resting = false;
    m_restTimer.stop();
    // The last acknowledgement of a request is written just before the port
    // closes: it must be on the line, stop bit included, before the settings
    // go back and the port closes, or the PLC sees it in the wrong settings.
    drain();
    m_closeSteps->restore(m_port);
    m_closeSteps->close(m_port);
}

bool QtSerialTransport::isOpen() const
{
    return m_port.isOpen();
}

void QtSerialTransport::discardInput()
{
    if (!m_port.isOpen())
        return;
    m_port.clear(QSerialPort::Input); // the port's own buffer too
}

void QtSerialTransport::write(const QByteArray& bytes)
{
    if (!m_port.isOpen())
        return;
    m_drained = false;
    const char* rest = bytes.constData();
    qsizetype left = bytes.size();
#ifndef Q_OS_WIN
    // Straight into the device's output queue, which takes a telegram of a
    // few bytes whole. Through QSerialPort each telegram would switch its
    // write notifier on and off again, and wake the event loop twice for it.
    if (m_port.bytesToWrite() == 0) {
        while (left > 0) {
            const ssize_t n = ::write(m_port.handle(), rest, static_cast<size_t>(left));
            if (n > 0) {
                rest += n;
                left -= n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break; // the queue is full, or the device failed: QSerialPort takes the rest and reports it
            }
        }
    }
#endif
    if (left == 0) {
        restAfterWrite(bytes.size());
        return;
    }
    m_port.write(rest, left);
    // To the device now rather than on the next pass of the event loop: the
    // PLC's reply can only start once the telegram is on the line.
    m_port.flush();
}

qint64 QtSerialTransport::bytesAvailable() const
{
    if (!m_port.isOpen())
        return 0;
    qint64 n = m_port.bytesAvailable();
#ifndef Q_OS_WIN
    // Bytes below the read threshold, or come since Qt last looked, wait in
    // the device; so may bytes Qt did not take at its wake-up (one read of
    // a long reply returns at most 64 bytes while VMIN is above that).
    int waiting = 0;
    if (::ioctl(m_port.handle(), FIONREAD, &waiting) == 0)
        n += waiting;
#endif
    return n;
}

QByteArray QtSerialTransport::readAll()
{
    if (!m_port.isOpen())
        return QByteArray();
    // Exactly what has come: readAll() would first make room for 16 KiB,
    // and a block that size, taken and given back for every byte of a
    // reply, keeps the allocator asking the system for memory.
    QByteArray bytes = m_port.read(m_port.bytesAvailable());
#ifndef Q_OS_WIN
    // And what waits in the device, read until it has none left: a read
    // hands over at most 64 bytes while VMIN is above that, and the rest of
    // a reply that is there must not wait for the next wake-up.
    for (;;) {
        int waiting = 0;
        if (::ioctl(m_port.handle(), FIONREAD, &waiting) != 0 || waiting <= 0)
            break;
        const qsizetype had = bytes.size();
        bytes.resize(had + waiting);
        const ssize_t n = ::read(m_port.handle(), bytes.data() + had, static_cast<size_t>(waiting));
        bytes.resize(had + qMax<ssize_t>(0, n));
        if (n <= 0)
            break;
    }
#endif
    // Were any of them received with an error? The counts say it, not the
    // bytes (the port takes a wrong byte as it is, a break as 00).
    if (!bytes.isEmpty())
        checkErrorCounters();
    return bytes;
}

void QtSerialTransport::setReadThreshold(int bytes)
{
#ifndef Q_OS_WIN
    // VMIN of the terminal: with VTIME 0 the device reports itself readable
    // only when that many bytes wait. The line's own settings (speed,
    // parity, frame) stay as they are, so the UART is not touched.
    bytes = qBound(1, bytes, 255);
    if (!m_port.isOpen() || bytes == m_readThreshold)
        return;
    if (!m_thresholdRead)
        m_thresholdRead = m_threshold.lesen(m_port.handle());
    if (m_thresholdRead && m_threshold.setzen(m_port.handle(), bytes))
        m_readThreshold = bytes;
    // Raised within readyRead: the first bytes of a long reply are in, the
    // rest is on its way at the line's speed.
    if (m_inReadyRead && m_paced && m_readThreshold >= kShortestRestedReply)
        restFor(m_readThreshold - kRestEndsBefore);
#else
    (void)bytes;
#endif
}

void QtSerialTransport::onReadyRead()
{
    if (m_sinceWrite.isValid()) {
        // The first wake-up after a telegram that was not followed by a
        // rest: did telegram and reply take their time on the line?
        const qint64 lineNs = m_onLine * kCharNs;
        const qint64 ns = m_sinceWrite.nsecsElapsed();
        if (ns * 10 >= lineNs * 9)
            m_paced = true;
        else if (ns * 2 < lineNs)
            m_paced = false;
        m_sinceWrite.invalidate();
    }
    m_inReadyRead = true;
    Q_EMIT readyRead();
    m_inReadyRead = false;
}

QSocketNotifier* QtSerialTransport::readNotifier()
{
    // QSerialPort has no call to stop watching the device; its read
    // notifier is its child, the only one for reading.
    if (!m_readNotifier) {
        const auto notifiers = m_port.findChildren<QSocketNotifier*>(QString(), Qt::FindDirectChildrenOnly);
        for (QSocketNotifier* n : notifiers)
            if (n->type() == QSocketNotifier::Read)
                m_readNotifier = n;
    }
    return m_readNotifier;
}

void QtSerialTransport::restAfterWrite(qsizetype written)
{
#ifndef Q_OS_WIN
    // The telegram's bytes go out and the reply's come in at the line's
    // speed: the reply cannot be whole before both have passed.
    m_onLine = written + qMax(1, m_readThreshold);
    m_sinceWrite.start();
    if (m_paced && m_readThreshold >= kShortestRestedReply && restFor(m_onLine - kRestEndsBefore))
        m_sinceWrite.invalidate(); // a reply held back says nothing of the pace
#else
    (void)written;
#endif
}

bool QtSerialTransport::restFor(qsizetype characters)
{
    const qint64 ms = characters * kCharNs / 1000000;
    if (ms < 1 || m_resting)
        return false;
    QSocketNotifier* notifier = readNotifier();
    if (!notifier || !notifier->isEnabled())
        return false;
    notifier->setEnabled(false);
    m_resting = true;
    m_restTimer.start(static_cast<int>(ms));
    return true;
}

void QtSerialTransport::endRest()
{
    if (!m_resting)
        return;
    m_resting = false;
    m_restTimer.stop();
    if (!m_port.isOpen() || !m_readNotifier)
        return;
#ifndef Q_OS_WIN
    // The whole reply there already, characters before it could be: the
    // device is faster than the line, and is watched again at once from
    // now on.
    int waiting = 0;
    if (::ioctl(m_port.handle(), FIONREAD, &waiting) == 0 && waiting >= m_readThreshold)
        m_paced = false;
#endif
    m_readNotifier->setEnabled(true);
}

void QtSerialTransport::onError(QSerialPort::SerialPortError error)
{
    // Qt reports no framing, parity or break errors. What it does report on
    // an open port is the device failing under it: an adapter pulled, a
    // pseudo-terminal whose other end went away. Qt then keeps reporting on
    // every notifier wake-up, so the port is closed and the loss reported once.
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
    case QSerialPort::UnsupportedOperationError:
        return;
    default:
        break;
    }
    if (!m_port.isOpen() || m_closing)
        return;
    m_closing = true;
    // Close outside QSerialPort's own notifier handling.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_closing = false;
            if (!m_port.isOpen())
                return;
            // The device is gone: nothing is left to drain.
            m_port.close();
            m_port.clearError();
            Q_EMIT deviceLost();
        },
        Qt::QueuedConnection);
}
