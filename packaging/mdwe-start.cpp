// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a program as systemd's MemoryDenyWriteExecute=yes would: no
// memory mapping may be writable and executable, none may become
// executable later (the kernel's PR_SET_MDWE, Linux 6.3 and later).
//   korvane-mdwe-start PROGRAM [ARG...]
// Exit status 77 when the kernel does not offer it (CTest: skipped).

#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#endif
#ifndef PR_MDWE_REFUSE_EXEC_GAIN
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: korvane-mdwe-start PROGRAM [ARG...]\n", stderr);
        return 64;
    }
    if (::prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0L, 0L, 0L) != 0) {
        std::perror("PR_SET_MDWE");
        return 77;
    }
    ::execv(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
