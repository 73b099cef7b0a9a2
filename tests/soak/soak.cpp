// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-soak: the real link (the serial transport on a pseudo-terminal) against the
// simulated PLC with every line fault on, for many requests of the kinds the
// program makes. Before every request the words it touches get fresh random
// contents (full of DLE bytes), so that a success can only return what the
// PLC holds now.
//
// Checked after every request:
//  - a successful read returns exactly the PLC's words, a successful write
//    leaves exactly its bytes in the PLC and nothing else changed;
//  - a failed read carries no data; a failed write left the words either as
//    they were or fully written;
//  - the error number is the one the faults of that request call for: 4
//    (time-out) once a reply was damaged or left out, 2 for a block that is
//    too short, 0 otherwise (a reply that comes in pieces is no fault);
//  - the port is closed, also as the PLC sees it, and no file descriptor is
//    left open;
//  - at the end: the heap in use has not grown since the first tenth (or
//    the first 100 requests, when the log has turned over).
// Prints the counts per outcome; exits 1 on any violation.
//
//   korvane-soak [--requests N] [--timeout-ms MS] [--seed S] [--level L]
//                [--nak R] [--silence R] [--garbage R] [--split R] [--extra R] [--short R]
//   korvane-soak --device PATH ...   against another PLC (see --help)

#include "plc/PlcLink.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "plc/ProtocolLog.h"
#include "plc/SerialTransport.h"
#include "plc/Anfrage.h"
#include "plcsim/PtyPlc.h"
#include "tests/support/SimAmPty.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>

#include <cstdio>
#include <malloc.h>
#include <memory>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_ASAN 1
#endif
#endif

namespace {

struct Kind {
    const char* name;
    bool write;
    int db;       // first DB; `dbs` DBs of the same layout from there
    int dbs;
    int dw;
    int count;    // read: words; write: bytes
    int nummer;
    int weight;
    bool tooLong; // asks for more words than the block has: error 2
};

// What the windows ask for, in about the mix of a day: the main poll most.
const Kind kKinds[] = {
    {"main poll       DB 10 DW 9, 15 words", false, 10, 1, 9, 15, 1000, 40, false},
    {"temperatures    DB 10 DW 9, 10 words", false, 10, 1, 9, 10, 1400, 8, false},
    {"clock           DB 9 DW 39, 6 words", false, 9, 1, 39, 6, 1100, 10, false},
    {"clock setting   DB 9 DW 33, 10 bytes", true, 9, 1, 33, 10, 1110, 4, false},
    {"run times       DB 20-26 DW 0, 34 words", false, 20, 7, 0, 34, 1210, 10, false},
    {"track           DB 31-41 DW 0, 52 words", false, 31, 11, 0, 52, 1300, 10, false},
    {"track times     DB 31-41 DW 4, 96 bytes", true, 31, 11, 4, 96, 1310, 4, false},
    {"track state     DB 31-41 DW 3, 1 word", false, 31, 11, 3, 1, 1300, 4, false},
    {"track switch    DB 31-41 DW 3, 2 bytes", true, 31, 11, 3, 2, 1320, 3, false},
    {"test read       DB 5 DW 0, 90 words", false, 5, 1, 0, 90, 101, 3, false},
    {"test write      DB 5 DW 10, 39 bytes", true, 5, 1, 10, 39, 201, 2, false},
    {"beyond the DB   DB 10 DW 9, 16 words", false, 10, 1, 9, 16, 1000, 2, true},
};

int openFds()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

qint64 heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<qint64>(m.uordblks + m.hblkhd);
}

class Soak {
public:
    // In process: the simulated PLC on a pty of its own. With a device: a
    // PLC of any kind behind that device, whose memory and faults are not
    // known here.
    Soak(const PtyPlc::Options& o, const QString& device, int timeoutMs, qint16 level, quint32 seed)
        : m_rig(device.isEmpty() ? std::make_unique<SimAmPty>(o, timeoutMs, kLogZeilen)
                                 : std::make_unique<SimAmPty>(device, timeoutMs, kLogZeilen))
        , m_sim(m_rig->sim.get())
        , m_serial(m_rig->port)
        , m_link(m_rig->link)
        , m_rng(seed)
    {
        PlcLinkTestzugang::DebugInfo(m_link) = level;
    }

    bool start()
    {
        if (!m_rig->gestartet) {
            std::fprintf(stderr, "korvane-soak: %s\n", qPrintable(m_rig->fehler()));
            return false;
        }
        return true;
    }

    int run(int requests)
    {
        int totalWeight = 0;
        for (const Kind& k : kKinds)
            totalWeight += k.weight;
        QElapsedTimer wall;
        wall.start();
        int fdsAtStart = -1;
        qint64 heapAtTenth = -1;
        // The heap is compared from here on: the log has turned over by then.
        const int settled = qMax(requests / 10, qMin(100, requests / 2));
        for (int i = 0; i < requests; ++i) {
            int pick = std::uniform_int_distribution<int>(0, totalWeight - 1)(m_rng);
            const Kind* kind = kKinds;
            while (pick >= kind->weight)
                pick -= kind++->weight;
            if (m_sim)
                one(*kind);
            else if (!kind->tooLong) // the device's memory map is not known here
                external(*kind);
            if (i == 0)
                fdsAtStart = openFds();
            else if (openFds() != fdsAtStart)
                violation(*kind, QStringLiteral("%1 file descriptors open, %2 after the first request")
                                     .arg(openFds()).arg(fdsAtStart));
            if (i == settled)
                heapAtTenth = heapInUse();
            if (requests >= 20 && (i + 1) % (requests / 10) == 0)
                progress(i + 1, requests, wall.elapsed());
        }
        const qint64 heapAtEnd = heapInUse();
        report(requests, wall.elapsed(), fdsAtStart, heapAtTenth, heapAtEnd);
        return m_violations.isEmpty() ? 0 : 1;
    }

private:
    QByteArray randomBytes(int n)
    {
        // Plenty of DLEs, and DLE ETX / DLE EOT pairs inside the data.
        std::uniform_int_distribution<int> b(0, 255), pickDle(0, 3);
        QByteArray d;
        for (int i = 0; i < n; ++i)
            d.append(static_cast<char>(pickDle(m_rng) == 0 ? 0x10 : b(m_rng)));
        return d;
    }

    int fatalFaults()
    {
        const FaultInjector& f = m_sim->faults();
        return f.count(FaultKind::Nak) + f.count(FaultKind::Silence) + f.count(FaultKind::Garbage)
            + f.count(FaultKind::Extra) + f.count(FaultKind::Short);
    }

    void one(const Kind& k)
    {
        SimPlc& plc = m_sim->plc();
        const int db = k.db + std::uniform_int_distribution<int>(0, k.dbs - 1)(m_rng);
        const int words = k.write ? (k.count + 1) / 2 : k.count;
        // The block's whole contents before, and fresh words where the request goes.
        const int blockWords = plc.block(db).words;
        QByteArray fresh = randomBytes(2 * qMin(words, qMax(0, blockWords - k.dw)));
        plc.setBytes(db, k.dw, fresh);
        const QByteArray before = plc.bytes(db, 0, blockWords);
        const int fatalBefore = fatalFaults();

        int fehler = -1;
        QByteArray data;
        if (k.write) {
            data = randomBytes(k.count);
            fehler = PlcLinkTestzugang::WriteToDB(m_link, static_cast<qint16>(db), static_cast<qint16>(k.dw), static_cast<qint16>(k.nummer), data)
                - k.nummer;
        } else {
            if (!gelesen(k, db, k.count, fehler, data))
                return;
        }
        const bool faulted = fatalFaults() != fatalBefore;
        ++m_outcomes[QStringLiteral("%1 %2").arg(fehler).arg(faulted ? QStringLiteral("after a fault") : QString())];
        ++m_perKind[k.name][fehler];

        const int expected = faulted ? PlcLink::ZeitUeberschritten : (k.tooLong ? PlcLink::DBZuKurz : PlcLink::KeinFehler);
        if (fehler != expected)
            violation(k, QStringLiteral("error %1, expected %2 (%3)")
                             .arg(fehler).arg(expected).arg(faulted ? "a reply was damaged" : "no reply was damaged"));

        const QByteArray after = plc.bytes(db, 0, blockWords);
        if (k.write) {
            QByteArray written = before;
            written.replace(2 * k.dw, data.size(), data);
            if (fehler == 0 && after != written)
                violation(k, QStringLiteral("successful write left other contents in the PLC"));
            if (fehler != 0 && after != before && after != written)
                violation(k, QStringLiteral("failed write left the block half written"));
        } else {
            if (after != before)
                violation(k, QStringLiteral("a read changed the PLC's memory"));
            if (fehler == 0 && data != plc.bytes(db, k.dw, k.count))
                violation(k, QStringLiteral("successful read returned other data than the PLC holds"));
            if (fehler != 0 && !data.isEmpty())
                violation(k, QStringLiteral("failed read carries %1 data bytes").arg(data.size()));
        }

        if (m_serial.isOpen())
            violation(k, QStringLiteral("port still open after the request"));
        // The PLC sees the port closed (its master side hangs up) within moments.
        QElapsedTimer t;
        t.start();
        while (m_sim->portOpen() && t.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (m_sim->portOpen())
            violation(k, QStringLiteral("the PLC still sees the port open"));
    }

    // Against a PLC whose memory is not known: every result is well formed,
    // every error is one a line fault can cause, and the debug window's test
    // area (DB 5 DW 10, where only this soak writes) reads back what the
    // last successful write put there; after a failed write, either that or
    // the failed write's bytes.
    void external(const Kind& k)
    {
        const int db = k.db + std::uniform_int_distribution<int>(0, k.dbs - 1)(m_rng);
        int fehler = -1;
        QByteArray data;
        const bool testArea = db == 5;
        if (k.write && !testArea) {
            // Nothing else is written into a PLC that runs a plant: read
            // the same words instead.
            const int worte = (k.count + 1) / 2;
            QByteArray gelesenDaten;
            if (!gelesen(k, db, worte, fehler, gelesenDaten))
                fehler = -1;
        } else if (k.write) {
            data = randomBytes(k.count);
            fehler = PlcLinkTestzugang::WriteToDB(m_link, 5, static_cast<qint16>(k.dw), static_cast<qint16>(k.nummer), data) - k.nummer;
            if (fehler == 0)
                m_testArea = {data.left(2 * 20 - 1)};
            else if (!m_testArea.isEmpty() && m_testArea.size() < 8)
                m_testArea.append(data.left(2 * 20 - 1));
            else
                m_testArea.clear(); // too many possibilities: unknown until the next good write
        } else {
            if (!gelesen(k, db, k.count, fehler, data))
                return;
            if (fehler == 0 && data.size() != 2 * k.count)
                violation(k, QStringLiteral("successful read of %1 bytes for %2 words").arg(data.size()).arg(k.count));
            if (fehler != 0 && !data.isEmpty())
                violation(k, QStringLiteral("failed read carries %1 data bytes").arg(data.size()));
            if (fehler == 0 && testArea && k.dw == 0 && k.count >= 30 && !m_testArea.isEmpty()) {
                const QByteArray area = data.mid(2 * 10, 2 * 20 - 1);
                if (!m_testArea.contains(area))
                    violation(k, QStringLiteral("DB 5 DW 10 reads back other bytes than were written"));
                m_testArea = {area};
            }
        }
        ++m_outcomes[QStringLiteral("%1 ").arg(fehler)];
        ++m_perKind[k.name][fehler];
        if (fehler != 0 && fehler != PlcLink::ZeitUeberschritten)
            violation(k, QStringLiteral("error %1 from a PLC that has these blocks").arg(fehler));
        if (m_serial.isOpen())
            violation(k, QStringLiteral("port still open after the request"));
    }

    // A read to its end, as a window takes its result: the error number
    // and data. A result that is not its request's (another number, a
    // success of the wrong length, a failure with data) is a violation.
    bool gelesen(const Kind& k, int db, int worte, int& fehler, QByteArray& data)
    {
        const Anfrage a = Anfrage::lesen(static_cast<qint16>(db), static_cast<qint16>(k.dw), static_cast<qint16>(worte),
                                         static_cast<qint16>(k.nummer), QStringLiteral("soak"));
        const Ergebnis e = PlcLinkTestzugang::bisFertig(m_link, a);
        if (!e.beantwortet(a)) {
            violation(k, QStringLiteral("result that is not its request's (%1 words): error %2, %3 data bytes, number %4")
                             .arg(worte)
                             .arg(e.fehlerNr())
                             .arg(e.daten.size())
                             .arg(e.nummer));
            return false;
        }
        fehler = e.fehlerNr();
        data = e.daten;
        return true;
    }

    void violation(const Kind& k, const QString& what)
    {
        const QString line = QStringLiteral("%1: %2").arg(QString::fromLatin1(k.name).simplified(), what);
        if (m_violations.size() < 50)
            std::fprintf(stderr, "korvane-soak: VIOLATION %s\n", qPrintable(line));
        m_violations.append(line);
    }

    void progress(int done, int total, qint64 ms)
    {
        std::printf("  %6d / %d requests, %6.1f s, %d violations\n", done, total, ms / 1000.0,
                    static_cast<int>(m_violations.size()));
        std::fflush(stdout);
    }

    void report(int requests, qint64 ms, int fdsAtStart, qint64 heapAtTenth, qint64 heapAtEnd)
    {
        std::printf("\nkorvane-soak: %d requests in %.1f s\n\n", requests, ms / 1000.0);
        std::printf("outcome                                    count\n");
        for (auto it = m_outcomes.cbegin(); it != m_outcomes.cend(); ++it) {
            const int fehler = it.key().left(1).toInt();
            const bool faulted = it.key().contains(QLatin1String("fault"));
            const char* what = fehler == 0 && !m_sim ? "success, well formed"
                : fehler == 0                ? "success, data exact"
                : fehler == 2                ? "DB too short"
                : fehler == 4 && !m_sim      ? "time-out"
                : fehler == 4                ? (faulted ? "time-out after a damaged/missing reply" : "time-out without a fault")
                                             : "other";
            std::printf("  %d %-40s %6d\n", fehler, what, it.value());
        }
        std::printf("\nper kind                                  error 0  error 2  error 4  other\n");
        for (const Kind& k : kKinds) {
            const auto& c = m_perKind[k.name];
            int other = 0;
            for (auto it = c.cbegin(); it != c.cend(); ++it)
                if (it.key() != 0 && it.key() != 2 && it.key() != 4)
                    other += it.value();
            std::printf("  %-40s %7d  %7d  %7d  %5d\n", k.name, c.value(0), c.value(2), c.value(4), other);
        }
        if (m_sim) {
            const FaultInjector& f = m_sim->faults();
            std::printf("\nfaults injected into replies: nak %d, silence %d, garbage %d, split %d, extra %d, short %d\n",
                        f.count(FaultKind::Nak), f.count(FaultKind::Silence), f.count(FaultKind::Garbage),
                        f.count(FaultKind::Split), f.count(FaultKind::Extra), f.count(FaultKind::Short));
        } else {
            std::printf("\nthe PLC on %s: its faults are its own\n", qPrintable(m_rig->geraet));
        }
        std::printf("file descriptors: %d after the first request, %d at the end\n", fdsAtStart, openFds());
#ifdef KORVANE_ASAN
        Q_UNUSED(heapAtTenth);
        Q_UNUSED(heapAtEnd);
        std::printf("heap in use: not measured under AddressSanitizer (its leak check runs at exit)\n");
#else
        const qint64 growth = heapAtEnd - heapAtTenth;
        std::printf("heap in use: %lld KiB once settled, %lld KiB at the end (%+lld KiB)\n",
                    heapAtTenth / 1024, heapAtEnd / 1024, growth / 1024);
        // Steady state once settled: buffers may settle, nothing may pile up.
        if (requests >= 100 && growth > 256 * 1024)
            m_violations.append(QStringLiteral("heap grew by %1 KiB").arg(growth / 1024));
#endif
        std::printf("violations: %d\n", static_cast<int>(m_violations.size()));
        for (const QString& v : m_violations.mid(0, 20))
            std::printf("  %s\n", qPrintable(v));
    }

    // The log is bounded like the program's but turns over sooner.
    static constexpr int kLogZeilen = 1000;
    std::unique_ptr<SimAmPty> m_rig;
    PtyPlc* m_sim;             // none in front of an outside device
    SerialTransport& m_serial;
    PlcLink& m_link;
    std::mt19937 m_rng;
    QMap<QString, int> m_outcomes;
    QMap<QString, QMap<int, int>> m_perKind;
    QStringList m_violations;
    QList<QByteArray> m_testArea; // what DB 5 DW 10 may hold; empty: unknown
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Fault soak of the PLC link against the simulated PLC on a pseudo-terminal."));
    p.addHelpOption();
    const auto opt = [](const char* name, const char* help, const char* value) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(help), QString::fromLatin1(value));
    };
    p.addOptions({
        opt("requests", "Number of requests (default 10000).", "n"),
        opt("timeout-ms", "Time-out of an awaited reply (default 400; the program uses 2000).", "ms"),
        opt("seed", "Seed of the request mix, the data and the faults (default 1).", "n"),
        opt("level", "Debug level of the link: 1 logs every telegram (default 1).", "n"),
        opt("device", "A PLC behind this serial device instead of the simulated one in process (its memory and\n"
                      "faults are unknown: results are checked for form and error number, and DB 5 DW 10 for\n"
                      "reading back what was written; nothing else is written).", "path"),
        opt("nak", "Rate of replies replaced by NAK (default 0.0015).", "rate"),
        opt("silence", "Rate of replies left out (default 0.0015).", "rate"),
        opt("garbage", "Rate of replies replaced by random bytes (default 0.0015).", "rate"),
        opt("split", "Rate of replies sent byte by byte (default 0.02).", "rate"),
        opt("extra", "Rate of replies with one byte too many (default 0.0015).", "rate"),
        opt("short", "Rate of data replies that lose their last word (default 0.02).", "rate"),
    });
    p.process(app);
    const auto num = [&](const char* name, double fallback) {
        const QString v = p.value(QString::fromLatin1(name));
        bool ok = false;
        const double d = v.toDouble(&ok);
        return v.isEmpty() || !ok ? fallback : d;
    };

    PtyPlc::Options o;
    o.plant = false;      // memory changes only by the soak and the PC's writes
    o.pace = false;       // as fast as the pseudo-terminal goes
    o.splitGapMs = 1;     // a split reply of 250 bytes still ends within the time-out
    o.seed = static_cast<quint32>(num("seed", 1));
    o.faults.nak = num("nak", 0.0015);
    o.faults.silence = num("silence", 0.0015);
    o.faults.garbage = num("garbage", 0.0015);
    o.faults.split = num("split", 0.02);
    o.faults.extra = num("extra", 0.0015);
    o.faults.shortData = num("short", 0.02);
    const int requests = static_cast<int>(num("requests", 10000));
    const int timeoutMs = static_cast<int>(num("timeout-ms", 400));
    const auto level = static_cast<qint16>(num("level", 1));

    std::printf("korvane-soak: %d requests, time-out %d ms, seed %u, debug level %d\n"
                "fault rates per reply: nak %g, silence %g, garbage %g, split %g, extra %g, short %g (data replies)\n",
                requests, timeoutMs, o.seed, level, o.faults.nak, o.faults.silence, o.faults.garbage, o.faults.split,
                o.faults.extra, o.faults.shortData);
    std::fflush(stdout);

    const QString device = p.value(QStringLiteral("device"));
    if (!device.isEmpty())
        std::printf("PLC behind %s (the fault rates above are not used)\n", qPrintable(device));
    Soak soak(o, device, timeoutMs, level, o.seed);
    if (!soak.start())
        return 2;
    return soak.run(requests);
}
