// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-plcsim: the heating plant's S5-100U on a pseudo-terminal.
// Prints the slave's path as its first line of output (and again whenever
// the device comes back after SIGUSR1), then serves the programming port
// until it gets SIGTERM, SIGINT or SIGHUP, or its parent ends.

#include "plcsim/PtyPlc.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
// The write end belongs to the signal handler and the read end to the notifier in main(). Both
// stay -1 until pipe() fills them, which is why the handlers are installed after it.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed. The
// signal number goes into the pipe as one byte, and the Qt work it asks for is done later from the
// event loop.
void onSignal(int sig)
{
    const char c = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// An absent option returns true and leaves `out` alone, so the default in Options stands. A value
// of 1.5 or -0.1 prints its line and returns false; `out` has been overwritten by then, so the
// caller must not go on with it.
bool rate(QCommandLineParser& p, const QString& name, double& out)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    out = p.value(name).toDouble(&ok);
    if (!ok || out < 0 || out > 1) {
        std::fprintf(stderr, "korvane-plcsim: --%s wants a rate from 0 to 1\n", qPrintable(name));
        return false;
    }
    return true;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvane-plcsim"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "The Korvane heating plant's PLC (SIMATIC S5-100U, AS511 programming port) on a pseudo-terminal.\n"
        "The first line of output is the device to open as the serial port.\n"
        "SIGUSR1 takes the device away and brings it back after --vanish-ms."));
    p.addHelpOption();
    p.addOptions({
        {QStringLiteral("link"), QStringLiteral("Make a symbolic link <path> to the device (an existing link is replaced; removed at the end)."),
         QStringLiteral("path")},
        {QStringLiteral("pace"), QStringLiteral("Send at the line's rate, 9600 baud 8E1 (1.146 ms a byte); default: at once.")},
        {QStringLiteral("latency"), QStringLiteral("Think time before each reply (default 0)."), QStringLiteral("ms")},
        {QStringLiteral("usb-latency"),
         QStringLiteral("Bytes reach the PC as through a USB adapter: in packets of up to 62 bytes every <ms> "
                        "milliseconds (its latency timer; FTDI: 16 by default, 1 set low)."),
         QStringLiteral("ms")},
        {QStringLiteral("speed"), QStringLiteral("Plant time runs <n> times faster than real time (default 1)."),
         QStringLiteral("n")},
        {QStringLiteral("start"), QStringLiteral("Plant clock at start, yyyy-MM-ddThh:mm:ss (default: now)."),
         QStringLiteral("time")},
        {QStringLiteral("no-plant"), QStringLiteral("Memory only: data blocks change only when the PC writes them.")},
        {QStringLiteral("seed"), QStringLiteral("Seed of faults, weather and sensor noise (default 1)."), QStringLiteral("n")},
        {QStringLiteral("nak"), QStringLiteral("Rate of replies replaced by NAK (10 15)."), QStringLiteral("rate")},
        {QStringLiteral("silence"), QStringLiteral("Rate of replies left out."), QStringLiteral("rate")},
        {QStringLiteral("garbage"), QStringLiteral("Rate of replies replaced by random bytes."), QStringLiteral("rate")},
        {QStringLiteral("split"), QStringLiteral("Rate of replies sent byte by byte with pauses."), QStringLiteral("rate")},
        {QStringLiteral("extra"), QStringLiteral("Rate of replies sent with one byte too many."), QStringLiteral("rate")},
        {QStringLiteral("short"), QStringLiteral("Rate of data replies that lose their last word."), QStringLiteral("rate")},
        {QStringLiteral("burner-faults"), QStringLiteral("Burner faults per plant hour (default 0.05)."),
         QStringLiteral("n")},
        {QStringLiteral("transcript"), QStringLiteral("Write every open, close, telegram and reply to <file>."),
         QStringLiteral("file")},
        {QStringLiteral("vanish-ms"), QStringLiteral("How long the device stays away after SIGUSR1 (default 3000)."),
         QStringLiteral("ms")},
    });
    // process() ends the program itself on --help or an unknown option, so what follows sees a
    // command line that parsed. The values are still plain text at this point.
    p.process(app);

    PtyPlc::Options o;
    o.link = p.value(QStringLiteral("link"));
    o.pace = p.isSet(QStringLiteral("pace"));
    o.plant = !p.isSet(QStringLiteral("no-plant"));
    o.transcript = p.value(QStringLiteral("transcript"));
    bool ok = true;
    // Takes `out` as auto& so that one lambda serves fields of different numeric types. A bad
    // value clears `ok` but does not stop, so two bad numbers give two messages in one run.
    auto number = [&](const QString& name, auto& out) {
        if (!p.isSet(name))
            return;
        bool good = false;
        const double v = p.value(name).toDouble(&good);
        if (!good || v < 0) {
            std::fprintf(stderr, "korvane-plcsim: --%s wants a number of 0 or more\n", qPrintable(name));
            ok = false;
            return;
        }
        // decltype(out) is a reference type, so the reference is stripped to cast to the field's
        // own type. For an integral field the fraction is cut: 2.7 becomes 2.
        out = static_cast<std::remove_reference_t<decltype(out)>>(v);
    };
    number(QStringLiteral("latency"), o.latencyMs);
    number(QStringLiteral("usb-latency"), o.usbLatencyMs);
    number(QStringLiteral("speed"), o.speed);
    number(QStringLiteral("seed"), o.seed);
    number(QStringLiteral("vanish-ms"), o.vanishMs);
    number(QStringLiteral("burner-faults"), o.burnerFaultsPerHour);
    // Unlike the numbers above, this chain stops at the first failure: with --nak 2 --silence 3
    // only --nak is reported, and after a bad number no rate is looked at.
    ok = ok && rate(p, QStringLiteral("nak"), o.faults.nak) && rate(p, QStringLiteral("silence"), o.faults.silence)
        && rate(p, QStringLiteral("garbage"), o.faults.garbage) && rate(p, QStringLiteral("split"), o.faults.split)
        && rate(p, QStringLiteral("extra"), o.faults.extra) && rate(p, QStringLiteral("short"), o.faults.shortData);
    if (p.isSet(QStringLiteral("start"))) {
        o.start = QDateTime::fromString(p.value(QStringLiteral("start")), Qt::ISODate);
        if (!o.start.isValid()) {
            std::fprintf(stderr, "korvane-plcsim: --start wants yyyy-MM-ddThh:mm:ss\n");
            ok = false;
        }
    }
    // 2 stands for a bad value on the command line; the failures further down, with the pipe or
    // the device, return 1.
    if (!ok)
        return 2;

    // End with the program that started us.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Must come before the sigaction() calls, or an early signal would have the handler write to
    // descriptor -1.
    if (::pipe(g_signalPipe) != 0)
        return 1;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // Blocking calls that a signal interrupts are resumed where the system allows it, instead of
    // failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaction(sig, &sa, nullptr);
    // With SIGPIPE ignored, printing after the reader of stdout or stderr has gone fails with
    // EPIPE and does not kill the process.
    std::signal(SIGPIPE, SIG_IGN);

    PtyPlc plc(o);
    // Connected before start(), so a path announced from within that call is printed too.
    QObject::connect(&plc, &PtyPlc::deviceReady, [](const QString& path) {
        std::printf("%s\n", qPrintable(path));
        // Stdout is fully buffered when it is a pipe. Without the flush, a parent waiting for the
        // path would not see it.
        std::fflush(stdout);
    });
    QObject::connect(&plc, &PtyPlc::logLine, [](const QString& text) {
        std::fprintf(stderr, "korvane-plcsim: %s\n", qPrintable(text));
    });
    QSocketNotifier sigNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&sigNotifier, &QSocketNotifier::activated, [&] {
        char c = 0;
        // Takes one signal per activation. The notifier fires again while bytes remain, so signals
        // that arrive close together are handled one after the other.
        if (::read(g_signalPipe[0], &c, 1) != 1)
            return;
        // SIGUSR1 is the one signal that keeps the program running; the other three leave exec()
        // normally, so the destructors of plc and app run.
        if (c == SIGUSR1)
            plc.vanish();
        else
            app.quit();
    });

    // A signal that arrives during start() waits in the pipe until exec() runs the notifier.
    if (!plc.start()) {
        std::fprintf(stderr, "korvane-plcsim: %s\n", qPrintable(plc.error()));
        return 1;
    }
    return app.exec();
}
