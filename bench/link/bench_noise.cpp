// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-bench-noise: the program at debug level 1 on a line that babbles.
//
// A process of its own sits on the far end of a pseudo-terminal and sends
// one random byte every 1.15 ms (the rate of a 9600 baud 8E1 line that never
// stops), whatever the program sends. The program runs as it does for a
// user: the debug window shown at level 1, the main window polling every
// 1500 ms. Every poll opens the port, finds no reply it knows among the
// bytes, logs the growing receive buffer on every byte, and ends by its
// 2000 ms time-out. Prints, over the run:
//  - the CPU share of wall time;
//  - the resident memory, largest seen (sampled every second) and at the end;
//  - the longest stall of the event loop: a 10 ms timer's longest gap beyond
//    its period (any handler, paint or log feed that holds the loop shows here);
//  - what the protocol log and its view hold at the end.
//
//   korvane-bench-noise [--seconds N] [--byte-ms MS]    (default 300 s, 1.1458 ms)

#include "main/frmHaupt.h"
#include "messung/Messkern.h"
#include "plc/Ereignisschleife.h"
#include "plc/Form1.h"
#include "plc/SerialTransport.h"
#include "tests/support/Einstellungen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr double kCpuTarget = 15.0;   // % of wall time
constexpr double kRssTargetMb = 60.0;
constexpr double kStallTargetMs = 50.0;
constexpr int kTickMs = 10;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

double rssMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The babbling far end: a random byte every `byteNs`, on an absolute
// schedule; what the program sends is read and dropped. Bytes sent while the
// program has the port closed are lost, as on a line.
[[noreturn]] void babble(int master, long long byteNs)
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::mt19937 random(12345);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    char sink[4096];
    for (;;) {
        next.tv_nsec += byteNs;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        while (::read(master, sink, sizeof sink) > 0) {
        }
        const char b = static_cast<char>(random() & 0xFF);
        (void)!::write(master, &b, 1);
    }
}

const char* mark(bool ok)
{
    return ok ? "ok" : "OVER";
}
} // namespace

int main(int argc, char** argv)
{
    double seconds = 300;
    double byteMs = 11.0 * 1000.0 / 9600.0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (!std::strcmp(argv[i], "--byte-ms") && i + 1 < argc) {
            byteMs = std::max(0.01, std::atof(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: korvane-bench-noise [--seconds N] [--byte-ms MS]\n"
                                 "  --seconds   length of the run (300)\n"
                                 "  --byte-ms   one random byte every MS milliseconds (1.1458, 9600 baud 8E1)\n");
            return 2;
        }
    }

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("korvane-bench-noise: pseudo-terminal");
        return 1;
    }
    const QString slave = QString::fromLocal8Bit(ptsname(master));
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    const pid_t child = fork();
    if (child == 0)
        babble(master, static_cast<long long>(byteMs * 1e6));
    ::close(master);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    eigeneEinstellungen(home);
    schlankeEreignisschleife(); // as the programs run
    QApplication app(argc, argv);
    setze(QStringLiteral("Speicher/Ordner"), home.filePath(QStringLiteral("Speicher")));
    setze(QStringLiteral("Debug/Level"), QStringLiteral("1"));
    std::printf("korvane-bench-noise: debug level 1, main window polling, a random byte every %.4f ms on %s, "
                "%.0f s\n\n",
                byteMs, qPrintable(slave), seconds);
    std::fflush(stdout);

    LinkDienst dienst(std::make_unique<SerialTransport>([slave](int) { return slave; }), LinkDienst::Faden::Hier);
    Form1 form1(dienst);
    form1.Form_Load(); // level 1: the debug window shows
    Messkern kern(form1.link());
    frmHaupt haupt(form1, kern);
    haupt.show();
    kern.starten();

    double worstStallMs = 0, maxRss = 0;
    std::vector<double> stalls;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        if (sinceTick.isValid()) {
            const double late = sinceTick.nsecsElapsed() / 1e6 - kTickMs;
            stalls.push_back(late);
            worstStallMs = std::max(worstStallMs, late);
        }
        sinceTick.start();
    });
    QTimer sample;
    sample.setInterval(1000);
    QObject::connect(&sample, &QTimer::timeout, &sample, [&] { maxRss = std::max(maxRss, rssMb()); });

    const double rss0 = rssMb();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    tick.start();
    sample.start();
    // The program's own event loop; the polls nest theirs inside it.
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [&] {
        kern.anhalten();
        tick.stop();
        sample.stop();
        app.exit(0); // not quit(): the debug window refuses to close
    });
    app.exec();
    // A poll may still be waiting: let it end by its time-out.
    while (form1.link().belegt())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double cpu = cpuSeconds() - cpu0;
    const double wallS = wall.nsecsElapsed() / 1e9;
    const double rssEnd = rssMb();
    maxRss = std::max(maxRss, rssEnd);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);

    std::sort(stalls.begin(), stalls.end());
    const double p99 = stalls.empty() ? 0 : stalls[std::min(stalls.size() - 1, size_t(0.99 * stalls.size()))];
    const double share = 100.0 * cpu / wallS;
    std::printf("| figure | measured | target |\n|---|---|---|\n");
    std::printf("| CPU share of wall time (%.0f s) | %.1f %% | < %.0f %% %s |\n", wallS, share, kCpuTarget,
                mark(share < kCpuTarget));
    std::printf("| resident memory, largest / at start / at the end | %.1f / %.1f / %.1f MB | < %.0f MB %s |\n", maxRss,
                rss0, rssEnd, kRssTargetMb, mark(maxRss < kRssTargetMb));
    std::printf("| event loop: longest stall beyond a %d ms timer's period / 99th pct. | %.1f / %.1f ms | < %.0f ms %s |\n",
                kTickMs, worstStallMs, p99, kStallTargetMs, mark(worstStallMs < kStallTargetMs));
    std::printf("| protocol log at the end: lines / characters | %d / %lld | ≤ %d / %lld |\n",
                form1.protokoll().lineCount(), static_cast<long long>(form1.protokoll().charCount()),
                form1.protokoll().maxLines(), static_cast<long long>(form1.protokoll().maxChars()));
    std::printf("| debug view at the end: lines / characters | %d / %lld | |\n", form1.Text1->blockCount(),
                static_cast<long long>(form1.Text1->document()->characterCount()));
    std::printf("| largest resident set by the kernel's count (ru_maxrss) | %.1f MB | |\n", u.ru_maxrss / 1024.0);
    const bool ok = share < kCpuTarget && maxRss < kRssTargetMb && worstStallMs < kStallTargetMs;
    return ok ? 0 : 1;
}
