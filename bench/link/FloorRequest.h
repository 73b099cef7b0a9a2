// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the two floors of the benchmark share: the main poll's read request
// (DB 10 from DW 9, 15 words) as the link makes it, telegram by telegram,
// over any master that can send a telegram and await its reply; and the
// process's clocks. Plain C++, no Qt.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <sys/resource.h>
#include <time.h>

namespace floorrequest {
using Bytes = std::string;

inline Bytes b(std::initializer_list<int> list)
{
    Bytes s;
    for (int c : list)
        s.push_back(static_cast<char>(c));
    return s;
}

// A reply ends with DLE ETX when the run of DLEs before the ETX is odd.
inline bool endsWithDleEtx(const Bytes& r)
{
    if (r.size() < 2 || r.back() != 0x03)
        return false;
    size_t run = 0;
    for (size_t i = r.size() - 1; i-- > 0 && r[i] == 0x10;)
        ++run;
    return run % 2 == 1;
}

inline Bytes undouble(const Bytes& r)
{
    Bytes u;
    for (size_t i = 0; i < r.size(); ++i) {
        u.push_back(r[i]);
        if (r[i] == 0x10 && i + 1 < r.size() && r[i + 1] == 0x10)
            ++i;
    }
    return u;
}

// The sixteen telegrams and fourteen replies of one read of the main poll.
// `Master` has
//   bool send(const Bytes& telegram);
//   bool exchange(const Bytes& telegram, const Bytes& reply); // the exact reply
//   bool exchangeLong(const Bytes& telegram, size_t shortest, Bytes& reply); // up to DLE ETX
template <class Master>
bool readMainPoll(Master& m)
{
    const Bytes ack = b({0x10, 0x06});
    const int db = 10, dw = 9, words = 15;
    Bytes r;
    if (!(m.exchange(b({0x02}), ack) && m.exchange(b({0x1A}), b({0x02})) && m.exchange(ack, b({0x16, 0x10, 0x03}))
          && m.exchange(b({0x10, 0x06, 0x01, db, 0x10, 0x04}), b({0x10, 0x06, 0x02})) && m.exchangeLong(ack, 15, r)))
        return false;
    const Bytes u = undouble(r);
    const int start = (static_cast<unsigned char>(u[1]) << 8) | static_cast<unsigned char>(u[2]);
    const int a = start + 2 * dw, e = a + 2 * words - 1;
    return m.exchange(ack, b({0x02})) && m.exchange(ack, b({0x12, 0x10, 0x03})) && m.send(ack) // state 150
        && m.exchange(b({0x02}), ack) && m.exchange(b({0x04}), b({0x02})) && m.exchange(ack, b({0x16, 0x10, 0x03}))
        && m.exchange(b({0x10, 0x06, (a >> 8) & 0xFF, a & 0xFF, (e >> 8) & 0xFF, e & 0xFF, 0x10, 0x04}),
                      b({0x10, 0x06, 0x02}))
        && m.exchangeLong(ack, 2 * words + 7, r) && undouble(r.substr(5, r.size() - 7)).size() == 2 * words
        && m.exchange(ack, b({0x02})) && m.exchange(ack, b({0x12, 0x10, 0x03})) && m.send(ack);
}

// The process's CPU time, user and system, all its threads, in ms (the
// scheduler's own count, to the nanosecond).
inline double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The process's context switches, voluntary and not.
inline long switches()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

inline double wallMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
} // namespace floorrequest
