// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The second floor of the benchmark: the simplest master that Qt's serial
// port and event loop allow, without the link. The same read request as
// bench/link/FloorMaster.h (DB 10 from DW 9, 15 words, fourteen replies),
// one per open of a QSerialPort at 9600 8E1: each telegram written, the
// event loop run until its reply is whole (readyRead at every byte, as
// QSerialPort leaves the device), the last acknowledgement drained, the
// port closed. No engine, no log, no threshold, no rest, no line-error
// counts; what it costs above the plain C++ floor is what QSerialPort (its
// lock file among it) and the event loop cost any master built on them.

#include "bench/link/FloorMaster.h"

#include <QString>

// `requests` requests against the PLC end on `device`, `pauseMs` apart.
// CPU time as FloorRun's: the process's, user and system.
FloorRun runQtFloorMaster(const QString& device, int requests, int pauseMs);
