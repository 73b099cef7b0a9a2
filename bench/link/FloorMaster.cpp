#include "bench/link/FloorMaster.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {
using Bytes = std::string;

Bytes b(std::initializer_list<int> list)
{
    Bytes s;
    for (int c : list)
        s.push_back(static_cast<char>(c));
    return s;
}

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

// A reply ends with DLE ETX when the run of DLEs before the ETX is odd.
bool endsWithDleEtx(const Bytes& r)
{
    if (r.size() < 2 || r.back() != 0x03)
        return false;
    size_t run = 0;
    for (size_t i = r.size() - 1; i-- > 0 && r[i] == 0x10;)
        ++run;
    return run % 2 == 1;
}

Bytes undouble(const Bytes& r)
{
    Bytes u;
    for (size_t i = 0; i < r.size(); ++i) {
        u.push_back(r[i]);
        if (r[i] == 0x10 && i + 1 < r.size() && r[i + 1] == 0x10)
            ++i;
    }
    return u;
}

class Master {
public:
    explicit Master(int fd) : m_fd(fd) {}

    bool send(const Bytes& t) { return ::write(m_fd, t.data(), t.size()) == static_cast<ssize_t>(t.size()); }

    // Reads until `done` says the reply is whole; false after 2 s without it.
    template <class Done>
    bool receive(Bytes& r, Done done)
    {
        r.clear();
        char buf[256];
        while (!done(r)) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                return false;
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0 && errno != EINTR)
                return false;
            if (n > 0)
                r.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    bool exchange(const Bytes& telegram, const Bytes& reply)
    {
        Bytes r;
        return send(telegram) && receive(r, [&](const Bytes& got) { return got.size() >= reply.size(); }) && r == reply;
    }
    bool exchangeLong(const Bytes& telegram, size_t shortest, Bytes& r)
    {
        return send(telegram) && receive(r, [&](const Bytes& got) { return got.size() >= shortest && endsWithDleEtx(got); });
    }

private:
    int m_fd;
};

bool readMainPoll(const char* device)
{
    const int fd = ::open(device, O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag |= PARENB | CS8 | CREAD | CLOCAL;
    t.c_cflag &= ~static_cast<tcflag_t>(PARODD | CSTOPB | CRTSCTS);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);

    Master m(fd);
    const Bytes ack = b({0x10, 0x06});
    const int db = 10, dw = 9, words = 15;
    Bytes r;
    bool ok = m.exchange(b({0x02}), ack) && m.exchange(b({0x1A}), b({0x02}))
        && m.exchange(ack, b({0x16, 0x10, 0x03})) && m.exchange(b({0x10, 0x06, 0x01, db, 0x10, 0x04}), b({0x10, 0x06, 0x02}))
        && m.exchangeLong(ack, 15, r);
    if (ok) {
        const Bytes u = undouble(r);
        const int start = (static_cast<unsigned char>(u[1]) << 8) | static_cast<unsigned char>(u[2]);
        const int a = start + 2 * dw, e = a + 2 * words - 1;
        ok = m.exchange(ack, b({0x02})) && m.exchange(ack, b({0x12, 0x10, 0x03})) && m.send(ack) // state 150
            && m.exchange(b({0x02}), ack) && m.exchange(b({0x04}), b({0x02})) && m.exchange(ack, b({0x16, 0x10, 0x03}))
            && m.exchange(b({0x10, 0x06, (a >> 8) & 0xFF, a & 0xFF, (e >> 8) & 0xFF, e & 0xFF, 0x10, 0x04}),
                          b({0x10, 0x06, 0x02}))
            && m.exchangeLong(ack, 2 * words + 7, r) && undouble(r.substr(5, r.size() - 7)).size() == 2 * words
            && m.exchange(ack, b({0x02})) && m.exchange(ack, b({0x12, 0x10, 0x03})) && m.send(ack);
    }
    while (::tcdrain(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
    return ok;
}
} // namespace

FloorRun runFloorMaster(const char* device, int requests, int pauseMs)
{
    FloorRun run;
    const double cpu0 = cpuMs(), wall0 = wallMs();
    const long sw0 = switches();
    for (int i = 0; i < requests; ++i) {
        if (!readMainPoll(device))
            ++run.failed;
        ++run.requests;
        timespec pause{pauseMs / 1000, (pauseMs % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    run.cpuMs = cpuMs() - cpu0;
    run.wallMs = wallMs() - wall0;
    run.switches = switches() - sw0;
    return run;
}
