// SPDX-License-Identifier: GPL-3.0-or-later
#include "PtyPeer.h"
#include "tests/support/PlcLinkTestzugang.h"

#include "plc/Ereignisschleife.h"
#include "plc/PlcLink.h"
#include "plc/SerialTransport.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace {
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

QByteArray someData(int words)
{
    QByteArray d;
    for (int i = 0; i < 2 * words; ++i)
        d.append(char(0x10 + i % 3)); // plenty of DLEs
    return d;
}

// The real steps that end a request, each noted as it runs, with what the
// device's queue had not taken yet at that moment.
class RecordedCloseSteps : public SerialTransport::CloseSteps {
public:
    explicit RecordedCloseSteps(QStringList& steps) : m_steps(steps) {}
    void flush(int fd, QByteArray& pending) override
    {
        CloseSteps::flush(fd, pending);
        note("flush", pending);
    }
    int drain(int fd) override
    {
        const int dropped = CloseSteps::drain(fd);
        note("drain");
        return dropped;
    }
    void restore(int fd, const QByteArray& settingsBefore) override
    {
        CloseSteps::restore(fd, settingsBefore);
        note("restore");
    }
    void close(int fd) override
    {
        note("close");
        CloseSteps::close(fd);
    }

private:
    void note(const char* step, const QByteArray& pending = {})
    {
        m_steps << QLatin1String(step) + (pending.isEmpty() ? QString() : QStringLiteral(" (bytes left unwritten)"));
    }
    QStringList& m_steps;
};

// The driver's error counts as a test sets them: `beiZustand` bumps the
// count `art` by one when asked while the link is in that state (once);
// `keine` answers as a pseudo-terminal does (no counts at all).
class GezaehlteFehler : public SerialTransport::ErrorCounters {
public:
    GezaehlteFehler(const PlcLink*& link, QString art, int beiZustand, bool keine)
        : m_link(link), m_art(std::move(art)), m_zustand(beiZustand), m_keine(keine)
    {
    }
    bool read(int, SerialTransport::LineErrorCounts& c) override
    {
        ++gefragt;
        if (m_keine)
            return false;
        if (!m_erhoeht && m_link && m_link->zustand() == m_zustand && !m_art.isEmpty()) {
            m_erhoeht = true;
            int& n = m_art == QLatin1String("parity") ? m_c.parity
                   : m_art == QLatin1String("frame")  ? m_c.frame
                   : m_art == QLatin1String("break")  ? m_c.brk
                   : m_art == QLatin1String("overrun") ? m_c.overrun
                                                       : m_c.bufOverrun;
            ++n;
        }
        c = m_c;
        return true;
    }
    int gefragt = 0;

private:
    const PlcLink*& m_link;
    QString m_art;
    int m_zustand;
    bool m_keine;
    bool m_erhoeht = false;
    SerialTransport::LineErrorCounts m_c{7, 7, 7, 7, 7}; // counts from before: only increases count
};

// An output queue as a test sets it: `bytes` wait in it until `leerNachMs`
// has passed since the first look (-1: never), or the device fails (EIO).
class Ausgangsschlange : public SerialTransport::CloseSteps {
public:
    Ausgangsschlange(int bytes, int leerNachMs, bool eio) : m_bytes(bytes), m_leerNachMs(leerNachMs), m_eio(eio) {}
    int outputQueue(int) override
    {
        if (m_eio)
            return -1;
        if (!m_seit.isValid())
            m_seit.start();
        return (m_leerNachMs >= 0 && m_seit.elapsed() >= m_leerNachMs) ? 0 : m_bytes;
    }
    void discardOutput(int fd) override
    {
        ++verworfen;
        CloseSteps::discardOutput(fd);
    }
    int verworfen = 0;

private:
    int m_bytes;
    int m_leerNachMs;
    bool m_eio;
    QElapsedTimer m_seit;
};

void nichtsTun(int) {}
// The driver's answer to the low-latency request, as a test sets it.
class Latenzantwort : public Geraetezugriff {
public:
    Latenzantwort(int antwort, int& gefragt) : m_antwort(antwort), m_gefragt(gefragt) {}
    int niedrigeLatenz(int fd) override
    {
        if (fd >= 0)
            ++m_gefragt;
        return m_antwort;
    }

private:
    int m_antwort;
    int& m_gefragt;
};
constexpr int kDerTreiberSelbst = -100; // no stand-in: the pseudo-terminal's own driver answers

// A line whose driver hands over at most 64 bytes a read; the PLC's reply
// to a telegram is all there as soon as the telegram is written. Counts the
// event loop's waits so far at each telegram.
class Stueckleitung : public Geraetezugriff {
public:
    explicit Stueckleitung(ScriptedPlc& plc) : m_plc(plc)
    {
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &m_kontext,
                         [this] { ++m_wartezeiten; });
    }
    ~Stueckleitung() override
    {
        if (m_plcEnde >= 0)
            ::close(m_plcEnde);
    }
    int oeffnen(const QByteArray&) override
    {
        int p[2];
        if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0)
            return -1;
        if (m_plcEnde >= 0)
            ::close(m_plcEnde);
        m_plcEnde = p[1];
        return p[0];
    }
    qint64 lesen(int fd, char* puffer, std::size_t n) override { return ::read(fd, puffer, std::min<std::size_t>(n, 64)); }
    qint64 schreiben(int, const char* daten, std::size_t n) override
    {
        wartezeitenBeiTelegramm.append(m_wartezeiten);
        m_eingang.append(daten, static_cast<qsizetype>(n));
        for (;;) {
            const qsizetype vorher = m_eingang.size();
            const QByteArray antwort = m_plc.answerPrefix(m_eingang);
            if (m_eingang.size() == vorher)
                break;
            if (!antwort.isEmpty())
                (void)!::write(m_plcEnde, antwort.constData(), static_cast<size_t>(antwort.size()));
        }
        return static_cast<qint64>(n);
    }
    int sperren(int) override { return 0; }
    int einstellen(int, QByteArray&) override { return 0; }
    void zuruecksetzen(int, const QByteArray&) override {}
    int niedrigeLatenz(int) override { return ENOTTY; }
    QList<int> wartezeitenBeiTelegramm;

private:
    ScriptedPlc& m_plc;
    QObject m_kontext;
    int m_wartezeiten = 0;
    int m_plcEnde = -1;
    QByteArray m_eingang;
};

QByteArray inhalt(const QString& datei)
{
    QFile f(datei);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The real serial transport on a pseudo-terminal.
class TestLinkPty : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readAndWriteOverPty()
    {
        PtyPeer peer;
        QVERIFY(!peer.slavePath().isEmpty());
        SerialTransport serial([&](int) { return peer.slavePath(); });
        ProtocolLog log;
        PlcLink link(serial, log);

        const QByteArray data = someData(15);
        peer.plc.setScript(script::readScript(10, 0x2000, 29, 9, data));
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), "0" + data + "1000");
        QTRY_VERIFY(peer.plc.done());
        QVERIFY(!serial.isOpen());

        peer.plc.setScript(script::writeScript(5, 0x1000, 40, 10, QByteArray(39, ' ')));
        QCOMPARE(PlcLinkTestzugang::WriteToDB(link, 5, 10, 201, QByteArray(39, ' ')), qint16(201));
        // The final acknowledgement left before the port closed.
        QTRY_VERIFY(peer.plc.done());
        QVERIFY(!serial.isOpen());
    }

    void lowLatencyAskedAtEveryOpen_data()
    {
        QTest::addColumn<int>("antwort");
        QTest::addColumn<QString>("zeile");
        const QString kopf = QStringLiteral("State : 5 Niedrige Latenz vom Treiber ");
        QTest::newRow("taken") << 0 << kopf + QStringLiteral("übernommen");
        QTest::newRow("kept its flags") << int(Geraetezugriff::NichtUebernommen) << kopf + QStringLiteral("nicht übernommen");
        for (int e : {ENOTTY, EINVAL, EPERM})
            QTest::newRow(qPrintable(QString::fromLocal8Bit(std::strerror(e))))
                << e << kopf + QStringLiteral("nicht übernommen: ") + QString::fromLocal8Bit(std::strerror(e));
        QTest::newRow("a pseudo-terminal") << kDerTreiberSelbst
                                           << kopf + QStringLiteral("nicht übernommen: ")
                                                  + QString::fromLocal8Bit(std::strerror(ENOTTY));
    }
    void lowLatencyAskedAtEveryOpen()
    {
        // Asked at each open, its outcome logged once per open at level 1,
        // and a refusal changes nothing of the request.
        QFETCH(int, antwort);
        QFETCH(QString, zeile);
        PtyPeer peer;
        SerialTransport serial([&](int) { return peer.slavePath(); });
        int gefragt = 0;
        if (antwort != kDerTreiberSelbst)
            serial.setGeraetezugriff(std::make_unique<Latenzantwort>(antwort, gefragt));
        ProtocolLog log;
        PlcLink link(serial, log);
        PlcLinkTestzugang::DebugInfo(link) = 1;
        for (int i = 0; i < 2; ++i) {
            peer.plc.setScript(script::readScript(10, 0x2000, 29, 9, someData(15)));
            QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), "0" + someData(15) + "1000");
            QTRY_VERIFY(peer.plc.done());
        }
        if (antwort != kDerTreiberSelbst)
            QCOMPARE(gefragt, 2);
        QCOMPARE(log.lines().filter(QStringLiteral("Niedrige Latenz")), QStringList({zeile, zeile}));
        // Above level 1 the log keeps quiet about it.
        PlcLinkTestzugang::DebugInfo(link) = 2;
        peer.plc.setScript(script::writeScript(5, 0x1000, 40, 10, QByteArray(39, ' ')));
        QCOMPARE(PlcLinkTestzugang::WriteToDB(link, 5, 10, 201, QByteArray(39, ' ')), qint16(201));
        QCOMPARE(log.lines().filter(QStringLiteral("Niedrige Latenz")).size(), 2);
    }

    void aReplyThatIsThereIsTakenWhole()
    {
        // A time-switch read: its data reply of 111 bytes is all there at
        // once, and the driver hands it over 64 bytes a read. It is
        // acknowledged without the link waiting again in between.
        ScriptedPlc plc;
        const QByteArray data(104, '\x22'); // no DLE: the reply is 111 bytes
        const QList<script::Step> ablauf = script::readScript(20, 0x2000, 60, 0, data);
        plc.setScript(ablauf);
        SerialTransport serial([](int) { return QStringLiteral("/dev/korvane-stueckleitung"); });
        serial.setSperrordner(m_dir.path());
        auto leitung = std::make_unique<Stueckleitung>(plc);
        const Stueckleitung& l = *leitung;
        serial.setGeraetezugriff(std::move(leitung));
        ProtocolLog log;
        PlcLink link(serial, log);
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 20, 0, 52, 1000), "0" + data + "1000");
        QVERIFY(plc.done());
        qsizetype frage = 0; // the telegram the data reply answers
        while (ablauf[frage].second != script::dataReply(data))
            ++frage;
        QCOMPARE(script::dataReply(data).size(), 111);
        QCOMPARE(l.wartezeitenBeiTelegramm.size(), ablauf.size());
        const int wartezeiten = l.wartezeitenBeiTelegramm[frage + 1] - l.wartezeitenBeiTelegramm[frage];
        QVERIFY2(wartezeiten <= 1, qPrintable(QString::number(wartezeiten)));
    }

    void theDeviceIsLockedWhileOpen_data()
    {
        QTest::addColumn<QString>("halter");
        QTest::newRow("another transport") << QStringLiteral("transport");
        QTest::newRow("another program's flock alone") << QStringLiteral("flock");
        QTest::newRow("a lock file of a program that has ended") << QStringLiteral("verwaist");
    }
    void theDeviceIsLockedWhileOpen()
    {
        // The port is the program's alone while open: a second open is
        // refused with the reason, and the lock file in /run/lock, with the
        // holder's number in ten characters, goes with the close. One left
        // by a program that has ended is taken over.
        QFETCH(QString, halter);
        if (!QFileInfo(QStringLiteral("/run/lock")).isDir())
            QSKIP("no /run/lock here");
        PtyPeer peer;
        const QString geraet = peer.slavePath();
        const QString datei = QStringLiteral("/run/lock/") + lockFileName(geraet);
        const QByteArray unsere = QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n';
        SerialTransport erster([&](int) { return geraet; });
        SerialTransport zweiter([&](int) { return geraet; });
        int fremd = -1;
        QString grund;
        if (halter == QLatin1String("transport")) {
            QVERIFY(erster.open(1));
            QCOMPARE(erster.sperrdatei(), datei);
            QCOMPARE(inhalt(datei), unsere);
            grund = geraet + QStringLiteral(": belegt von %1 (Prozess %2), Sperrdatei %3")
                                 .arg(QString::fromLocal8Bit(inhalt(QStringLiteral("/proc/self/comm")).trimmed()))
                                 .arg(::getpid())
                                 .arg(datei);
        } else if (halter == QLatin1String("flock")) {
            fremd = ::open(QFile::encodeName(geraet).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(fremd >= 0 && ::flock(fremd, LOCK_EX | LOCK_NB) == 0);
            grund = geraet + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(EWOULDBLOCK))
                    + QStringLiteral(" (von einem anderen Programm belegt)");
        } else {
            QFile f(datei);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("2147483646\n"); // no such process
        }
        if (grund.isEmpty()) {
            QVERIFY(zweiter.open(1));
            QCOMPARE(inhalt(datei), unsere);
        } else {
            QVERIFY(!zweiter.open(1));
            QCOMPARE(zweiter.openError(), grund);
            QVERIFY(!zweiter.isOpen());
            erster.close();
            if (fremd >= 0)
                ::close(fremd);
            QVERIFY(!QFile::exists(datei));
            QVERIFY(zweiter.open(1));
        }
        zweiter.close();
        QVERIFY(!QFile::exists(datei));
    }

    void lastAcknowledgementDrainedBeforeTheSettingsGoBack()
    {
        // Every request, read or write, ends: Qt's buffer written, the line
        // drained, the settings restored, the port closed, in this order.
        PtyPeer peer;
        SerialTransport serial([&](int) { return peer.slavePath(); });
        QStringList steps;
        serial.setCloseSteps(std::make_unique<RecordedCloseSteps>(steps));
        ProtocolLog log;
        PlcLink link(serial, log);
        const QStringList oneClose = {"flush", "drain", "restore", "close"};

        peer.plc.setScript(script::readScript(10, 0x2000, 29, 9, someData(15)));
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), "0" + someData(15) + "1000");
        QCOMPARE(steps, oneClose);
        QTRY_VERIFY(peer.plc.done()); // the last 10 06 reached the PLC

        steps.clear();
        peer.plc.setScript(script::writeScript(5, 0x1000, 40, 10, QByteArray(39, ' ')));
        QCOMPARE(PlcLinkTestzugang::WriteToDB(link, 5, 10, 201, QByteArray(39, ' ')), qint16(201));
        QCOMPARE(steps, oneClose);
        QTRY_VERIFY(peer.plc.done());

        // A request that ends by time-out closes the same way.
        steps.clear();
        link.setzeZeitlimitMs(100);
        peer.plc.setScript({});
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), QByteArray("41000"));
        QCOMPARE(steps, oneClose);
    }

    void aReplyWakesTheLinkOnceNotAtEachByte()
    {
        // The PLC's replies leave byte by byte, a millisecond apart, as on a
        // line: the link takes each reply when its first two bytes are in
        // (a NAK is seen at once) and when it can be whole, not at each of
        // its bytes (80 bytes in 14 replies for this read, 8 of them three
        // bytes or more; data without a DLE, which would lengthen the reply
        // beyond what the link expects).
        PtyPeer peer;
        peer.byteGapMs = 1;
        SerialTransport serial([&](int) { return peer.slavePath(); });
        ProtocolLog log;
        PlcLink link(serial, log);
        PlcLinkTestzugang::DebugInfo(link) = 1;
        const QByteArray data(30, '\x22');
        peer.plc.setScript(script::readScript(10, 0x2000, 29, 9, data));
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), "0" + data + "1000");
        const int empfangen = log.lines().filter(QStringLiteral("Empfange Zeit")).size();
        QVERIFY2(empfangen >= 14 && empfangen <= 28, qPrintable(QString::number(empfangen)));
    }

    void theDeviceRestsWhileAReplyIsOnTheLine_data()
    {
        // The PLC end's pace in two requests: think time before each reply,
        // then the gap between its bytes (-1: all at once).
        QTest::addColumn<int>("denkenMs1");
        QTest::addColumn<int>("abstandMs1");
        QTest::addColumn<int>("denkenMs2");
        QTest::addColumn<int>("abstandMs2");
        QTest::addColumn<bool>("ruhtImZweiten");
        QTest::addColumn<bool>("imTaktDanach");
        // Slower than 9600 baud: learnt in the first request, used in the second.
        QTest::newRow("line pace") << 10 << 2 << 10 << 2 << true << true;
        // A simulated PLC answering at once is never waited for.
        QTest::newRow("at once") << 0 << -1 << 0 << -1 << false << false;
        // The port now leads elsewhere: the first reply that comes sooner
        // than the line could bring it ends the resting, before any reply
        // waits for a rest.
        QTest::newRow("line, then at once") << 10 << 2 << 0 << -1 << false << false;
    }
    void theDeviceRestsWhileAReplyIsOnTheLine()
    {
        QFETCH(int, denkenMs1);
        QFETCH(int, abstandMs1);
        QFETCH(int, denkenMs2);
        QFETCH(int, abstandMs2);
        QFETCH(bool, ruhtImZweiten);
        QFETCH(bool, imTaktDanach);
        PtyPeer peer;
        SerialTransport serial([&](int) { return peer.slavePath(); });
        ProtocolLog log;
        PlcLink link(serial, log);
        link.setzeZeitlimitMs(2000);
        bool ruhte = false;
        QTimer sonde;
        sonde.setInterval(1);
        connect(&sonde, &QTimer::timeout, [&] { ruhte = ruhte || serial.restingForReply(); });
        sonde.start();
        const QByteArray data(30, '\x22');
        const QByteArray richtig = "0" + data + "1000";
        const std::pair<int, int> gaenge[] = {{denkenMs1, abstandMs1}, {denkenMs2, abstandMs2}};
        for (const auto& [denken, abstand] : gaenge) {
            peer.replyDelayMs = denken;
            peer.byteGapMs = abstand;
            peer.plc.setScript(script::readScript(10, 0x2000, 29, 9, data));
            ruhte = false;
            QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), richtig);
            QVERIFY(!serial.restingForReply());
            QTest::qWait(20); // the PLC end sees the port closed before the next request
        }
        QCOMPARE(ruhte, ruhtImZweiten);
        QCOMPARE(serial.paced(), imTaktDanach);
    }

    void aReplyThatStopsShortIsLoggedAtTheTimeOut()
    {
        // The data reply stops after 20 of its 47 bytes: what came is
        // received and logged before the time-out ends the request, although
        // it never reached the length the link waited for.
        PtyPeer peer;
        SerialTransport serial([&](int) { return peer.slavePath(); });
        ProtocolLog log;
        PlcLink link(serial, log);
        PlcLinkTestzugang::DebugInfo(link) = 1;
        link.setzeZeitlimitMs(300);
        auto s = script::readScript(10, 0x2000, 29, 9, someData(15));
        s[12].second.truncate(20);
        peer.plc.setScript(s);
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), QByteArray("41000"));
        const QStringList lines = log.lines();
        const qsizetype timer = lines.indexOf(QRegularExpression(QStringLiteral("State  250 Timer .*")));
        QVERIFY(timer > 0);
        QVERIFY2(lines[timer - 1].startsWith(QStringLiteral("State : 250 Empfange Zeit")), qPrintable(lines[timer - 1]));
        QString hex;
        for (char c : script::dataReply(someData(15)).left(20))
            hex += QString::number(quint8(c), 16).toUpper() + QStringLiteral(" ; ");
        QVERIFY2(lines[timer - 1].endsWith(QStringLiteral(" Hex:") + hex), qPrintable(lines[timer - 1]));
    }


    void lineErrorsCountedByTheDriver_data()
    {
        // Which count rises, in which state; the log line; whether the read
        // still succeeds.
        QTest::addColumn<QString>("art");
        QTest::addColumn<int>("zustand");
        QTest::addColumn<bool>("keine");
        QTest::addColumn<QString>("zeile");
        QTest::newRow("parity +1") << "parity" << 60 << false << "comEventRxParity";
        QTest::newRow("frame +1 during the data reply") << "frame" << 250 << false << "State 250comEventFrame";
        QTest::newRow("break +1") << "break" << 100 << false << "State 100comEventBreak";
        QTest::newRow("overrun +1") << "overrun" << 20 << false << "comEventOverrun";
        QTest::newRow("buffer overrun +1") << "bufoverrun" << 250 << false << "comEventRxOver";
        QTest::newRow("none") << "" << 0 << false << "";
        QTest::newRow("no counts (ENOTTY)") << "" << 0 << true << "";
    }
    void lineErrorsCountedByTheDriver()
    {
        // A byte received with a line error is known to be wrong: the
        // request ends as a time-out after the line event's log line, so
        // nothing of it reaches a window; the next request is tried as usual.
        QFETCH(QString, art);
        QFETCH(int, zustand);
        QFETCH(bool, keine);
        QFETCH(QString, zeile);
        PtyPeer peer;
        SerialTransport serial([&](int) { return peer.slavePath(); });
        const PlcLink* beobachtet = nullptr;
        auto zaehler = std::make_unique<GezaehlteFehler>(beobachtet, art, zustand, keine);
        GezaehlteFehler& z = *zaehler;
        serial.setErrorCounters(std::move(zaehler));
        ProtocolLog log;
        PlcLink link(serial, log);
        beobachtet = &link;
        link.setzeZeitlimitMs(300);
        const QByteArray data = someData(15);
        peer.plc.setScript(script::readScript(10, 0x2000, 29, 9, data));
        const QByteArray result = PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000);
        QVERIFY(!serial.isOpen());
        if (zeile.isEmpty()) {
            QCOMPARE(result, "0" + data + "1000");
            QVERIFY(!log.text().contains(QStringLiteral("comEvent")));
            // Asked at the open and after each read; a device without
            // counts only once.
            QVERIFY2(keine ? z.gefragt == 1 : z.gefragt > 14, qPrintable(QString::number(z.gefragt)));
            return;
        }
        QCOMPARE(result, QByteArray("41000"));
        const QStringList lines = log.lines();
        QCOMPARE(lines.filter(QStringLiteral("comEvent")), QStringList{zeile});
        // The request ended in the state it was in, no further telegram sent.
        QCOMPARE(peer.plc.position() <= (zustand == 250 ? 13 : 9), true);

        // The next request: the counts stay as they are, it succeeds.
        QTest::qWait(20);
        peer.plc.setScript(script::readScript(10, 0x2000, 29, 9, data));
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), "0" + data + "1000");
    }

    void drainHasADeadline_data()
    {
        // What waits in the output queue when the port closes, and until
        // when: the close ends within its bytes × 1.15 ms + 50 ms, the port
        // closed, what did not go out dropped and reported.
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("leerNachMs");
        QTest::addColumn<bool>("eio");
        QTest::addColumn<int>("signalNachMs");
        QTest::addColumn<int>("verworfen");
        QTest::newRow("empty at once") << 2 << 0 << false << -1 << 0;
        QTest::newRow("empty after 3 ms") << 2 << 3 << false << -1 << 0;
        QTest::newRow("never empty") << 20 << -1 << false << -1 << 20;
        QTest::newRow("never empty, a signal after 10 ms") << 20 << -1 << false << 10 << 20;
        QTest::newRow("the device fails (EIO)") << 2 << -1 << true << -1 << 0;
    }
    void drainHasADeadline()
    {
        QFETCH(int, bytes);
        QFETCH(int, leerNachMs);
        QFETCH(bool, eio);
        QFETCH(int, signalNachMs);
        QFETCH(int, verworfen);
        PtyPeer peer;
        SerialTransport serial([&](int) { return peer.slavePath(); });
        auto schlange = std::make_unique<Ausgangsschlange>(bytes, leerNachMs, eio);
        Ausgangsschlange& q = *schlange;
        serial.setCloseSteps(std::move(schlange));
        QSignalSpy nichtGesendet(&serial, &Transport::notSent);
        QVERIFY(serial.open(1));
        serial.write(QByteArray::fromHex("1006"));

        // A signal in the middle of the wait (SIGTERM would end the program
        // after the close) does not make it longer.
        struct sigaction alt {};
        timer_t wecker{};
        if (signalNachMs >= 0) {
            struct sigaction sa {};
            sa.sa_handler = nichtsTun;
            sigemptyset(&sa.sa_mask);
            QCOMPARE(::sigaction(SIGUSR2, &sa, &alt), 0);
            sigevent ev{};
            ev.sigev_notify = SIGEV_SIGNAL;
            ev.sigev_signo = SIGUSR2;
            QCOMPARE(::timer_create(CLOCK_MONOTONIC, &ev, &wecker), 0);
            itimerspec at{};
            at.it_value.tv_nsec = signalNachMs * 1000000L;
            ::timer_settime(wecker, 0, &at, nullptr);
        }
        QElapsedTimer uhr;
        uhr.start();
        serial.close();
        const qint64 ms = uhr.elapsed();
        if (signalNachMs >= 0) {
            ::timer_delete(wecker);
            ::sigaction(SIGUSR2, &alt, nullptr);
        }

        QVERIFY(!serial.isOpen());
        const qint64 frist = (eio ? 0 : bytes) * 115 / 100 + 50;
        QVERIFY2(ms <= frist + 100, qPrintable(QString::number(ms)));
        if (verworfen > 0) {
            QVERIFY2(ms >= frist - 2, qPrintable(QString::number(ms))); // the adapter was given its time
            QCOMPARE(nichtGesendet.count(), 1);
            QCOMPARE(nichtGesendet.at(0).at(0).toInt(), verworfen);
            QCOMPARE(q.verworfen, 1);
        } else {
            QCOMPARE(nichtGesendet.count(), 0);
            QCOMPARE(q.verworfen, eio ? 1 : 0);
        }
    }

    void notSentIsLogged()
    {
        // Through the link: the request ends, the port closes, and the log
        // says at every level that the adapter did not send.
        PtyPeer peer;
        SerialTransport serial([&](int) { return peer.slavePath(); });
        serial.setCloseSteps(std::make_unique<Ausgangsschlange>(2, -1, false));
        ProtocolLog log;
        PlcLink link(serial, log);
        PlcLinkTestzugang::DebugInfo(link) = 10;
        peer.plc.setScript(script::readScript(10, 0x2000, 29, 9, someData(15)));
        QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), "0" + someData(15) + "1000");
        QVERIFY(!serial.isOpen());
        QCOMPARE(log.lines().filter(QStringLiteral("Schnittstelle sendet nicht")),
                 QStringList{QStringLiteral("State :-1 Schnittstelle sendet nicht: 2 Bytes verworfen")});
    }

    void closingReplyWithOneByteMoreOnTheLine_data()
    {
        // Where the byte beyond the closing reply comes on a real pty: once
        // the reply has matched, before the last acknowledgement goes out
        // (state 300 / 580 reached), or after it went out (state -1).
        QTest::addColumn<bool>("schreiben");
        QTest::addColumn<int>("zustand");
        QTest::newRow("read: 12 10 03, one more before the last 10 06") << false << 300;
        QTest::newRow("read: 12 10 03, one more while the last 10 06 leaves") << false << -1;
        QTest::newRow("write: 10 06 02, one more before the last 10 06") << true << 580;
        QTest::newRow("write: 10 06 02, one more while the last 10 06 leaves") << true << -1;
    }
    void closingReplyWithOneByteMoreOnTheLine()
    {
        // The request still ends with error 4.
        QFETCH(bool, schreiben);
        QFETCH(int, zustand);
        PtyPeer peer;
        SerialTransport serial([&](int) { return peer.slavePath(); });
        ProtocolLog log;
        PlcLink link(serial, log);
        PlcLinkTestzugang::DebugInfo(link) = 3;
        // Generous: only a reply that never comes waits for it, and a reply
        // late on a busy machine must not end the request before the byte.
        link.setzeZeitlimitMs(20000);
        const QByteArray data = someData(15);
        peer.plc.setScript(schreiben ? script::writeScript(10, 0x2000, 29, 9, data)
                                     : script::readScript(10, 0x2000, 29, 9, data));
        bool gesendet = false;
        int vorher = 0;
        connect(&link, &PlcLink::schritt, this, [&](int s, int) {
            const bool schluss = zustand == -1 ? (s == -1 && (vorher == 300 || vorher == 580)) : s == zustand;
            if (schluss && !gesendet) {
                peer.sendNow(QByteArray(1, '\x55'));
                gesendet = true;
                // Until the pseudo-terminal has handed it to the port.
                QElapsedTimer bisDa;
                bisDa.start();
                while (serial.bytesAvailable() == 0 && bisDa.elapsed() < 20000)
                    QThread::usleep(200);
            }
            vorher = s;
        });
        if (schreiben)
            QCOMPARE(PlcLinkTestzugang::WriteToDB(link, 10, 9, 1310, data), qint16(1314));
        else
            QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), QByteArray("41000"));
        QVERIFY(gesendet);
        QVERIFY(!serial.isOpen());
        QVERIFY(log.text().contains(QStringLiteral("Antwort mit überzähligen Bytes")));
    }

    void openFailureNamesDeviceAndReason_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("reason");
        const QString dir = m_dir.path();
        QFile regular(dir + QStringLiteral("/not-a-tty"));
        regular.open(QIODevice::WriteOnly);
        QTest::newRow("no such device") << QStringLiteral("/nonexistent/tty")
                                        << QStringLiteral("/nonexistent/tty: No such file or directory");
        QTest::newRow("not a serial device") << regular.fileName()
                                             << regular.fileName() + QStringLiteral(": Inappropriate ioctl for device");
        QTest::newRow("a folder") << dir << dir + QStringLiteral(": Is a directory");
        QTest::newRow("no device set") << QString() << QStringLiteral("Ports/COM1: kein Gerät eingestellt");
    }
    void openFailureNamesDeviceAndReason()
    {
        QFETCH(QString, device);
        QFETCH(QString, reason);
        SerialTransport serial([&](int) { return device; });
        ProtocolLog log;
        PlcLink link(serial, log);
        QSignalSpy changed(&link, &PlcLink::portFehlerGeaendert);
        // At the quietest level, three failed requests: one line, one signal.
        PlcLinkTestzugang::DebugInfo(link) = 10;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000), QByteArray("11000"));
        QCOMPARE(serial.openError(), reason);
        QCOMPARE(link.portFehler(), reason);
        QCOMPARE(log.lines().filter(QStringLiteral("Schnittstelle")),
                 QStringList{QStringLiteral("State : 5 Schnittstelle nicht geöffnet: ") + reason});
        QCOMPARE(changed.count(), 1);
    }

    void portHeldByAnotherProgramSaysWho()
    {
        PtyPeer peer;
        QSerialPort other;
        other.setPortName(peer.slavePath());
        QVERIFY(other.open(QIODevice::ReadWrite));
        SerialTransport serial([&](int) { return peer.slavePath(); });
        QVERIFY(!serial.open(1));
        const QString reason = serial.openError();
        QVERIFY2(reason.startsWith(peer.slavePath() + QStringLiteral(": belegt von ")), qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("Prozess %1").arg(::getpid())), qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("/LCK..pts_")), qPrintable(reason));
        other.close();
        QVERIFY(serial.open(1));
        QCOMPARE(serial.openError(), QString());
        serial.close();
    }

    void heldWithoutLockFileSaysSo_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("held");
        const int permission = QSerialPort::PermissionError;
        // The other program's lock file has gone again by the time the
        // reason is looked for: its request was over.
        QTest::newRow("lock lost") << permission << QStringLiteral("Permission error while locking the device") << true;
        QTest::newRow("exclusive use") << permission << QString::fromLocal8Bit(std::strerror(EBUSY)) << true;
        QTest::newRow("not in dialout") << permission << QString::fromLocal8Bit(std::strerror(EACCES)) << false;
        QTest::newRow("no such device") << int(QSerialPort::DeviceNotFoundError)
                                        << QString::fromLocal8Bit(std::strerror(ENOENT)) << false;
    }
    void heldWithoutLockFileSaysSo()
    {
        QFETCH(int, error);
        QFETCH(QString, words);
        QFETCH(bool, held);
        const QString device = QStringLiteral("/dev/korvane-no-such-tty");
        const QString reason = portOpenError(device, QSerialPort::SerialPortError(error), words);
        QCOMPARE(reason, device + QStringLiteral(": ") + words
                             + (held ? QStringLiteral(" (von einem anderen Programm belegt)") : QString()));
    }

    void hostileHolderName()
    {
        // A lock file anyone could have written names its holder with
        // markup, escapes, a direction override and a long tail: the
        // reason keeps 40 characters of it, without the control ones.
        const QString name = QStringLiteral("korvane-feindlich-%1").arg(QCoreApplication::applicationPid());
        const QString lockFile = QDir::tempPath() + QStringLiteral("/LCK..") + name;
        {
            QFile f(lockFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                    + QStringLiteral("<font color=green size=7>Verbunden\x1b[31m\u202e\r</font>%1")
                          .arg(QString(100, QLatin1Char('x')))
                          .toLocal8Bit()
                    + '\n');
        }
        const QString reason = portOpenError(QStringLiteral("/dev/") + name, QSerialPort::PermissionError,
                                             QStringLiteral("Permission error while locking the device"));
        QFile::remove(lockFile);
        QCOMPARE(reason, QStringLiteral("/dev/%1: belegt von <font color=green size=7>Verbunden[31m</ (Prozess %2), "
                                        "Sperrdatei %3")
                             .arg(name)
                             .arg(QCoreApplication::applicationPid())
                             .arg(lockFile));
    }

    void waitingCostsNoCpu()
    {
        // The PLC thinks for a second before it answers: the link must sleep
        // meanwhile, not spin.
        PtyPeer peer;
        peer.replyDelayMs = 1000;
        peer.delayFirstOnly = true;
        SerialTransport serial([&](int) { return peer.slavePath(); });
        ProtocolLog log;
        PlcLink link(serial, log);
        link.setzeZeitlimitMs(5000);
        peer.plc.setScript(script::readScript(10, 0x2000, 29, 9, someData(15)));
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = cpuSeconds();
        const QByteArray result = PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000);
        const double cpu = cpuSeconds() - cpu0;
        QCOMPARE(result.left(1), QByteArray("0"));
        qInfo("one read, PLC answering after 1 s: wall %lld ms, CPU %.1f ms", wall.elapsed(), cpu * 1000);
        // A busy wait would burn about the whole wall time.
        QVERIFY2(cpu < 0.1 * wall.elapsed() / 1000.0, qPrintable(QString::number(cpu)));
    }

private:
    QTemporaryDir m_dir;
};

// The event loop the programs run the link on, made before the application.
static const bool kProgrammschleife = (schlankeEreignisschleife(), true);

QTEST_GUILESS_MAIN(TestLinkPty)
#include "tst_link_pty.moc"
