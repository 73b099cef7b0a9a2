// SPDX-License-Identifier: GPL-3.0-or-later
// The PLC link fed whatever a line can bring: an arbitrary stream of bytes
// from the PLC side, in arbitrary pieces, with time-outs, line events, a lost
// adapter and nested requests from other windows between the engine steps.
// Every request has to end with a defined outcome within a bounded number of
// steps, with the port closed, and a successful read carries exactly
// 2 × words data bytes. Each input may hold several requests one after the
// other, so leftovers of one request meet the next.
//
// The run is deterministic: the engine runs from the event loop as on the
// link's thread, the time-out timer is set far out so that it never elapses
// by itself, and the input decides after every pass of the loop what
// happens next.
//
// Input: one or more requests, each a header followed by events.
//   header  k db dwH dwL nH nL [data]
//     k      bit 0: write; bits 1–2: debug level 1, 2, 3, 10; bit 3: the
//            port cannot be opened
//     db     DB number
//     dw     first data word (16-bit signed)
//     n      read: words; write: number of data bytes (0–511), then the bytes
//   events, one per engine step (the rest of the request's stream):
//     00–3F  the next 1–64 bytes arrive as one piece
//     40–7F  1–64 steps pass with nothing arriving
//     80–9F  the time-out elapses (when it runs; also between two steps
//            that both act, as after a stall of the machine)
//     A0–AF  a line event
//     B0     the adapter is pulled
//     B1     another window asks for a read while this request runs
//     B2     another window asks for a write while this request runs
//     B3     end of this request's events: the next bytes are the next
//            request's header (the request runs on until it ends)
//     B4–FF  one quiet step
// Once the events are used up, the time-out elapses whenever it runs.

#include "tests/support/FakeTransport.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "plc/PlcLink.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& detail = {})
{
    std::fprintf(stderr, "fuzz_link: %s %s\n", what, detail.toHex(' ').constData());
    std::abort();
}

#define CHECK(cond, ...)            \
    do {                            \
        if (!(cond))                \
            fail(#cond, ##__VA_ARGS__); \
    } while (0)

class Stream {
public:
    Stream(const uint8_t* data, size_t size) : m_p(data), m_end(data + size) {}
    bool atEnd() const { return m_p == m_end; }
    size_t left() const { return static_cast<size_t>(m_end - m_p); }
    uint8_t byte() { return atEnd() ? 0 : *m_p++; }
    qint16 word()
    {
        const int hi = byte();
        return static_cast<qint16>((hi << 8) | byte());
    }
    QByteArray take(size_t n)
    {
        n = qMin<size_t>(n, static_cast<size_t>(m_end - m_p));
        QByteArray b(reinterpret_cast<const char*>(m_p), static_cast<qsizetype>(n));
        m_p += n;
        return b;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

constexpr int kLineEvents[16] = {1001, 1004, 1006, 1008, 1009, 1010, 1011, 2, 0, 1, 3, 4, 5, 6, 7, 31000};
constexpr qint16 kDebugLevels[4] = {1, 2, 3, 10};
// Read telegrams: 16 sending states; write: 13. The engine never goes back.
constexpr int kMaxTelegrams = 16;

struct Request {
    bool write = false;
    qint16 db = 0, dw = 0, words = 0;
    QByteArray data;
    qint16 nummer = 0;
};

// FUZZ_LINK_TRACE=1 prints the outcome of every request (to check seeds).
bool trace()
{
    static const bool on = qEnvironmentVariableIsSet("FUZZ_LINK_TRACE");
    return on;
}

class Harness : public QObject {
public:
    Harness(const uint8_t* data, size_t size) : m_in(data, size)
    {
        m_link.setzeZeitlimitMs(24 * 3600 * 1000); // never by itself; the input decides
        connect(&m_link, &PlcLink::schritt, this, [this] {
            if (static_cast<size_t>(++m_steps) > m_maxSteps)
                fail("the request does not end");
            // A step that changed nothing is waiting for the line.
            const Signature now{PlcLinkTestzugang::State(m_link), m_link.platz().FehlerNr, m_fake.written.size()};
            m_idle = now == m_last;
            m_last = now;
        });
    }

    void run()
    {
        for (int n = 0; n < 8 && !m_in.atEnd(); ++n)
            runRequest(n);
    }

private:
    void runRequest(int n)
    {
        Request r;
        const uint8_t kind = m_in.byte();
        r.write = kind & 1;
        PlcLinkTestzugang::DebugInfo(m_link) = kDebugLevels[(kind >> 1) & 3];
        m_fake.openFails = kind & 8;
        r.db = m_in.byte();
        r.dw = m_in.word();
        if (r.write) {
            const int count = static_cast<quint16>(m_in.word()) % 512;
            r.data = m_in.take(static_cast<size_t>(count));
        } else {
            r.words = m_in.word();
        }
        r.nummer = static_cast<qint16>(1000 + n);

        m_eventsDone = false;
        m_stepsLeftQuiet = 0;
        m_steps = 0;
        m_maxSteps = 65 * m_in.left() + 4096;
        m_afterEvents = 0;
        m_telegramsBefore = m_fake.written.size();
        m_current = r;
        m_nestedFetch.clear();
        m_nestedWrite = -1;

        if (r.write) {
            const qint16 result = schreiben(r.db, r.dw, r.nummer, r.data);
            checkEnded(result - r.nummer);
            if (m_nestedWrite >= 0)
                CHECK(m_nestedWrite == result);
        } else {
            const QByteArray result = lesen(r.db, r.dw, r.words, r.nummer);
            const QByteArray number = QByteArray::number(r.nummer).rightJustified(4, '0');
            CHECK(result.size() >= 1 + number.size(), result);
            CHECK(result.endsWith(number), result);
            const int fehler = result[0] - '0';
            checkEnded(fehler);
            if (fehler == 0)
                CHECK(result.size() == 1 + 2 * qsizetype(r.words) + number.size(), result);
            else
                CHECK(result.size() == 1 + number.size(), result);
            if (!m_nestedFetch.isEmpty())
                CHECK(m_nestedFetch == result, m_nestedFetch + "|" + result);
        }
        checkTelegrams(r);
        if (trace())
            std::fprintf(stderr, "request %d: %s DB %d DW %d -> error %d, %d telegrams, %d steps\n", n,
                         r.write ? "write" : "read", r.db, r.dw, m_link.platz().FehlerNr,
                         int(m_fake.written.size() - m_telegramsBefore), m_steps);
        // Skip what is left of this request's events.
        while (!m_eventsDone && !m_in.atEnd())
            if (m_in.byte() == 0xB3)
                m_eventsDone = true;
    }

    void checkEnded(int fehler)
    {
        if (m_fake.openFails)
            CHECK(fehler == PlcLink::PortNichtOffen);
        else
            CHECK(fehler == PlcLink::KeinFehler || fehler == PlcLink::DBZuKurz
                  || fehler == PlcLink::ZeitUeberschritten);
        CHECK(fehler == m_link.platz().FehlerNr);
        CHECK(PlcLinkTestzugang::State(m_link) == 0);
        CHECK(m_link.platz().Fertig);
        CHECK(!m_link.belegt());
        CHECK(!m_fake.isOpen());
        CHECK(!m_link.zeitlimitLaeuft());
    }

    void checkTelegrams(const Request& r)
    {
        const auto sent = m_fake.written.mid(m_telegramsBefore);
        CHECK(sent.size() <= kMaxTelegrams);
        // A read never sends the write function and a write never the read
        // function: a damaged reply must not turn a read into a write.
        for (const QByteArray& t : sent) {
            if (t.size() == 1)
                CHECK(t[0] == 0x02 || t[0] == 0x1A || t[0] == (r.write ? 0x03 : 0x04), t);
        }
    }

    // A request driven to its end: the event loop runs the engine's steps and
    // the transport's events, and after every pass the input decides what the
    // line does next. A request asked while another holds the slot starts
    // nothing and ends with the running one.
    Ergebnis bisFertig(const Anfrage& a)
    {
        Ergebnis e;
        bool da = false;
        const QMetaObject::Connection c = QObject::connect(&m_link, &PlcLink::beendet, [&](const Ergebnis& r) {
            if (!da) {
                e = r;
                da = true;
            }
        });
        m_link.beginnen(a);
        for (;;) {
            QCoreApplication::processEvents();
            if (da)
                break;
            tick();
        }
        QObject::disconnect(c);
        return e;
    }
    QByteArray lesen(qint16 db, qint16 dw, qint16 worte, qint16 nummer)
    {
        return bisFertig(Anfrage::lesen(db, dw, worte, nummer, QStringLiteral("Fuzz"))).alsText();
    }
    qint16 schreiben(qint16 db, qint16 dw, qint16 nummer, const QByteArray& daten)
    {
        const Ergebnis e = bisFertig(Anfrage::schreiben(db, dw, daten, nummer, QStringLiteral("Fuzz")));
        return static_cast<qint16>(e.fehlerNr() + e.nummer);
    }

    // What happens between two engine steps. A nested request's loop runs
    // these too, so the input goes on while another window waits.
    void tick()
    {
        if (m_eventsDone || m_in.atEnd()) {
            // Nothing more comes: once the engine waits, the time-out must
            // end the request.
            if (++m_afterEvents > 256)
                fail("no end after the line went quiet");
            if (m_idle)
                elapse();
            return;
        }
        if (m_stepsLeftQuiet > 0) {
            --m_stepsLeftQuiet;
            return;
        }
        const uint8_t op = m_in.byte();
        if (op < 0x40) {
            const QByteArray piece = m_in.take(op + 1u);
            if (m_fake.isOpen()) // bytes for a closed port are lost
                m_fake.deliver(piece);
        } else if (op < 0x80) {
            m_stepsLeftQuiet = op - 0x40;
        } else if (op < 0xA0) {
            elapse();
        } else if (op < 0xB0) {
            m_fake.raiseLineEvent(kLineEvents[op & 15]);
        } else if (op == 0xB0) {
            m_fake.loseDevice();
        } else if (op == 0xB1 || op == 0xB2) {
            nested(op == 0xB2);
        } else if (op == 0xB3) {
            m_eventsDone = true;
        }
    }

    void elapse()
    {
        // A single-shot timer is inactive when it signals.
        if (!m_link.zeitlimitLaeuft())
            return;
        if (trace())
            std::fprintf(stderr, "time-out in state %d\n", PlcLinkTestzugang::State(m_link));
        PlcLinkTestzugang::zeitlimitAblaufen(m_link);
    }

    void nested(bool write)
    {
        if (m_nesting > 0 || !m_link.belegt())
            return;
        ++m_nesting;
        // Another window's request: it starts nothing and returns the running
        // request's outcome. Its arguments differ from the running one's.
        if (write) {
            const qint16 result = schreiben(31, 4, 1310, QByteArray(96, '\x10'));
            if (m_current.write)
                m_nestedWrite = result;
            else
                CHECK(result == m_link.platz().FehlerNr + m_current.nummer);
        } else {
            const QByteArray result = lesen(9, 39, 6, 1100);
            const QByteArray number = QByteArray::number(m_current.nummer).rightJustified(4, '0');
            CHECK(result.endsWith(number), result);
            CHECK(result.startsWith(QByteArray::number(m_link.platz().FehlerNr)), result);
            if (!m_current.write)
                m_nestedFetch = result;
        }
        CHECK(m_link.platz().Fertig);
        CHECK(!m_fake.isOpen());
        --m_nesting;
    }

    struct Signature {
        int state = 0;
        int fehler = 0;
        qsizetype telegrams = 0;
        bool operator==(const Signature& o) const
        {
            return state == o.state && fehler == o.fehler && telegrams == o.telegrams;
        }
    };

    Stream m_in;
    Signature m_last;
    bool m_idle = false;
    FakeTransport m_fake;
    ProtocolLog m_log{200};
    PlcLink m_link{m_fake, m_log};
    Request m_current;
    bool m_eventsDone = false;
    int m_nesting = 0;
    int m_stepsLeftQuiet = 0;
    int m_steps = 0;
    size_t m_maxSteps = 0;
    int m_afterEvents = 0;
    qsizetype m_telegramsBefore = 0;
    QByteArray m_nestedFetch;
    int m_nestedWrite = -1;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The plain event dispatcher: the same loop, less overhead per pass.
    qputenv("QT_NO_GLIB", "1");
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Harness h(data, size);
    h.run();
    return 0;
}
