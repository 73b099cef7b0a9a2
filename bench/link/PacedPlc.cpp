// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/link/PacedPlc.h"

#include "plcsim/SimPlc.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <poll.h>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr long long kSpinAfterCloseNs = 50000000; // 50 ms
constexpr long long kDozeAfterCloseNs = 1000000000; // 1 s
constexpr size_t kUsbPacketBytes = 62;

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

struct OutByte {
    char byte;
    long long dueNs;  // its stop bit is through: hand it to the PC
    bool lastOfReply;
};

struct Request {
    bool started = false;
    long long firstStartNs = 0;
    long long lastEndNs = 0;
    int rx = 0, tx = 0;
    long long worstLateNs = 0;
    std::vector<long long> turnarounds;
};
} // namespace

void runPacedPlc(int masterFd, SimPlc& plc, const PacedPlcOptions& o, std::FILE* records)
{
    std::deque<OutByte> out;
    bool open = false;
    int connection = 0;
    long long rxFreeNs = 0;      // the PC→PLC direction is busy until then
    long long txFreeNs = 0;      // the PLC→PC direction is busy until then
    long long replyEndNs = -1;   // last reply handed over, no telegram since
    long long usbTickNs = 0;     // the USB adapter's next latency tick
    Request req;
    char buf[4096];

    const auto finish = [&] {
        if (req.started) {
            std::string ta;
            for (long long t : req.turnarounds) {
                if (!ta.empty())
                    ta += ',';
                ta += std::to_string(t);
            }
            std::fprintf(records, "req %lld %lld %d %d %lld %s\n", req.firstStartNs, req.lastEndNs, req.rx, req.tx,
                         req.worstLateNs, ta.empty() ? "-" : ta.c_str());
            std::fflush(records);
        }
        req = Request();
        out.clear();
        replyEndNs = -1;
        plc.reset();
    };

    // A process that sleeps wakes late: tens of microseconds as a rule, and
    // on a virtual machine now and then milliseconds. The line's hardware is
    // never late, so while a request runs (and shortly after, for the next
    // one to come) this end does not sleep at all: it looks at the line and
    // the clock all the time.
    long long closedSinceNs = nowNs();
    for (;;) {
        if (!open) {
            // A closed slave keeps the master in POLLHUP.
            pollfd p{masterFd, POLLIN, 0};
            ::poll(&p, 1, 0);
            if (p.revents & POLLHUP) {
                // Closed for long (another PLC end of the run is in use):
                // a millisecond between looks, so as not to take the CPU
                // the master and the program run on.
                const long long closedNs = nowNs() - closedSinceNs;
                if (closedNs > kSpinAfterCloseNs) {
                    timespec pause{0, closedNs > kDozeAfterCloseNs ? 1000000 : 20000};
                    nanosleep(&pause, nullptr);
                }
                continue;
            }
            open = true;
            ++connection;
            plc.reset();
        }

        pollfd p{masterFd, POLLIN, 0};
        ::poll(&p, 1, 0);

        if (p.revents & POLLIN) {
            const ssize_t n = ::read(masterFd, buf, sizeof buf);
            const long long arrived = nowNs();
            if (n > 0) {
                if (replyEndNs >= 0) {
                    req.turnarounds.push_back(arrived - replyEndNs);
                    replyEndNs = -1;
                }
                // The bytes cross the line one after the other.
                for (ssize_t i = 0; i < n; ++i) {
                    const long long start = std::max(arrived, rxFreeNs);
                    if (!req.started) {
                        req.started = true;
                        req.firstStartNs = start;
                    }
                    rxFreeNs = start + static_cast<long long>(o.byteNs);
                }
                req.rx += static_cast<int>(n);
                req.lastEndNs = std::max(req.lastEndNs, rxFreeNs);
                const QByteArray reply = plc.receive(QByteArray(buf, static_cast<int>(n)), connection);
                if (!reply.isEmpty()) {
                    const long long begin = std::max(rxFreeNs + o.thinkNs, txFreeNs);
                    for (int i = 0; i < reply.size(); ++i)
                        out.push_back({reply[i], begin + static_cast<long long>((i + 1) * o.byteNs), i == reply.size() - 1});
                    txFreeNs = out.back().dueNs;
                    req.tx += static_cast<int>(reply.size());
                }
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // EIO: the PC closed its port; the request is over.
            open = false;
            closedSinceNs = nowNs();
            finish();
            continue;
        }
        if (p.revents & (POLLHUP | POLLERR)) {
            open = false;
            closedSinceNs = nowNs();
            finish();
            continue;
        }

        // Hand over every byte that is due; through a USB adapter, a packet
        // when it is full or when the adapter's timer runs out.
        size_t allowed = out.size();
        if (o.usbLatencyNs > 0 && !out.empty()) {
            const long long now = nowNs();
            size_t crossed = 0;
            while (crossed < out.size() && out[crossed].dueNs <= now)
                ++crossed;
            if (crossed >= kUsbPacketBytes) {
                allowed = kUsbPacketBytes;
            } else if (crossed > 0 && now >= usbTickNs) {
                allowed = crossed;
                usbTickNs = (now / o.usbLatencyNs + 1) * o.usbLatencyNs;
            } else {
                allowed = 0;
                if (now >= usbTickNs)
                    usbTickNs = (now / o.usbLatencyNs + 1) * o.usbLatencyNs;
            }
        }
        while (allowed > 0 && !out.empty() && out.front().dueNs <= nowNs()) {
            --allowed;
            const OutByte b = out.front();
            if (::write(masterFd, &b.byte, 1) != 1)
                break;
            const long long sent = nowNs();
            req.worstLateNs = std::max(req.worstLateNs, sent - b.dueNs);
            req.lastEndNs = std::max(req.lastEndNs, b.dueNs);
            out.pop_front();
            if (b.lastOfReply && out.empty())
                replyEndNs = sent;
        }
    }
}
