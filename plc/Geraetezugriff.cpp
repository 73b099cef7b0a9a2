// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/Geraetezugriff.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#  include <fcntl.h>
#  include <signal.h>
#  include <time.h>
#  include <sys/file.h>
#  include <sys/ioctl.h>
#  include <termios.h>
#  include <unistd.h>
#  if defined(__linux__)
#    include <linux/serial.h>
#  endif
#endif

int Geraetezugriff::niedrigeLatenz(int fd)
{
#if defined(__linux__)
    serial_struct s{};
    if (::ioctl(fd, TIOCGSERIAL, &s) != 0)
        return errno;
    if (s.flags & ASYNC_LOW_LATENCY)
        return 0;
    s.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd, TIOCSSERIAL, &s) != 0)
        return errno;
    // Some drivers take the call and keep their own flags.
    serial_struct danach{};
    if (::ioctl(fd, TIOCGSERIAL, &danach) != 0)
        return errno;
    return (danach.flags & ASYNC_LOW_LATENCY) ? 0 : NichtUebernommen;
#else
    (void)fd;
    return EINVAL;
#endif
}

#ifndef _WIN32
int Geraetezugriff::oeffnen(const QByteArray& pfad)
{
    int fd;
    do {
        fd = ::open(pfad.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void Geraetezugriff::schliessen(int fd)
{
    ::close(fd); // not retried on EINTR: the descriptor is gone either way
}

qint64 Geraetezugriff::lesen(int fd, char* puffer, std::size_t n)
{
    return ::read(fd, puffer, n);
}

qint64 Geraetezugriff::schreiben(int fd, const char* daten, std::size_t n)
{
    return ::write(fd, daten, n);
}

int Geraetezugriff::sperren(int fd)
{
    int r;
    while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (r != 0)
        return errno;
    if (::ioctl(fd, TIOCEXCL) != 0)
        return errno;
    return 0;
}

int Geraetezugriff::einstellen(int fd, QByteArray& vorher)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return errno;
    vorher = QByteArray(reinterpret_cast<const char*>(&t), sizeof t);
    ::cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | CSTOPB | PARODD);
#  ifdef CRTSCTS
    t.c_cflag &= ~CRTSCTS;
#  endif
    t.c_cflag |= CS8 | PARENB | CLOCAL | CREAD;
    // Parity is not checked on input: a wrong byte comes as it is, and the
    // driver's error counts tell of it.
    t.c_iflag &= ~(PARMRK | INPCK | IXON | IXOFF | IXANY);
    t.c_iflag |= IGNPAR;
    // Readable at one byte until the link sets the threshold for a reply;
    // and with VMIN at least 1 a read of an empty device says EAGAIN, while
    // 0 from it means the line has hung up (with VMIN 0 it would return 0).
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    int r;
    while ((r = ::tcsetattr(fd, TCSANOW, &t)) != 0 && errno == EINTR) {
    }
    // A pseudo-terminal keeps no parity (it clears PARENB): taken as it is.
    return r != 0 ? errno : 0;
}

void Geraetezugriff::zuruecksetzen(int fd, const QByteArray& vorher)
{
    if (vorher.size() != static_cast<qsizetype>(sizeof(termios)))
        return;
    termios t{};
    std::memcpy(&t, vorher.constData(), sizeof t);
    while (::tcsetattr(fd, TCSANOW, &t) != 0 && errno == EINTR) {
    }
}
#else
int Geraetezugriff::oeffnen(const QByteArray&)
{
    errno = ENOSYS;
    return -1;
}
void Geraetezugriff::schliessen(int) {}
qint64 Geraetezugriff::lesen(int, char*, std::size_t)
{
    return -1;
}
qint64 Geraetezugriff::schreiben(int, const char*, std::size_t)
{
    return -1;
}
int Geraetezugriff::sperren(int)
{
    return ENOSYS;
}
int Geraetezugriff::einstellen(int, QByteArray&)
{
    return ENOSYS;
}
void Geraetezugriff::zuruecksetzen(int, const QByteArray&) {}
#endif

#ifndef _WIN32
namespace {
// Interrupts a tcdrain that outlasts its deadline: a timer of the calling
// thread raises this signal, whose handler does nothing, so the drain
// returns EINTR.
const int kWakeSignal = SIGRTMIN + 7;
void wakeWithoutAction(int) {}
} // namespace
#endif

bool letzteZeichenGesendet(int fd, const QDeadlineTimer& deadline)
{
#ifndef _WIN32
    if (fd < 0)
        return false;
    static const bool handlerSet = [] {
        struct sigaction sa {};
        sa.sa_handler = wakeWithoutAction;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: the drain is to return
        return ::sigaction(kWakeSignal, &sa, nullptr) == 0;
    }();
    timer_t timer{};
    bool timerSet = false;
#  if defined(__linux__)
    if (handlerSet) {
        sigevent ev{};
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev.sigev_signo = kWakeSignal;
        ev._sigev_un._tid = static_cast<pid_t>(::gettid());
        timerSet = ::timer_create(CLOCK_MONOTONIC, &ev, &timer) == 0;
    }
#  endif
    bool out = false;
    while (!deadline.hasExpired()) {
        if (timerSet) {
            // Re-armed each round: a SIGTERM that cut the drain short leaves
            // it waiting for what is left of the deadline.
            const qint64 ns = qMax<qint64>(deadline.remainingTimeNSecs(), 1);
            itimerspec at{};
            at.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
            at.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
            ::timer_settime(timer, 0, &at, nullptr);
        }
        // TCSBRK: returns once the last stop bit is out (or at once on a
        // device that has gone away).
        if (::tcdrain(fd) == 0) {
            out = true;
            break;
        }
        if (errno != EINTR)
            break;
    }
    if (timerSet)
        ::timer_delete(timer);
    return out;
#else
    (void)fd;
    (void)deadline;
    return true;
#endif
}


QString niedrigeLatenzZeile(int ergebnis)
{
    if (ergebnis == 0)
        return QStringLiteral("Niedrige Latenz vom Treiber übernommen");
    if (ergebnis == Geraetezugriff::NichtUebernommen)
        return QStringLiteral("Niedrige Latenz vom Treiber nicht übernommen");
    return QStringLiteral("Niedrige Latenz vom Treiber nicht übernommen: ") + QString::fromLocal8Bit(std::strerror(ergebnis));
}
