// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/LeseSchwelle.h"

#include <cerrno>

#if defined(__linux__)
// The kernel's own settings structure, as TCGETS and TCSETS take it (the C
// library's struct termios is laid out differently).
#  include <asm/ioctls.h>
#  include <asm/termbits.h>
// Keeps one copy of a terminal's settings, filled by lesen; setzen changes the read threshold in
// it and writes the whole copy back. So lesen must succeed first, and settings changed elsewhere
// since then are overwritten. On Windows both report failure.
extern "C" int ioctl(int fd, unsigned long request, ...);
using Geraeteeinstellung = struct termios;
static int holen(int fd, Geraeteeinstellung* t)
{
    return ioctl(fd, TCGETS, t);
}
static int schreiben(int fd, const Geraeteeinstellung* t)
{
    return ioctl(fd, TCSETS, t);
}
#elif !defined(_WIN32)
#  include <termios.h>
using Geraeteeinstellung = struct termios;
static int holen(int fd, Geraeteeinstellung* t)
{
    return tcgetattr(fd, t);
}
static int schreiben(int fd, const Geraeteeinstellung* t)
{
    return tcsetattr(fd, TCSANOW, t);
}
#endif

#if defined(_WIN32)
struct LeseSchwelle::Einstellung {};
LeseSchwelle::LeseSchwelle() = default;
LeseSchwelle::~LeseSchwelle() = default;
bool LeseSchwelle::lesen(int)
{
    return false;
}
bool LeseSchwelle::setzen(int, int)
{
    return false;
}
#else
struct LeseSchwelle::Einstellung {
    Geraeteeinstellung t{};
};

LeseSchwelle::LeseSchwelle() = default;
// Defaulted here, where Einstellung is complete, as unique_ptr needs to delete it.
LeseSchwelle::~LeseSchwelle() = default;

bool LeseSchwelle::lesen(int fd)
{
    auto e = std::make_unique<Einstellung>();
    int r;
    while ((r = holen(fd, &e->t)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
        // Drops an earlier copy too, so setzen then refuses instead of writing stale settings.
        m_einstellung.reset();
        return false;
    }
    m_einstellung = std::move(e);
    return true;
}

bool LeseSchwelle::setzen(int fd, int bytes)
{
    // VMIN is one byte: 256 would wrap to 0, and reads would no longer wait for data.
    if (!m_einstellung || bytes < 1 || bytes > 255)
        return false;
    m_einstellung->t.c_cc[VMIN] = static_cast<cc_t>(bytes);
    m_einstellung->t.c_cc[VTIME] = 0;
    int r;
    // Only an interrupted call is repeated; any other error ends the loop.
    while ((r = schreiben(fd, &m_einstellung->t)) != 0 && errno == EINTR) {
    }
    return r == 0;
}
#endif
