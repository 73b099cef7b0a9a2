// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/link/FloorMaster.h"
#include "bench/link/FloorRequest.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {
using namespace floorrequest;

// Runs the read request over a raw blocking descriptor and measures what a series of them costs.
// For each request, runFloorMaster calls requestOn, which opens the port, passes a Master to
// readMainPoll and closes the port again. The Master only borrows the descriptor. Its exchanges
// send first, then read until a predicate accepts the bytes.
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
            // The 2000 ms start afresh on each pass, so they limit the silence between chunks, not
            // the whole reply.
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
        // Waiting goes by length alone and the content is compared afterwards: with a three-byte
        // reply, two bytes keep it waiting and four fail the comparison.
        return send(telegram) && receive(r, [&](const Bytes& got) { return got.size() >= reply.size(); }) && r == reply;
    }
    bool exchangeLong(const Bytes& telegram, size_t shortest, Bytes& r)
    {
        return send(telegram) && receive(r, [&](const Bytes& got) { return got.size() >= shortest && endsWithDleEtx(got); });
    }

private:
    int m_fd;
};

bool requestOn(const char* device)
{
    const int fd = ::open(device, O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    // cfmakeraw clears PARENB and the character size, so these flags must be set after it.
    t.c_cflag |= PARENB | CS8 | CREAD | CLOCAL;
    t.c_cflag &= ~static_cast<tcflag_t>(PARODD | CSTOPB | CRTSCTS);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);

    Master m(fd);
    const bool ok = floorrequest::readMainPoll(m);
    // No reply confirms the closing acknowledgement, so its bytes are drained before the close.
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
        if (!requestOn(device))
            ++run.failed;
        ++run.requests;
        // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
        timespec pause{pauseMs / 1000, (pauseMs % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
    }
    run.cpuMs = cpuMs() - cpu0;
    run.wallMs = wallMs() - wall0;
    run.switches = switches() - sw0;
    return run;
}
