// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The read threshold of an open terminal: VMIN, with VTIME 0, so that the
// device reports itself readable only once that many bytes wait. It changes
// at nearly every telegram of a request, and the C library's tcsetattr reads
// the settings back around its write (three system calls); here it is one,
// on the settings read once after the port opened. The line's own settings
// (speed, parity, frame) are written back as they were read.

#include <memory>

class LeseSchwelle {
public:
    LeseSchwelle();
    ~LeseSchwelle();
    LeseSchwelle(const LeseSchwelle&) = delete;
    LeseSchwelle& operator=(const LeseSchwelle&) = delete;

    // The device's settings as they are now; false when `fd` is no terminal.
    bool lesen(int fd);
    // Sets VMIN to `bytes` (1–255) on the settings read; false when the
    // settings were not read or the device refuses.
    bool setzen(int fd, int bytes);

private:
    struct Einstellung;
    std::unique_ptr<Einstellung> m_einstellung;
};
