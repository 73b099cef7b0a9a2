// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a serial port could not be opened, in the words the link logs.

#include <QSerialPort>
#include <QString>

// "<device>: <the system's words>", e.g. "/dev/ttyUSB0: Permission denied".
// A port another program holds says so, naming that program where its lock
// file tells; a port refused for any reason but the device file's
// permissions counts as held.
QString portOpenError(const QString& device, QSerialPort::SerialPortError error, const QString& systemWords);
// The same for a refusal with the system's error number `err`.
QString portOpenError(const QString& device, int err);

#ifndef Q_OS_WIN
// The program that holds a port through its lock file, as "minicom
// (Prozess 1234), Sperrdatei /run/lock/LCK..ttyUSB0"; empty when no live
// process holds one. Looked for in `firstFolder`, then where the serial
// programs put them.
QString lockHolder(const QString& device, const QString& firstFolder = QString());
// The lock file's name for a device: LCK.. and the path without "/dev/",
// '/' as '_' (LCK..ttyUSB0, LCK..pts_3).
QString lockFileName(const QString& device);
#endif
