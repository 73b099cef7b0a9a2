// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The serial transport of this system: straight on the device through
// termios on Linux, through QSerialPort elsewhere. The device for port n
// comes from the settings (Ports/COMn), so a port number can name a USB
// adapter or a pseudo-terminal.

#if defined(__linux__)
#  include "plc/PosixTransport.h"
using SerialTransport = PosixTransport;
#else
#  include "plc/QtSerialTransport.h"
using SerialTransport = QtSerialTransport;
#endif
