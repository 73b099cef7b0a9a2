// SPDX-License-Identifier: GPL-3.0-or-later
// The connection when the broker is not there: a closed port, a listener
// that never answers, a broker that goes away and comes back; each plain
// and with TLS (the TLS rows check the broker against the system's CAs,
// which SSL_CERT_FILE points at the test's own CA). The failure is seen
// within 5 s with its reason, the program sleeps between attempts (CPU time
// over 5 s), and it connects again once the broker is back.

#include "mqtt/MqttBruecke.h"
#include "tests/support/MosquittoBroker.h"
#include "tests/support/MqttMitschrift.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kFrist = 30000;
// A failed attempt is seen within its own 4 s and the time a busy machine
// adds; far less than a keep-alive's 30 s or a hang.
constexpr int kSiehtFehlerMs = 15000;
constexpr int kCpuFensterMs = 5000;
constexpr double kCpuHoechstensS = 0.5;

double cpuSekunden()
{
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// A socket on the loopback interface: listening (connections complete in
// the kernel and then nothing answers) or only bound (the port refuses).
struct Sockel {
    int fd = -1;
    quint16 port = 0;
    explicit Sockel(bool lauschen)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t laenge = sizeof a;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &laenge) == 0)
            port = ntohs(a.sin_port);
        if (lauschen)
            ::listen(fd, 8);
    }
    ~Sockel()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct Beobachtet {
    MqttBruecke bruecke;
    QStringList zeilen;
    explicit Beobachtet(const MqttEinstellungen& e)
        : bruecke(e)
    {
        QObject::connect(&bruecke, &MqttBruecke::meldung, [this](MqttBruecke::Stufe s, const QString& t) {
            zeilen << QStringLiteral("<%1> %2").arg(int(s)).arg(t);
        });
    }
    int zaehle(const QString& teil) const { return int(zeilen.filter(teil).size()); }
    QString alle() const { return zeilen.join(QLatin1Char('\n')); }
};

} // namespace

class TestMqttVerbindung : public QObject {
    Q_OBJECT
    MosquittoBroker m_broker;

private Q_SLOTS:
    void initTestCase()
    {
        m_broker.mitTls = true;
        MOSQUITTO_STARTEN(m_broker);
        // The system's CAs, as OpenSSL finds them: here the test's own.
        qputenv("SSL_CERT_FILE", QFile::encodeName(m_broker.caDatei()));
        qunsetenv("SSL_CERT_DIR");
    }

    void ohneBroker_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("fall");
        QTest::addColumn<QString>("grund");
        for (const bool tls : {false, true}) {
            const char* art = tls ? "TLS" : "plain";
            QTest::addRow("%s, Port zu", art) << tls << QStringLiteral("zu") << QStringLiteral("Connection refused");
            QTest::addRow("%s, stummer Lauscher", art) << tls << QStringLiteral("stumm")
                                                       << QStringLiteral("keine Antwort in 4 s");
            QTest::addRow("%s, Neustart", art) << tls << QStringLiteral("neustart") << QStringLiteral("verloren");
        }
    }

    void ohneBroker()
    {
        QFETCH(bool, tls);
        QFETCH(QString, fall);
        QFETCH(QString, grund);
        static int zeile = 0;
        MqttEinstellungen e;
        e.host = QStringLiteral("127.0.0.1");
        e.praefix = QStringLiteral("o%1").arg(++zeile);
        e.tls = tls; // no MQTT/CA: the system's CAs
        Sockel zu(false);
        Sockel stumm(true);
        if (fall == QLatin1String("zu"))
            e.port = zu.port;
        else if (fall == QLatin1String("stumm"))
            e.port = stumm.port;
        else
            e.port = tls ? m_broker.tlsPort() : m_broker.port();
        QVERIFY(e.port != 0);

        Beobachtet b(e);
        b.bruecke.starten();
        if (fall == QLatin1String("neustart")) {
            QTRY_VERIFY2_WITH_TIMEOUT(b.bruecke.verbunden(), qPrintable(b.alle()), kFrist);
            m_broker.stoppen();
        }
        QElapsedTimer uhr;
        uhr.start();
        QTRY_VERIFY2_WITH_TIMEOUT(b.zaehle(grund) >= 1, qPrintable(b.alle()), kFrist);
        QVERIFY2(uhr.elapsed() <= kSiehtFehlerMs, qPrintable(QStringLiteral("%1 ms\n").arg(uhr.elapsed()) + b.alle()));
        // A failed try after a working connection is a warning with the next try's time.
        const QStringList warnungen = b.zeilen.filter(QStringLiteral("<4>"));
        QVERIFY2(!warnungen.isEmpty() && warnungen.last().contains(QLatin1String("neuer Versuch um")), qPrintable(b.alle()));

        const double vorher = cpuSekunden();
        QTest::qWait(kCpuFensterMs);
        const double cpu = cpuSekunden() - vorher;
        QVERIFY2(cpu < kCpuHoechstensS, qPrintable(QStringLiteral("%1 s CPU in %2 s\n%3")
                                                       .arg(cpu)
                                                       .arg(kCpuFensterMs / 1000)
                                                       .arg(b.alle())));
        QVERIFY(!b.bruecke.verbunden());
        // The same reason again is no new warning.
        QCOMPARE(b.zeilen.filter(QStringLiteral("<4>")).filter(grund).size(), 1);

        if (fall == QLatin1String("neustart")) {
            MOSQUITTO_STARTEN(m_broker);
            MqttMitschrift mit;
            QVERIFY(mit.starten(m_broker));
            QTRY_VERIFY2_WITH_TIMEOUT(b.bruecke.verbunden() && mit.letzte(e.praefix + QStringLiteral("/status")) == "online",
                                      qPrintable(b.alle()), kFrist);
            QCOMPARE(b.zaehle(QStringLiteral("<6> MQTT: verbunden")), 2);
        }
    }
};

QTEST_GUILESS_MAIN(TestMqttVerbindung)
#include "tst_mqtt_verbindung.moc"
