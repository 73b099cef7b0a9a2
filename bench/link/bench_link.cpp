// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-bench: the link at the speed of the line.
//
// The main poll (DB 10 from DW 9, 15 words) against the simulated PLC on a
// pseudo-terminal, paced at 9600 baud 8E1 in both directions by a PLC end in
// a process of its own (bench/link/PacedPlc.h), with no think time. Prints
//  - the transaction time on the line (first byte of the first telegram to
//    the last byte of the last) beside the line-time limit: the bytes of the
//    exchange × 11 bits / 9600 baud, and the time of the FetchFromDB call;
//  - the program's turnaround: from the moment a reply's last byte is handed
//    over to the arrival of the next telegram;
//  - the acknowledgement after the data reply of the main poll, of a
//    time-switch read (52 words) and of a run-times day read (34 words), at
//    each line setting;
//  - at the line's pace, the main poll through the link service on its own
//    thread, with the window thread idle and with it kept busy (a handler
//    of 50 ms every 100 ms): the line time of both and the turnaround;
//  - the CPU time per poll and its share of wall time while the main window
//    polls by its own 1500 ms timer, and what the same windows cost with the
//    poll off, so that the poll's own cost shows;
//  - the cost of one entry in the protocol log after 0, 10,000 and 1,000,000
//    entries, in the log alone and with the debug window's text view.
//
//  - for the line's pace and through a USB adapter with a latency timer of
//    1 ms and 16 ms: the floor, a minimal blocking master in plain C++
//    (bench/link/FloorMaster.h) against the same PLC end right before the
//    program's requests, and the program's transaction median and CPU per
//    request as ratios to it.
//
//  - beside both floors, the simplest master that QSerialPort and the event
//    loop allow (bench/link/QtFloorMaster.h): CPU and context switches per
//    request of the three, at the same spacing, so that what the stack
//    costs any master shows apart from what the link adds.
//
//   korvane-bench [--transactions N] [--polls N] [--think-ms MS] [--gap-ms MS] [--quick] [--no-usb]

#include "bench/link/FloorMaster.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "bench/link/FloorRequest.h"
#include "bench/link/PacedPlc.h"
#include "bench/link/QtFloorMaster.h"
#include "convert/Anlagenadressen.h"
#include "main/frmHaupt.h"
#include "messung/Messkern.h"
#include "tests/support/Einstellungen.h"
#include "tests/support/FakeTransport.h"
#include "plc/Ereignisschleife.h"
#include "plc/Form1.h"
#include "plc/LinkDienst.h"
#include "plc/PlcLink.h"
#include "plc/SerialTransport.h"
#include "plcsim/SimPlc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <random>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr double kByteMs = 11.0 * 1000.0 / 9600.0;
constexpr double kLimitFactor = 1.03;

struct Args {
    int transactions = 200;
    int polls = 40;
    double thinkMs = 0;
    int gapMs = 20; // between two requests of the floors and the back-to-back transactions
    bool quick = false;
    bool log = true;
    bool full = false;
    int latencyTransactions = 60; // per USB latency setting
    int latencyPolls = 15;
    bool usb = true;
    int serviceOnly = 0; // only this many requests through the service at the line's pace (for a profiler)
    int plcCpu = -1;     // the PLC ends on this CPU alone, as a PLC is a machine of its own
};

Args parse(int argc, char** argv)
{
    Args a;
    for (int i = 1; i < argc; ++i) {
        const char* s = argv[i];
        const auto next = [&]() -> double {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "korvane-bench: %s wants a value\n", s);
                std::exit(2);
            }
            return std::atof(argv[++i]);
        };
        if (!std::strcmp(s, "--transactions"))
            a.transactions = std::max(1, static_cast<int>(next()));
        else if (!std::strcmp(s, "--polls"))
            a.polls = std::max(1, static_cast<int>(next()));
        else if (!std::strcmp(s, "--think-ms"))
            a.thinkMs = next();
        else if (!std::strcmp(s, "--gap-ms"))
            a.gapMs = std::max(1, static_cast<int>(next()));
        else if (!std::strcmp(s, "--quick"))
            a.quick = true;
        else if (!std::strcmp(s, "--no-log"))
            a.log = false;
        else if (!std::strcmp(s, "--full"))
            a.full = true;
        else if (!std::strcmp(s, "--no-usb"))
            a.usb = false;
        else if (!std::strcmp(s, "--plc-cpu"))
            a.plcCpu = static_cast<int>(next());
        else if (!std::strcmp(s, "--service-only"))
            a.serviceOnly = std::max(1, static_cast<int>(next()));
        else {
            std::fprintf(stderr,
                         "usage: korvane-bench [--transactions N] [--polls N] [--think-ms MS] [--gap-ms MS] [--quick]\n"
                         "  --transactions  back-to-back main polls for the transaction and turnaround times (200)\n"
                         "  --polls         polls by the main window's 1500 ms timer for the CPU figures (40)\n"
                         "  --think-ms      PLC think time before each reply (0)\n"
                         "  --gap-ms        pause between two requests of the floors and of the back-to-back\n"
                         "                  transactions (20; 1500 is the main window's poll interval)\n"
                         "  --quick         20 transactions, 10 polls, log cost up to 100,000 entries\n"
                         "  --no-log        leave out the protocol log figures\n"
                         "  --full          debug window view also after 1,000,000 entries (some minutes)\n"
                         "  --no-usb        leave out the runs through a USB adapter at 1 ms and 16 ms\n"
                         "  --plc-cpu N     the PLC ends on CPU N alone (their pacing keeps a core busy while a\n"
                         "                  request runs; a real PLC takes none of the PC's), e.g. with\n"
                         "                  taskset -c 0,1 korvane-bench --plc-cpu 2\n"
                         "  --service-only N  only N main polls through the link service at the line's pace and\n"
                         "                  their CPU (to run under a profiler)\n");
            std::exit(2);
        }
    }
    if (a.quick) {
        a.transactions = 20;
        a.polls = 10; // the median of fewer intervals follows a single one-off cost
        a.latencyTransactions = 20;
        a.latencyPolls = 8;
    }
    return a;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// CPU time of the calling thread, user and system, in ms.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5));
    return v[i];
}

// The plant's values of DB 10 DW 9–23 without a DLE byte among them, so the
// exchange is the 116 bytes of the undoubled case.
void fillDb10(SimPlc& plc)
{
    plc.defineBlock(10, 0x2000, 24);
    const quint16 values[15] = {3, 560, 612, 655, 640, 700, 735, 690, 720, 400, 0, 0, 0, 0, 0x0025};
    for (int i = 0; i < 15; ++i)
        plc.setWord(10, 9 + i, values[i]);
    // A time-switch track and a day of run times, zero: their data replies
    // are 111 and 75 bytes.
    plc.defineBlock(Anlagenadressen::SchaltuhrDB(0), 0x3000, Anlagenadressen::Spur.worte());
    plc.defineBlock(Anlagenadressen::LaufzeitDB(0), 0x3100, Anlagenadressen::Laufzeiten.worte());
}

// The longer reads whose acknowledgement after the data reply is measured.
struct LangeLesung {
    const char* name;
    qint16 db;
    qint16 words;
};
const LangeLesung kLangeLesungen[] = {
    {"time-switch read", Anlagenadressen::SchaltuhrDB(0), Anlagenadressen::Spur.worte()},
    {"run-times day read", Anlagenadressen::LaufzeitDB(0), Anlagenadressen::Laufzeiten.worte()},
};
// A read's turnarounds, one after each reply the PC answers: seven in the
// block address phase, then the read's 10 06 after 02, 04 after 10 06, and
// so on; the one after the data reply is the twelfth.
constexpr size_t kNachDatenantwort = 11;

// The window thread kept busy: a handler that works this long, this often.
constexpr int kBusyMs = 50;
constexpr int kBusyEveryMs = 100;

// What the main poll through the link service on its own thread cost.
struct ServiceRun {
    int requests = 0;
    int failed = 0;
    double cpuMs = 0;     // the process's CPU time, both threads, over all requests
    double linkCpuMs = 0; // of it the link thread's
    long switches = 0;    // the process's context switches over all requests
};

// The CPU time the link thread has used so far, read on that thread.
double linkThreadCpuMs(LinkDienst& dienst)
{
    double ms = 0;
    QMetaObject::invokeMethod(
        &dienst.leitung(), [&ms] { ms = threadCpuMs(); }, Qt::BlockingQueuedConnection);
    return ms;
}

// The link service on its own thread, as the programs make it, on `device`.
std::unique_ptr<LinkDienst> serviceOn(const QString& device)
{
    return std::make_unique<LinkDienst>([device] {
        auto t = std::make_unique<SerialTransport>([device](int) { return device; });
        if (!qEnvironmentVariableIsEmpty("KORVANE_BENCH_SPERRORDNER"))
            t->setSperrordner(qEnvironmentVariable("KORVANE_BENCH_SPERRORDNER"));
        return t;
    });
}

// The main poll through a service on its own thread, as the programs run
// it: `n` requests `gapMs` apart, the owner's thread idle or kept busy
// meanwhile.
ServiceRun servicePolls(LinkDienst& dienst, int n, int gapMs, bool busy)
{
    QTimer handler;
    handler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&handler, &QTimer::timeout, [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kBusyMs) {
        }
    });
    if (busy)
        handler.start(kBusyEveryMs);
    ServiceRun run;
    // The link thread's clock is read on that thread, outside the process's
    // interval: the reading wakes both threads.
    const double link0 = linkThreadCpuMs(dienst);
    const double cpu0 = floorrequest::cpuMs();
    const long switches0 = floorrequest::switches();
    for (int i = 0; i < n; ++i) {
        // The loop ends with the result, or after a deadline of its own: a
        // result that never came would otherwise leave nothing to wake it.
        QEventLoop loop;
        bool da = false;
        const QMetaObject::Connection c = QObject::connect(&dienst, &Link::ergebnis, [&](const Ergebnis& e) {
            da = true;
            if (e.fehlerNr() != 0 || e.daten.size() != 30)
                ++run.failed;
            loop.quit();
        });
        dienst.anfragen(Anfrage::lesen(10, 9, 15, static_cast<qint16>(1000 + i), QStringLiteral("Bench")));
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        if (!da)
            loop.exec();
        if (!da)
            std::fprintf(stderr, "korvane-bench: request %d through the service (%s): no result; state %d, port %s\n", i,
                         busy ? "busy" : "idle", dienst.zustand(), qPrintable(dienst.portFehler()));
        QObject::disconnect(c);
        if (!da)
            ++run.failed;
        ++run.requests;
        waitMs(gapMs);
    }
    run.cpuMs = floorrequest::cpuMs() - cpu0;
    run.switches = floorrequest::switches() - switches0;
    run.linkCpuMs = linkThreadCpuMs(dienst) - link0;
    handler.stop();
    return run;
}

// The floor and the service in turn, request by request, on the same PLC
// end: both see the machine as it is at that moment, so that what the
// machine does meanwhile (its clock, its other work) falls on both alike.
struct PairedRun {
    std::vector<double> floorCpuMs, serviceCpuMs, linkCpuMs; // a request each
    std::vector<double> floorSwitches, serviceSwitches;
    int failed = 0;
    int pairs() const { return int(floorCpuMs.size()); }
};

PairedRun pairedRun(const QString& device, int pairs, int gapMs)
{
    PairedRun p;
    const auto dienst = serviceOn(device);
    const QByteArray dev = device.toLocal8Bit();
    // Each request starts at a time of its own: through an adapter the line
    // time of a request depends on where its latency timer's ticks fall, and
    // a fixed spacing would give the two masters ticks of their own.
    std::mt19937 zufall(4711);
    std::uniform_int_distribution<int> versatz(0, 16);
    for (int i = 0; i < pairs; ++i) {
        waitMs(versatz(zufall));
        const FloorRun f = runFloorMaster(dev.constData(), 1, gapMs);
        waitMs(versatz(zufall));
        const ServiceRun r = servicePolls(*dienst, 1, gapMs, false);
        p.failed += f.failed + r.failed;
        p.floorCpuMs.push_back(f.cpuMs);
        p.serviceCpuMs.push_back(r.cpuMs);
        p.linkCpuMs.push_back(r.linkCpuMs);
        p.floorSwitches.push_back(double(f.switches));
        p.serviceSwitches.push_back(double(r.switches));
    }
    dienst->beenden();
    return p;
}

ServiceRun servicePolls(const QString& device, int n, int gapMs, bool busy)
{
    const auto dienst = serviceOn(device);
    ServiceRun run = servicePolls(*dienst, n, gapMs, busy);
    dienst->beenden();
    return run;
}

struct Record {
    double lineMs = 0;
    int bytes = 0;
    int plcBytes = 0; // PLC → PC
    double lateMs = 0;
    std::vector<double> turnaroundsMs;
};

std::vector<Record> readRecords(const char* path)
{
    std::vector<Record> out;
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return out;
    char line[65536];
    while (std::fgets(line, sizeof line, f)) {
        long long start = 0, end = 0, late = 0;
        int rx = 0, tx = 0;
        char ta[60000] = {};
        if (std::sscanf(line, "req %lld %lld %d %d %lld %59999s", &start, &end, &rx, &tx, &late, ta) != 6)
            continue;
        Record r;
        r.lineMs = (end - start) / 1e6;
        r.bytes = rx + tx;
        r.plcBytes = tx;
        r.lateMs = late / 1e6;
        if (std::strcmp(ta, "-") != 0)
            for (char* tok = std::strtok(ta, ","); tok; tok = std::strtok(nullptr, ","))
                r.turnaroundsMs.push_back(std::atoll(tok) / 1e6);
        out.push_back(r);
    }
    std::fclose(f);
    return out;
}

// One entry as the link writes it at level 1: a sending line with its bytes.
void entry(PlcLink& link, const QByteArray& telegram)
{
    link.Schreib_MyString(QStringLiteral("Sende      Zeit:             Hex:"));
    link.Schreib_MyHex(telegram);
}

// µs per entry after `before` entries: median of 20 batches of 100.
template <class Write>
double entryCostUs(Write write, long long& written, long long before)
{
    while (written < before) {
        write();
        ++written;
    }
    std::vector<double> batches;
    for (int b = 0; b < 20; ++b) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 100; ++i)
            write();
        written += 100;
        batches.push_back(t.nsecsElapsed() / 100.0 / 1000.0);
    }
    return quantile(batches, 0.5);
}

// The same with the debug window shown, as CPU µs per entry: batches of 100
// entries, each taken in by the view (a pass of the event loop, at most every
// Form1::MinNachfuehrAbstandMs) before the next, so that the view's insertion,
// layout and painting count as well.
double viewCostUs(Form1& debug, const QByteArray& telegram, long long& written, long long before)
{
    const auto settle = [] { waitMs(Form1::MinNachfuehrAbstandMs + 5); };
    while (written < before) {
        entry(debug.link().motor(), telegram);
        if (++written % 1000 == 0)
            settle();
    }
    settle();
    const double cpu0 = cpuSeconds();
    for (int b = 0; b < 20; ++b) {
        for (int i = 0; i < 100; ++i)
            entry(debug.link().motor(), telegram);
        written += 100;
        settle();
    }
    return (cpuSeconds() - cpu0) * 1e6 / 2000.0;
}

// The serial port with a stop watch: from the receive event that completes
// a reply to the program's next write, the program's own share of the
// turnaround (the rest is the operating system waking it and the pty).
class TimedTransport : public Transport {
public:
    explicit TimedTransport(std::unique_ptr<Transport> inner)
        : m_inner(std::move(inner))
    {
        connect(m_inner.get(), &Transport::readyRead, this, [this] {
            m_lastReceive.start();
            Q_EMIT readyRead();
        });
        connect(m_inner.get(), &Transport::lineEvent, this, &Transport::lineEvent);
        connect(m_inner.get(), &Transport::deviceLost, this, &Transport::deviceLost);
        connect(m_inner.get(), &Transport::notSent, this, &Transport::notSent);
    }
    bool open(int n) override
    {
        const double cpu0 = threadCpuMs();
        const bool ok = m_inner->open(n);
        openCloseCpuMs += threadCpuMs() - cpu0;
        return ok;
    }
    QString openError() const override { return m_inner->openError(); }
    void close() override
    {
        m_lastReceive.invalidate();
        const double cpu0 = threadCpuMs();
        m_inner->close();
        openCloseCpuMs += threadCpuMs() - cpu0;
    }
    bool isOpen() const override { return m_inner->isOpen(); }
    void drain() override { m_inner->drain(); }
    void discardInput() override { m_inner->discardInput(); }
    void write(const QByteArray& b) override
    {
        if (m_lastReceive.isValid())
            processingMs.push_back(m_lastReceive.nsecsElapsed() / 1e6);
        m_lastReceive.invalidate();
        m_inner->write(b);
    }
    qint64 bytesAvailable() const override { return m_inner->bytesAvailable(); }
    QByteArray readAll() override { return m_inner->readAll(); }
    void setReadThreshold(int bytes) override { m_inner->setReadThreshold(bytes); }

    std::vector<double> processingMs;
    double openCloseCpuMs = 0; // the port's open and close, its lock file included

private:
    std::unique_ptr<Transport> m_inner;
    QElapsedTimer m_lastReceive;
};

// The floor of this machine: the same turnaround with a plain C process in
// the program's place, which waits in poll() and answers each byte at once.
// What the program's turnaround has above this is the program's own.
double ptyFloorMs()
{
    const int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0)
        return -1;
    const char* name = ptsname(m);
    const pid_t echo = fork();
    if (echo == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int s = ::open(name, O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        char c;
        for (;;) {
            pollfd p{s, POLLIN, 0};
            ::poll(&p, 1, -1);
            if (::read(s, &c, 1) == 1)
                (void)!::write(s, &c, 1);
        }
    }
    std::vector<double> rtt;
    const auto now = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    };
    for (int i = 0; i < 400; ++i) {
        // A pause like the gap between two bytes, so the echo sleeps.
        const double until = now() + 1.2;
        while (now() < until) {
        }
        const char c = 'x';
        const double t0 = now();
        if (::write(m, &c, 1) != 1)
            break;
        char r;
        while (::read(m, &r, 1) != 1 && now() - t0 < 100) {
        }
        if (i >= 20)
            rtt.push_back(now() - t0);
    }
    ::kill(echo, SIGTERM);
    ::waitpid(echo, nullptr, 0);
    ::close(m);
    return quantile(rtt, 0.5);
}

const char* mark(bool ok)
{
    return ok ? "ok" : "OVER";
}

// One PLC end: a pseudo-terminal, raw from the start, served by the paced
// PLC in a process of its own, which writes its records to a file.
struct PlcEnd {
    QString slave;
    std::string records;
    pid_t pid = -1;
};

bool startPlcEnd(PlcEnd& end, const PacedPlcOptions& o, int cpu)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return false;
    end.slave = QString::fromLocal8Bit(ptsname(master));
    if (const int s = ::open(ptsname(master), O_RDWR | O_NOCTTY); s >= 0) {
        termios t{};
        tcgetattr(s, &t);
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
        ::close(s);
    }
    char path[] = "/tmp/korvane-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    end.records = path;
    end.pid = fork();
    if (end.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (cpu >= 0) {
            cpu_set_t eine;
            CPU_ZERO(&eine);
            CPU_SET(cpu, &eine);
            if (sched_setaffinity(0, sizeof eine, &eine) != 0)
                std::perror("korvane-bench: --plc-cpu");
        }
        std::FILE* records = fdopen(fd, "w");
        SimPlc plc;
        fillDb10(plc);
        runPacedPlc(master, plc, o, records);
    }
    ::close(master);
    ::close(fd);
    return end.pid > 0;
}

std::vector<Record> stopPlcEnd(PlcEnd& end)
{
    if (end.pid > 0) {
        ::kill(end.pid, SIGTERM);
        ::waitpid(end.pid, nullptr, 0);
    }
    std::vector<Record> r = readRecords(end.records.c_str());
    ::unlink(end.records.c_str());
    return r;
}

// What one setting of the line measured.
struct Setting {
    Setting(const char* n, long long usbNs) : name(n), usbLatencyNs(usbNs) {}
    const char* name;
    long long usbLatencyNs;
    PlcEnd end;
    FloorRun floor;
    FloorRun qtFloor; // the simplest master on QSerialPort and the event loop
    int transactions = 0;
    double switchesPerTransaction = 0;
    int failed = 0;
    std::vector<double> callMs;
    double cpuPerTransactionMs = 0;
    std::vector<double> perPollCpuMs; // CPU from the end of one poll to the end of the next
    double pollWallS = 0;
    double pollCpuS = 0;
    double openCloseMs = 0;
    int polls = 0;
    int langeFailed = 0;
    ServiceRun service;     // at the line's pace, through the service, the owner's thread idle
    ServiceRun serviceBusy; // the same with the owner's thread kept busy
    PairedRun paired;       // the floor and the service in turn, the last of a setting's requests
    std::vector<Record> records;
};

std::vector<double> lineTimes(const std::vector<Record>& r, size_t from, size_t n)
{
    std::vector<double> v;
    for (size_t i = from; i < r.size() && i < from + n; ++i)
        v.push_back(r[i].lineMs);
    return v;
}
} // namespace

int main(int argc, char** argv)
{
    const Args args = parse(argc, argv);

    const double floorMs = ptyFloorMs();

    // The PLC ends, before any thread of Qt's is there to be forked.
    std::vector<Setting> settings;
    settings.emplace_back("line pace", 0);
    if (args.usb) {
        settings.emplace_back("USB adapter, latency 1 ms", 1000000);
        settings.emplace_back("USB adapter, latency 16 ms", 16000000);
    }
    for (Setting& st : settings) {
        PacedPlcOptions o;
        o.thinkNs = static_cast<long long>(args.thinkMs * 1e6);
        o.usbLatencyNs = st.usbLatencyNs;
        if (!startPlcEnd(st.end, o, args.plcCpu)) {
            std::perror("korvane-bench: PLC end");
            return 1;
        }
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    eigeneEinstellungen(home);
    schlankeEreignisschleife(); // as the programs run
    QApplication app(argc, argv);
    setze(QStringLiteral("Speicher/Ordner"), home.filePath(QStringLiteral("Speicher")));

    if (args.serviceOnly > 0) {
        int failed = 0;
        for (Setting& st : settings) {
            const PairedRun p = pairedRun(st.end.slave, args.serviceOnly, args.gapMs);
            stopPlcEnd(st.end);
            const double f = quantile(p.floorCpuMs, 0.5), sv = quantile(p.serviceCpuMs, 0.5);
            std::printf("%s: %d requests each of the floor and the service in turn, %d failed; CPU per request, "
                        "median: floor %.3f ms, service %.3f ms (link thread %.3f ms); ratio %.3f ×; context switches "
                        "%.1f / %.1f\n",
                        st.name, p.pairs(), p.failed, f, sv, quantile(p.linkCpuMs, 0.5), f > 0 ? sv / f : 0.0,
                        quantile(p.floorSwitches, 0.5), quantile(p.serviceSwitches, 0.5));
            std::fflush(stdout);
            failed += p.failed;
        }
        return failed ? 1 : 0;
    }

    std::printf("korvane-bench: main poll FetchFromDB(10, 9, 15, 1000) against the simulated PLC on %s\n"
                "line 9600 baud 8E1 (11 bits, %.4f ms a byte) both ways, PLC think time %g ms\n\n",
                qPrintable(settings[0].end.slave), kByteMs, args.thinkMs);
    std::fflush(stdout);

    QString device = settings[0].end.slave;
    auto timed = std::make_unique<TimedTransport>(std::make_unique<SerialTransport>([&device](int) { return device; }));
    TimedTransport& stopWatch = *timed;
    LinkDienst dienst(std::move(timed), LinkDienst::Faden::Hier);
    auto form1 = std::make_unique<Form1>(dienst);
    form1->Form_Load();
    PlcLink& link = dienst.motor();

    int polls = 0;
    bool wasFertig = true;
    std::vector<double> cpuAtPollMs; // the process's CPU time at the end of each poll
    QEventLoop* pollWarten = nullptr;
    QObject::connect(&link, &PlcLink::schritt, &link, [&](int, int) {
        if (link.platz().Fertig && !wasFertig) {
            ++polls;
            cpuAtPollMs.push_back(cpuSeconds() * 1000.0);
            if (pollWarten)
                pollWarten->quit();
        }
        wasFertig = link.platz().Fertig;
    });
    // Until `polls` reaches `ziel`, or the deadline: woken by each poll's
    // end, not by whatever event comes after it.
    const auto wartePolls = [&](int ziel, const QElapsedTimer& seit, qint64 fristMs) {
        while (polls < ziel && seit.elapsed() < fristMs) {
            QEventLoop loop;
            pollWarten = &loop;
            QTimer::singleShot(int(fristMs - seit.elapsed()), &loop, &QEventLoop::quit);
            loop.exec();
            pollWarten = nullptr;
        }
    };
    double idleCpuPerS = 0;
    int busyN = 0; // requests of each of the idle and busy phases at the pace, the last of its records

    for (size_t k = 0; k < settings.size(); ++k) {
        Setting& st = settings[k];
        device = st.end.slave;
        const int n = k == 0 ? args.transactions : args.latencyTransactions;
        const int pollsWanted = k == 0 ? args.polls : args.latencyPolls;
        waitMs(50);

        // ---- the floor: the simplest master, right before the program --------
        st.floor = runFloorMaster(st.end.slave.toLocal8Bit().constData(), n, args.gapMs);
        waitMs(50);
        st.qtFloor = runQtFloorMaster(st.end.slave, n, args.gapMs);

        // ---- back-to-back transactions ---------------------------------------
        waitMs(50);
        const double cpuA0 = cpuSeconds();
        const long switchesA0 = floorrequest::switches();
        for (int i = 0; i < n; ++i) {
            QElapsedTimer t;
            t.start();
            const QByteArray r = PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000);
            st.callMs.push_back(t.nsecsElapsed() / 1e6);
            if (r.size() != 35 || r[0] != '0')
                ++st.failed;
            waitMs(args.gapMs); // the PLC end sees the port closed before the next one
        }
        st.transactions = n;
        st.cpuPerTransactionMs = (cpuSeconds() - cpuA0) * 1000.0 / n;
        st.switchesPerTransaction = static_cast<double>(floorrequest::switches() - switchesA0) / n;

        // ---- the main window, its measurement core polling by its own timer --
        {
            Messkern kern(form1->link());
            frmHaupt haupt(*form1, kern);
            haupt.show();
            polls = 0;
            cpuAtPollMs.clear();
            kern.starten();
            QElapsedTimer guard;
            guard.start();
            wartePolls(1, guard, 10000);
            const double cpu0 = cpuSeconds();
            const double openClose0 = stopWatch.openCloseCpuMs;
            QElapsedTimer wall;
            wall.start();
            wartePolls(1 + pollsWanted, guard, 10000 + pollsWanted * 3000);
            st.pollCpuS = cpuSeconds() - cpu0;
            st.openCloseMs = stopWatch.openCloseCpuMs - openClose0;
            st.pollWallS = wall.nsecsElapsed() / 1e9;
            st.polls = polls - 1;
            kern.anhalten();
            if (dienst.belegt()) {
                QEventLoop loop;
                QObject::connect(&dienst, &Link::frei, &loop, &QEventLoop::quit);
                QTimer::singleShot(10000, &loop, &QEventLoop::quit);
                loop.exec();
            }
            if (k == 0) {
                // The same windows with the poll off: what they cost anyway (a
                // text field's blinking cursor repaints its frame twice a second).
                const double idleS = std::min(st.pollWallS, 20.0);
                const double cpuIdle0 = cpuSeconds();
                waitMs(static_cast<int>(idleS * 1000));
                idleCpuPerS = (cpuSeconds() - cpuIdle0) / idleS;
            }
        }
        for (size_t i = 1; i < cpuAtPollMs.size(); ++i)
            st.perPollCpuMs.push_back(cpuAtPollMs[i] - cpuAtPollMs[i - 1]);

        // ---- the longer reads of the windows, back to back -------------------
        const int lange = args.quick ? 10 : 30;
        for (int i = 0; i < lange; ++i)
            for (const LangeLesung& l : kLangeLesungen) {
                const QByteArray r = PlcLinkTestzugang::FetchFromDB(link, l.db, 0, l.words, 1000);
                if (r.size() != 1 + 2 * l.words + 4 || r[0] != '0')
                    ++st.langeFailed;
                waitMs(args.gapMs);
            }

        // ---- at the line's pace, the link service on its own thread with ----
        // ---- the window thread idle, then kept busy ---------------------------
        if (k == 0) {
            busyN = args.quick ? 20 : 60;
            st.service = servicePolls(st.end.slave, busyN, args.gapMs, false);
            st.serviceBusy = servicePolls(st.end.slave, busyN, args.gapMs, true);
        }

        // ---- the floor and the service in turn, request by request ---------
        st.paired = pairedRun(st.end.slave, n, args.gapMs);
    }

    waitMs(50);
    for (Setting& st : settings)
        st.records = stopPlcEnd(st.end);

    // ---- the protocol log ----------------------------------------------------
    // The log alone after 0, 10,000 and 1,000,000 entries; the debug
    // window's view (it keeps the log's 10,000 lines) after 0, 10,000 and
    // 100,000, which is steady state already, or 1,000,000 with --full.
    const long long counts[3] = {0, 10000, args.quick ? 100000 : 1000000};
    const long long viewCounts[3] = {0, 10000, args.full ? 1000000 : 100000};
    double costLog[3] = {}, costView[3] = {};
    const QByteArray telegram = QByteArray::fromHex("1006200c2029 1004");
    if (args.log) {
        FakeTransport fake;
        ProtocolLog log;
        PlcLink l(fake, log);
        long long written = 0;
        for (int i = 0; i < 3; ++i)
            costLog[i] = entryCostUs([&] { entry(l, telegram); }, written, counts[i]);
    }
    if (args.log) {
        LinkDienst dienst(std::make_unique<FakeTransport>(), LinkDienst::Faden::Hier);
        Form1 debug(dienst);
        debug.show();
        long long written = 0;
        for (int i = 0; i < 3; ++i) {
            costView[i] = viewCostUs(debug, telegram, written, viewCounts[i]);
            QCoreApplication::processEvents();
        }
    }

    // ---- report: the line's pace ------------------------------------------------
    const Setting& pace = settings[0];
    const std::vector<Record>& records = pace.records;
    const size_t floorN = static_cast<size_t>(pace.floor.requests + pace.qtFloor.requests);
    const size_t nA = static_cast<size_t>(pace.transactions);
    std::vector<double> line, ratio, late, turn;
    int bytes = 0;
    const int mainPlcBytes = floorN < records.size() ? records[floorN].plcBytes : 0;
    // The busy run's records come before the last, the floor's and the
    // service's in turn.
    const size_t pairedN = 2 * static_cast<size_t>(pace.paired.pairs());
    const size_t busyEnd = records.size() >= pairedN ? records.size() - pairedN : 0;
    const size_t busyFrom = busyEnd >= static_cast<size_t>(2 * busyN) ? busyEnd - 2 * busyN : 0;
    for (size_t i = floorN; i < busyFrom; ++i) {
        const Record& r = records[i];
        if (r.plcBytes != mainPlcBytes)
            continue; // the longer reads, reported apart
        if (i < floorN + nA) {
            line.push_back(r.lineMs);
            ratio.push_back(r.lineMs / (r.bytes * kByteMs));
            bytes = std::max(bytes, r.bytes);
        }
        late.push_back(r.lateMs);
        turn.insert(turn.end(), r.turnaroundsMs.begin(), r.turnaroundsMs.end());
    }
    const double limitMs = bytes * kByteMs;
    const double target = kLimitFactor * limitMs + args.thinkMs * 16;
    const double share = pace.pollWallS > 0 ? 100.0 * pace.pollCpuS / pace.pollWallS : 0;
    const double lineMed = quantile(line, 0.5), lineMax = quantile(line, 1.0);
    const double callMed = quantile(pace.callMs, 0.5), callMax = quantile(pace.callMs, 1.0);
    const double taMed = quantile(turn, 0.5), ta99 = quantile(turn, 0.99);

    std::printf("| figure | measured | target |\n|---|---|---|\n");
    std::printf("| line-time limit: %d bytes × 11 bits / 9600 baud | %.1f ms | |\n", bytes, limitMs);
    std::printf("| transaction on the line, median (%zu polls) | %.1f ms (%.3f ×) | ≤ %.1f ms (%.2f ×) %s |\n", line.size(),
                lineMed, quantile(ratio, 0.5), target, kLimitFactor, mark(lineMed <= target));
    std::printf("| transaction on the line, worst | %.1f ms (%.3f ×) | ≤ %.1f ms %s |\n", lineMax, quantile(ratio, 1.0),
                target, mark(lineMax <= target));
    std::printf("| FetchFromDB call, median / worst (port open to close) | %.1f / %.1f ms | |\n", callMed, callMax);
    std::printf("| turnaround reply → next telegram, median (%zu) | %.3f ms | ≤ 1 ms %s |\n", turn.size(), taMed,
                mark(taMed <= 1.0));
    std::printf("| turnaround, 99th percentile | %.3f ms | |\n", ta99);
    std::printf("| of it in the program: receive event → next write, median / 99th pct. | %.3f / %.3f ms | |\n",
                quantile(stopWatch.processingMs, 0.5), quantile(stopWatch.processingMs, 0.99));
    std::printf("| floor of this machine: a C process answering at once through a pty, median | %.3f ms | |\n",
                floorMs);
    std::printf("| CPU per back-to-back transaction | %.2f ms | |\n", pace.cpuPerTransactionMs);
    const auto perPoll = [](const Setting& st) { return st.polls > 0 ? st.pollCpuS * 1000.0 / st.polls : 0.0; };
    const auto idlePerPoll = [&](const Setting& st) {
        return st.polls > 0 ? idleCpuPerS * st.pollWallS * 1000.0 / st.polls : 0.0;
    };
    const auto ownPerPoll = [&](const Setting& st) { return quantile(st.perPollCpuMs, 0.5) - idlePerPoll(st); };
    const double openClosePerPollMs = pace.polls > 0 ? pace.openCloseMs / pace.polls : 0.0;
    const double ownMs = ownPerPoll(pace);
    std::printf("| CPU per poll, main window polling every 1500 ms (%d polls), mean / median | %.2f / %.2f ms | |\n",
                pace.polls, perPoll(pace), quantile(pace.perPollCpuMs, 0.5));
    std::printf("| of it the windows' own, the poll off (per 1500 ms) | %.2f ms | |\n", idlePerPoll(pace));
    std::printf("| of it the port's open and close, its lock file included | %.2f ms | |\n",
                openClosePerPollMs);
    std::printf("| CPU per poll (median), less the windows' own | %.2f ms | ≤ 2 ms %s |\n", ownMs, mark(ownMs <= 2.0));
    std::printf("| the same, less the port's open and close too | %.2f ms | |\n", ownMs - openClosePerPollMs);
    std::printf("| CPU share of wall time while polling | %.3f %% | ≤ 0.5 %% %s |\n", share, mark(share <= 0.5));
    for (int i = 0; i < 3 && args.log; ++i)
        std::printf("| log entry (a telegram line at level 1) after %lld entries | %.2f µs | flat%s |\n", counts[i],
                    costLog[i], i == 2 ? (costLog[2] <= 2.0 * costLog[0] + 0.5 ? " ok" : " NOT FLAT") : "");
    for (int i = 0; i < 3 && args.log; ++i)
        std::printf("| the same with the debug window's view shown, after %lld entries | %.1f µs | flat%s |\n",
                    viewCounts[i], costView[i],
                    i == 2 ? (costView[2] <= 2.0 * costView[1] + 5.0 ? " ok" : " NOT FLAT") : "");
    std::printf("\nPLC end pacing: worst byte handed over %.3f ms late (median request %.3f ms)\n", quantile(late, 1.0),
                quantile(late, 0.5));

    // ---- report: the acknowledgement after a data reply --------------------------
    // From the moment the data reply's last byte is handed to the PC to the
    // arrival of the program's 10 06: a long reply must be taken as soon as
    // it is whole, not at a later wake-up.
    std::printf("\nAcknowledgement after the data reply (its last byte handed over → the program's 10 06 in), "
                "median / 99th percentile:\n\n");
    std::printf("| line | main poll (15 words) | %s (%d words) | %s (%d words) | target |\n|---|---|---|---|---|\n",
                kLangeLesungen[0].name, kLangeLesungen[0].words, kLangeLesungen[1].name, kLangeLesungen[1].words);
    for (const Setting& st : settings) {
        const size_t von = static_cast<size_t>(st.floor.requests + st.qtFloor.requests);
        const int haupt = von < st.records.size() ? st.records[von].plcBytes : 0;
        // The longer reads' replies are the main poll's but for the data.
        const int plcBytes[3] = {haupt, haupt + 2 * (kLangeLesungen[0].words - 15),
                                 haupt + 2 * (kLangeLesungen[1].words - 15)};
        std::printf("| %s", st.name);
        bool ok = true;
        for (int plc : plcBytes) {
            std::vector<double> acks;
            // Not the last requests, where the floor's come in turn with the
            // service's.
            const size_t bis = st.records.size() - std::min(st.records.size(), 2 * size_t(st.paired.pairs()));
            for (size_t i = von; i < bis; ++i)
                if (st.records[i].plcBytes == plc && st.records[i].turnaroundsMs.size() > kNachDatenantwort)
                    acks.push_back(st.records[i].turnaroundsMs[kNachDatenantwort]);
            const double med = quantile(acks, 0.5), p99 = quantile(acks, 0.99);
            ok = ok && !acks.empty() && med <= 2.0 && p99 <= 2.0;
            std::printf(" | %.3f / %.3f ms (%zu)", med, p99, acks.size());
        }
        std::printf(" | ≤ 2 ms %s |\n", mark(ok));
        if (st.langeFailed)
            std::printf("  (%s: %d of the longer reads failed)\n", st.name, st.langeFailed);
    }

    // ---- report: the line while the window thread is busy ---------------------
    if (busyN > 0 && busyFrom >= floorN) {
        std::vector<double> lineIdle, lineBusy, turnIdle, turnBusy;
        for (size_t i = busyFrom; i < busyEnd; ++i) {
            const bool busy = i >= busyFrom + static_cast<size_t>(busyN);
            (busy ? lineBusy : lineIdle).push_back(records[i].lineMs);
            std::vector<double>& t = busy ? turnBusy : turnIdle;
            t.insert(t.end(), records[i].turnaroundsMs.begin(), records[i].turnaroundsMs.end());
        }
        const double mIdle = quantile(lineIdle, 0.5), mBusy = quantile(lineBusy, 0.5);
        const double r = mIdle > 0 ? mBusy / mIdle : 0, t99 = quantile(turnBusy, 0.99);
        std::printf("\nThe main poll through the link service on its own thread (line pace, %d requests each), the "
                    "window thread idle and kept busy (a handler of %d ms every %d ms):\n\n",
                    busyN, kBusyMs, kBusyEveryMs);
        std::printf("| figure | idle | busy | ratio | target |\n|---|---|---|---|---|\n");
        std::printf("| main poll's line time, median | %.1f ms | %.1f ms | %.4f × | ≤ 1.01 × %s |\n", mIdle, mBusy, r,
                    mark(r > 0 && r <= 1.01));
        std::printf("| turnaround, median / 99th percentile | %.3f / %.3f ms | %.3f / %.3f ms | | p99 ≤ 2 ms %s |\n",
                    quantile(turnIdle, 0.5), quantile(turnIdle, 0.99), quantile(turnBusy, 0.5), t99,
                    mark(t99 <= 2.0));
        if (pace.service.failed + pace.serviceBusy.failed)
            std::printf("  (%d of %d requests failed)\n", pace.service.failed + pace.serviceBusy.failed, 2 * busyN);
    }

    // ---- report: the program beside the floor master, in the same run --------
    // The service as the programs run it: the link on its own thread, the
    // owner's thread taking the results. The floor's requests and the
    // service's in turn, one each, so that both see the machine alike; the
    // CPU is the whole process's (both threads) per request. Beside it the
    // whole program with the main window polling, less what the windows cost
    // with the poll off.
    std::printf("\nThe link service beside the floor (a minimal blocking master in plain C++), a request of each "
                "in turn on the same PLC end, %d ms apart:\n\n",
                args.gapMs);
    std::printf("| line | transaction median: service / floor | ratio | target | CPU per request, median: service "
                "(of it the link thread) / floor | ratio | target | context switches: service / floor | main window "
                "polling, less the windows' own | ratio |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
    int failed = 0;
    for (const Setting& st : settings) {
        const PairedRun& p = st.paired;
        const size_t from = st.records.size() >= 2 * size_t(p.pairs()) ? st.records.size() - 2 * size_t(p.pairs()) : 0;
        std::vector<double> floorLines, serviceLines;
        for (size_t i = from; i < st.records.size(); ++i)
            ((i - from) % 2 == 0 ? floorLines : serviceLines).push_back(st.records[i].lineMs);
        const double progLine = quantile(serviceLines, 0.5), floorLine = quantile(floorLines, 0.5);
        const double floorCpu = quantile(p.floorCpuMs, 0.5), progCpu = quantile(p.serviceCpuMs, 0.5);
        const double windowCpu = ownPerPoll(st);
        const double rLine = floorLine > 0 ? progLine / floorLine : 0, rCpu = floorCpu > 0 ? progCpu / floorCpu : 0;
        std::printf("| %s | %.1f / %.1f ms | %.4f × | ≤ 1.005 × %s | %.3f (%.3f) / %.3f ms | %.2f × | ≤ 1.0 × %s | "
                    "%.0f / %.0f | %.3f ms | %.2f × |\n",
                    st.name, progLine, floorLine, rLine, mark(rLine <= 1.005), progCpu, quantile(p.linkCpuMs, 0.5),
                    floorCpu, rCpu, mark(rCpu <= 1.0), quantile(p.serviceSwitches, 0.5),
                    quantile(p.floorSwitches, 0.5), windowCpu, floorCpu > 0 ? windowCpu / floorCpu : 0.0);
        failed += st.failed + st.floor.failed + st.qtFloor.failed + st.langeFailed + st.service.failed
            + st.serviceBusy.failed + p.failed;
        if (st.failed || st.floor.failed || st.qtFloor.failed || st.service.failed || p.failed)
            std::printf("  (%s: %d of %d program requests, %d of %d through the service, %d of %d in turn, %d of %d "
                        "floor requests and %d of %d Qt floor requests failed)\n",
                        st.name, st.failed, st.transactions, st.service.failed, st.service.requests, p.failed,
                        2 * p.pairs(), st.floor.failed, st.floor.requests, st.qtFloor.failed, st.qtFloor.requests);
    }
    // Through an adapter every reply waits for the next tick of its latency
    // timer, so a request's line time depends on where the ticks fall: the
    // spread says how far a median of this many requests can be trusted.
    std::printf("\nTransaction times, 10th to 90th percentile: ");
    for (const Setting& st : settings) {
        const size_t fN = static_cast<size_t>(st.floor.requests), qN = static_cast<size_t>(st.qtFloor.requests);
        const auto pl = lineTimes(st.records, fN + qN, static_cast<size_t>(st.transactions));
        const auto fl = lineTimes(st.records, 0, fN);
        std::printf("%s program %.1f–%.1f ms, floor %.1f–%.1f ms; ", st.name, quantile(pl, 0.1), quantile(pl, 0.9),
                    quantile(fl, 0.1), quantile(fl, 0.9));
    }
    std::printf("\n");
    std::printf("\nCPU per back-to-back transaction (no window but the hidden debug window):");
    for (const Setting& st : settings)
        std::printf(" %s %.2f ms;", st.name, st.cpuPerTransactionMs);
    std::printf("\n");

    // ---- report: what any master on Qt's serial port costs --------------------
    // The same requests, --gap-ms apart, by the floor, by the simplest master on
    // QSerialPort and the event loop (no engine, no log), and by the program
    // back to back: CPU and context switches (wake-ups) per request.
    std::printf("\nThe floor on Qt (the simplest master on QSerialPort and the event loop, no engine, no log), in the "
                "same run, requests %d ms apart as the floor's and the program's back-to-back ones:\n\n",
                args.gapMs);
    std::printf("| line | CPU per request: floor / Qt floor / program | Qt floor / floor | program / Qt floor "
                "| context switches per request: floor / Qt floor / program / service |\n|---|---|---|---|---|\n");
    for (const Setting& st : settings) {
        const auto per = [](const FloorRun& r, double v) { return r.requests > 0 ? v / r.requests : 0.0; };
        const double c = per(st.floor, st.floor.cpuMs), q = per(st.qtFloor, st.qtFloor.cpuMs);
        const double p = st.cpuPerTransactionMs;
        const double sw = quantile(st.paired.serviceSwitches, 0.5);
        std::printf("| %s | %.3f / %.3f / %.3f ms | %.2f × | %.2f × | %.1f / %.1f / %.1f / %.1f |\n", st.name, c, q,
                    p, c > 0 ? q / c : 0.0, q > 0 ? p / q : 0.0, per(st.floor, static_cast<double>(st.floor.switches)),
                    per(st.qtFloor, static_cast<double>(st.qtFloor.switches)), st.switchesPerTransaction, sw);
    }
    return failed ? 1 : 0;
}
