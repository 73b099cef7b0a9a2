// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/PosixTransport.h"

#include "settings/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#  include <linux/serial.h>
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
// A read takes at most this much; a reply is far shorter.
constexpr qsizetype kReadChunk = 512;
// What the terminal hands over in one read at most while more wait.
constexpr qint64 kTerminalPortion = 64;

// The folder of the UUCP lock files, looked for once a run (it is the
// system's, made at boot).
QString standardSperrordner()
{
    static const QString gefunden = [] {
        for (const char* ordner : {"/run/lock", "/var/lock"})
            if (QFileInfo(QString::fromLatin1(ordner)).isDir())
                return QString::fromLatin1(ordner);
        return QString();
    }();
    return gefunden;
}

// The process a lock file names is alive (or belongs to another user).
bool lebt(pid_t pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The process number a lock file holds: ASCII (with spaces or a newline
// around it, as the serial programs write it); 0 when it holds none.
pid_t sperrPid(int fd)
{
    char text[64] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    char* ende = nullptr;
    const long pid = std::strtol(text, &ende, 10);
    return (ende != text && pid > 0 && pid < 0x7fffffff) ? static_cast<pid_t>(pid) : 0;
}

} // namespace

// ---- closing ----------------------------------------------------------------------

void PosixTransport::CloseSteps::flush(int fd, QByteArray& pending)
{
    for (int i = 0; i < 5 && !pending.isEmpty(); ++i) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            continue;
        const ssize_t n = ::write(fd, pending.constData(), static_cast<size_t>(pending.size()));
        if (n > 0)
            pending.remove(0, n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
}

int PosixTransport::CloseSteps::drain(int fd)
{
    int queued = outputQueue(fd);
    if (queued < 0) {
        // The device failed: nothing more goes out.
        discardOutput(fd);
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
        queued = outputQueue(fd);
    }
    if (queued == 0 && lastCharactersOut(fd, deadline))
        return 0;
    const int dropped = qMax(queued, 0);
    discardOutput(fd);
    return dropped;
}

int PosixTransport::CloseSteps::outputQueue(int fd)
{
    int queued = 0;
    if (fd >= 0 && ::ioctl(fd, TIOCOUTQ, &queued) == 0)
        return qMax(queued, 0);
    return -1;
}

bool PosixTransport::CloseSteps::lastCharactersOut(int fd, const QDeadlineTimer& deadline)
{
    return letzteZeichenGesendet(fd, deadline);
}

void PosixTransport::CloseSteps::discardOutput(int fd)
{
    if (fd >= 0)
        ::tcflush(fd, TCOFLUSH);
}

void PosixTransport::CloseSteps::restore(int fd, const QByteArray& settingsBefore)
{
    Geraetezugriff().zuruecksetzen(fd, settingsBefore);
}

void PosixTransport::CloseSteps::close(int fd)
{
    ::ioctl(fd, TIOCNXCL);
    ::close(fd); // not retried on EINTR: the descriptor is gone either way
}

bool PosixTransport::ErrorCounters::read(int fd, LineErrorCounts& counts)
{
#if defined(__linux__)
    serial_icounter_struct c{};
    if (fd < 0 || ::ioctl(fd, TIOCGICOUNT, &c) != 0)
        return false;
    counts.frame = c.frame;
    counts.parity = c.parity;
    counts.brk = c.brk;
    counts.overrun = c.overrun;
    counts.bufOverrun = c.buf_overrun;
    return true;
#else
    (void)fd;
    (void)counts;
    return false;
#endif
}

// ---- the transport ------------------------------------------------------------------

PosixTransport::PosixTransport(DeviceForPort deviceForPort, QObject* parent)
    : Transport(parent)
    , m_deviceForPort(std::move(deviceForPort))
    , m_closeSteps(std::make_unique<CloseSteps>())
    , m_errorCounters(std::make_unique<ErrorCounters>())
    , m_zugriff(std::make_unique<Geraetezugriff>())
{
}

PosixTransport::PosixTransport(QObject* parent)
    : PosixTransport(&Einstellungen::portDevice, parent)
{
}

PosixTransport::~PosixTransport()
{
    if (m_fd >= 0)
        closeDevice(false);
}

void PosixTransport::setCloseSteps(std::unique_ptr<CloseSteps> steps)
{
    m_closeSteps = steps ? std::move(steps) : std::make_unique<CloseSteps>();
}

void PosixTransport::setErrorCounters(std::unique_ptr<ErrorCounters> counters)
{
    m_errorCounters = counters ? std::move(counters) : std::make_unique<ErrorCounters>();
}

void PosixTransport::setGeraetezugriff(std::unique_ptr<Geraetezugriff> zugriff)
{
    m_zugriff = zugriff ? std::move(zugriff) : std::make_unique<Geraetezugriff>();
}

void PosixTransport::makeNotifiers()
{
    // Made here rather than in the constructor: they belong to the thread
    // the transport works in, which need not be the one that made it.
    if (m_readNotifier)
        return;
    m_readNotifier = new QSocketNotifier(QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PosixTransport::readable);
    m_writeNotifier = new QSocketNotifier(QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PosixTransport::writable);
    m_restTimer = new QTimer(this);
    m_restTimer->setSingleShot(true);
    m_restTimer->setTimerType(Qt::PreciseTimer);
    connect(m_restTimer, &QTimer::timeout, this, &PosixTransport::endRest);
}

// The UUCP lock file LCK..<name> of the resolved device, holding this
// process's number as ten ASCII digits and a newline. Not synced: it tells
// other programs who has the port while the program runs, and the next
// start finds one left by a crash as stale. False when a live program holds
// the port by one (`holder` then says who); true also when no lock file
// could be made.
bool PosixTransport::makeLockFile(const QString& resolved, QString& holder)
{
    m_sperrdatei.clear();
    const QString ordner = m_sperrordner.isEmpty() ? standardSperrordner() : m_sperrordner;
    if (ordner.isEmpty())
        return true;
    const QString pfad = ordner + QLatin1Char('/') + lockFileName(resolved);
    const QByteArray datei = QFile::encodeName(pfad);
    char text[16];
    const int laenge = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    for (int versuch = 0; versuch < 2; ++versuch) {
        // The folder may be everyone's: never through a link, never over a
        // file that is there.
        const int fd = ::open(datei.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const bool ganz = ::write(fd, text, static_cast<size_t>(laenge)) == laenge;
            ::close(fd);
            if (!ganz) {
                ::unlink(datei.constData());
                return true;
            }
            m_sperrdatei = pfad;
            return true;
        }
        if (errno != EEXIST)
            return true; // a folder this user may not write
        const int alt = ::open(datei.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const pid_t pid = alt >= 0 ? sperrPid(alt) : 0;
        if (alt >= 0)
            ::close(alt);
        if (lebt(pid)) {
            holder = lockHolder(resolved, ordner);
            if (holder.isEmpty())
                holder = QStringLiteral("Prozess %1, Sperrdatei %2").arg(pid).arg(pfad);
            return false;
        }
        // Left behind by a program that has ended: taken over.
        if (::unlink(datei.constData()) != 0)
            return true;
    }
    return true;
}

void PosixTransport::removeLockFile()
{
    if (m_sperrdatei.isEmpty())
        return;
    ::unlink(QFile::encodeName(m_sperrdatei).constData());
    m_sperrdatei.clear();
}

bool PosixTransport::open(int portNumber)
{
    if (m_fd >= 0)
        return true;
    const QString device = m_deviceForPort ? m_deviceForPort(portNumber) : QString();
    if (device.isEmpty()) {
        m_openError = QStringLiteral("Ports/COM%1: kein Gerät eingestellt").arg(portNumber);
        return false;
    }
    // A stable name (/dev/serial/by-id/…) leads to the device itself, whose
    // name the lock file carries.
    const QString aufgeloest = QFileInfo(device).canonicalFilePath();
    const QString geraet = aufgeloest.isEmpty() ? device : aufgeloest;
    QString holder;
    m_sperrdatei.clear();
    // A path that leads nowhere gets no lock file: its open fails.
    if (!aufgeloest.isEmpty() && !makeLockFile(geraet, holder)) {
        m_openError = device + QStringLiteral(": belegt von ") + holder;
        return false;
    }
    const int fd = m_zugriff->oeffnen(QFile::encodeName(geraet));
    int fehler = fd < 0 ? errno : 0;
    if (fd >= 0) {
        fehler = m_zugriff->sperren(fd);
        if (fehler == 0)
            fehler = m_zugriff->einstellen(fd, m_settingsBefore);
        if (fehler != 0)
            ::close(fd);
    }
    if (fehler != 0) {
        removeLockFile();
        m_openError = portOpenError(device, fehler);
        return false;
    }
    m_fd = fd;
    m_openError.clear();
    m_input.clear();
    m_pending.clear();
    m_readThreshold = 0;
    m_thresholdRead = false;
    m_sinceWrite.invalidate();
    m_resting = false;
    m_failing = false;
    m_drained = true;
    if (device != m_pacedDevice) {
        m_pacedDevice = device;
        m_paced = false;
    }
    makeNotifiers();
    m_restTimer->stop();
    m_readNotifier->setSocket(m_fd);
    m_writeNotifier->setSocket(m_fd);
    m_writeNotifier->setEnabled(false);
    m_readNotifier->setEnabled(true);
    // The counts as they stand at the open; only increases count.
    m_countsKept = m_errorCounters->read(m_fd, m_counts);
    // At every open: an adapter plugged in anew starts at its default.
    Q_EMIT logLine(1, niedrigeLatenzZeile(m_zugriff->niedrigeLatenz(m_fd)));
    return true;
}

void PosixTransport::closeDevice(bool drainFirst)
{
    // A rest still running ends with the port; a request cut short tells
    // nothing of the line's pace.
    m_resting = false;
    if (m_restTimer)
        m_restTimer->stop();
    if (drainFirst)
        drain();
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
    }
    m_closeSteps->restore(m_fd, m_settingsBefore);
    m_closeSteps->close(m_fd);
    m_fd = -1;
    m_input.clear();
    m_pending.clear();
    m_drained = true;
    removeLockFile();
}

void PosixTransport::close()
{
    if (m_fd < 0)
        return;
    // The last acknowledgement of a request is written just before the port
    // closes: it must be on the line, stop bit included, before the settings
    // go back and the port closes, or the PLC sees it in the wrong settings.
    closeDevice(true);
}

void PosixTransport::drain()
{
    if (m_fd < 0 || m_drained)
        return;
    m_closeSteps->flush(m_fd, m_pending);
    // What the queue never took counts as not sent.
    const int dropped = m_closeSteps->drain(m_fd) + static_cast<int>(m_pending.size());
    m_pending.clear();
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    m_drained = true;
    if (dropped > 0)
        Q_EMIT notSent(dropped);
}

void PosixTransport::discardInput()
{
    if (m_fd < 0)
        return;
    ::tcflush(m_fd, TCIFLUSH);
    m_input.clear();
}

void PosixTransport::write(const QByteArray& bytes)
{
    if (m_fd < 0 || bytes.isEmpty())
        return;
    m_drained = false;
    if (!m_pending.isEmpty()) {
        m_pending += bytes;
        return;
    }
    // Straight into the device's output queue, which takes a telegram of a
    // few bytes whole.
    const char* rest = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const qint64 n = m_zugriff->schreiben(m_fd, rest, static_cast<std::size_t>(left));
        if (n > 0) {
            rest += n;
            left -= n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno != EAGAIN) {
            deviceFailed();
            return;
        } else {
            break; // the queue is full: the rest goes when it has room
        }
    }
    if (left == 0) {
        restAfterWrite(bytes.size());
        return;
    }
    m_pending = QByteArray(rest, left);
    m_writeNotifier->setEnabled(true);
}

void PosixTransport::writable()
{
    if (m_fd < 0 || m_pending.isEmpty()) {
        m_writeNotifier->setEnabled(false);
        return;
    }
    const qint64 n = m_zugriff->schreiben(m_fd, m_pending.constData(), static_cast<std::size_t>(m_pending.size()));
    if (n > 0)
        m_pending.remove(0, n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
        deviceFailed();
    if (m_pending.isEmpty() && m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

// Everything the device holds into the input. The terminal hands over at
// most 64 bytes a read while VMIN is above that, though more wait: after a
// full portion it is read again, until it has none left. A shorter read has
// taken all there was (a reply coming on wakes the loop again), which saves
// the read that would only say so.
bool PosixTransport::takeWaiting()
{
    char puffer[kReadChunk];
    for (;;) {
        const qint64 n = m_zugriff->lesen(m_fd, puffer, sizeof puffer);
        if (n > 0) {
            m_input.append(puffer, n);
            if (n < kTerminalPortion)
                return true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // 0: the line has hung up (an adapter pulled); EIO: the device
        // failed, or a pseudo-terminal's other end went away.
        return false;
    }
}

qint64 PosixTransport::bytesAvailable() const
{
    if (m_fd < 0)
        return 0;
    qint64 n = m_input.size();
    // Bytes below the read threshold, or come since the device was last
    // read, wait in it. Within readyRead it has just been read empty.
    int waiting = 0;
    if (!m_inReadyRead && ::ioctl(m_fd, FIONREAD, &waiting) == 0)
        n += waiting;
    return n;
}

QByteArray PosixTransport::readAll()
{
    if (m_fd < 0)
        return QByteArray();
    if (!m_inReadyRead && !takeWaiting())
        deviceFailed();
    QByteArray bytes;
    bytes.swap(m_input);
    // Were any of them received with an error? The counts say it, not the
    // bytes (a wrong byte comes as it is, a break as 00).
    if (!bytes.isEmpty())
        checkErrorCounters();
    return bytes;
}

void PosixTransport::readable()
{
    if (m_fd < 0 || m_resting || m_failing)
        return;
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
    const bool ok = takeWaiting();
    if (!m_input.isEmpty()) {
        m_inReadyRead = true;
        Q_EMIT readyRead();
        m_inReadyRead = false;
        // A device that failed is closed first (queued), as the step would
        // only find it gone; the loss then steps the link on.
        if (ok && m_fd >= 0)
            Q_EMIT readSettled();
    }
    if (!ok)
        deviceFailed();
}

void PosixTransport::deviceFailed()
{
    // The device has gone under the open port (an adapter pulled, a
    // pseudo-terminal whose other end went away): it stops being watched at
    // once, is closed outside the handler that found it, and the loss is
    // reported once.
    if (m_fd < 0 || m_failing)
        return;
    m_failing = true;
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_fd < 0 || !m_failing)
                return;
            m_failing = false;
            // Nothing is left to drain.
            closeDevice(false);
            Q_EMIT deviceLost();
        },
        Qt::QueuedConnection);
}

void PosixTransport::checkErrorCounters()
{
    if (!m_countsKept)
        return;
    LineErrorCounts now;
    if (!m_errorCounters->read(m_fd, now)) {
        m_countsKept = false;
        return;
    }
    const LineErrorCounts was = m_counts;
    m_counts = now;
    raiseRisenLineEvents(was, now, [this](int event) { Q_EMIT lineEvent(event); });
}

void PosixTransport::setReadThreshold(int bytes)
{
    // VMIN of the terminal: with VTIME 0 the device reports itself readable
    // only when that many bytes wait. The line's own settings (speed,
    // parity, frame) stay as they are, so the UART is not touched.
    bytes = qBound(1, bytes, 255);
    if (m_fd < 0 || bytes == m_readThreshold)
        return;
    if (!m_thresholdRead)
        m_thresholdRead = m_threshold.lesen(m_fd);
    if (m_thresholdRead && m_threshold.setzen(m_fd, bytes))
        m_readThreshold = bytes;
    // Raised within readyRead: the first bytes of a long reply are in, the
    // rest is on its way at the line's speed.
    if (m_inReadyRead && m_paced && m_readThreshold >= kShortestRestedReply)
        restFor(m_readThreshold - kRestEndsBefore);
}

void PosixTransport::restAfterWrite(qsizetype written)
{
    // The telegram's bytes go out and the reply's come in at the line's
    // speed: the reply cannot be whole before both have passed.
    m_onLine = written + qMax(1, m_readThreshold);
    m_sinceWrite.start();
    if (m_paced && m_readThreshold >= kShortestRestedReply && restFor(m_onLine - kRestEndsBefore))
        m_sinceWrite.invalidate(); // a reply held back says nothing of the pace
}

bool PosixTransport::restFor(qsizetype characters)
{
    const qint64 ms = characters * kCharNs / 1000000;
    if (ms < 1 || m_resting || !m_readNotifier || !m_readNotifier->isEnabled())
        return false;
    m_readNotifier->setEnabled(false);
    m_resting = true;
    m_restTimer->start(static_cast<int>(ms));
    return true;
}

void PosixTransport::endRest()
{
    if (!m_resting)
        return;
    m_resting = false;
    m_restTimer->stop();
    if (m_fd < 0 || m_failing)
        return;
    // The whole reply there already, characters before it could be: the
    // device is faster than the line, and is watched again at once from
    // now on.
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting >= m_readThreshold)
        m_paced = false;
    m_readNotifier->setEnabled(true);
}
