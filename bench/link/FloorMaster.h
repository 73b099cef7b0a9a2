// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The floor of the benchmark: the simplest master that can read the main
// poll, in plain C++ without Qt. One read request per open exactly as the
// link makes it (DB 10 from DW 9, 15 words: the block address, then the
// read, fourteen replies awaited), on a blocking terminal, 9600 8E1 raw with
// VMIN 1 (each read returns what has come, at least one byte), the last
// acknowledgement drained (tcdrain), the port closed. Nothing else: no
// event loop, no log, no lock file, no settings put back.

struct FloorRun {
    int requests = 0;
    int failed = 0;
    double cpuMs = 0;    // process CPU time, user and system, over all requests
    double wallMs = 0;
    long switches = 0;   // the process's context switches, voluntary and not, over all requests
};

// `requests` requests against the PLC end on `device`, `pauseMs` apart (the
// PLC end sees the port closed in between).
FloorRun runFloorMaster(const char* device, int requests, int pauseMs);
