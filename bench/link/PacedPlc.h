// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PLC end of the benchmark: the simulated PLC's exchange core on the
// master side of a pseudo-terminal, in a process of its own, with the line
// modelled byte for byte at 9600 baud 8E1 (11 bits, 1.1458 ms a byte) in both
// directions:
//  - a telegram from the PC occupies the line for its bytes' time; the PLC
//    has it only when its last byte is through;
//  - the reply starts right then (no think time, unless asked for), and each
//    of its bytes is handed to the PC when its stop bit is through, at an
//    absolute time, so that timer latencies do not add up; or, with a USB
//    adapter's latency timer, in the adapter's packets.
// Nothing else runs in that process, so the program's CPU time is its own.
//
// One line per request (the PC's port opened and closed again) goes to the
// records file:
//   req <first byte start ns> <last byte end ns> <bytes PC→PLC> <bytes PLC→PC>
//       <late ns, worst byte> <turnaround ns>,<turnaround ns>,...
// Times are CLOCK_MONOTONIC. A turnaround runs from the moment the last byte
// of a reply was handed to the PC to the moment the PC's next telegram
// arrived.

#include <QByteArray>
#include <cstdio>

class SimPlc;

struct PacedPlcOptions {
    double byteNs = 11.0 * 1e9 / 9600.0;
    long long thinkNs = 0;
    // > 0: the PC gets the bytes as through a USB serial adapter, in packets
    // of up to 62 bytes: a full one at once, else what has crossed the line
    // when the adapter's latency timer runs out, every usbLatencyNs.
    long long usbLatencyNs = 0;
};

// Serves `masterFd` until the process is ended. Writes records to `records`.
[[noreturn]] void runPacedPlc(int masterFd, SimPlc& plc, const PacedPlcOptions& options, std::FILE* records);
