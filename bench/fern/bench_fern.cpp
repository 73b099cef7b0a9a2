// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-bench-fern: what a request through the broker adds to one done
// on the line. Two simulated PLCs alike; the floor is a read of DB 10
// (DW 9–23) on the own line to the first, the same read asked through
// Debian's mosquitto on loopback of a korvane-recorder on the second
// (FernLink → broker → the recorder's client → its line → broker → back).
// Prints both medians, their difference and ratio, measured in this run.
//
//   korvane-bench-fern [--pace] [--n N] [--nagle]
//
// --nagle leaves the broker's default (set_tcp_nodelay false).

#include "fern/FernLink.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "plc/PlcLink.h"
#include "plc/ProtocolLog.h"
#include "plc/SerialTransport.h"
#include "tests/recorder/RekorderProzess.h"
#include "tests/support/MosquittoBroker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>

namespace {
struct Sim {
    QProcess p;
    QString geraet;
    bool starten(bool pace)
    {
        QStringList a{QStringLiteral("--no-plant")};
        if (pace)
            a << QStringLiteral("--pace");
        p.start(QStringLiteral(KORVANE_PLCSIM), a);
        if (!p.waitForStarted(5000) || !QTest::qWaitFor([this] { return p.canReadLine(); }, 5000))
            return false;
        geraet = QString::fromLocal8Bit(p.readLine()).trimmed();
        return !geraet.isEmpty();
    }
    ~Sim()
    {
        p.terminate();
        p.waitForFinished(5000);
    }
};

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
}

template <class F>
QList<double> messen(int n, F anfrage)
{
    QList<double> ms;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        if (!anfrage())
            return {};
        ms << double(t.nsecsElapsed()) / 1e6;
    }
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool pace = args.contains(QStringLiteral("--pace"));
    int n = 40;
    if (const qsizetype i = args.indexOf(QStringLiteral("--n")); i >= 0 && i + 1 < args.size())
        n = qMax(5, args.at(i + 1).toInt());

    MosquittoBroker broker;
    // The broker sends small messages at once too (README: "set_tcp_nodelay").
    if (!args.contains(QStringLiteral("--nagle")))
        broker.zusatz = "set_tcp_nodelay true\n";
    QString fehler;
    if (!broker.starten(&fehler)) {
        std::fprintf(stderr, "mosquitto: %s\n", qPrintable(fehler));
        return 2;
    }
    Sim eigene, fern;
    if (!eigene.starten(pace) || !fern.starten(pace)) {
        std::fprintf(stderr, "korvane-plcsim did not start\n");
        return 2;
    }
    // The recorder polls every 1500 ms as always; it takes turns with us.
    RekorderProzess rekorder(QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n[MQTT]\nHost=127.0.0.1\nPort=%3\n"
                                            "Praefix=bench\nDiscovery=\nFernzugriff=true\n")
                                 .arg(fern.geraet, QDir::temp().filePath(QStringLiteral("korvane-bench-fern")))
                                 .arg(broker.port()));
    rekorder.starten({QStringLiteral("--interval"), QStringLiteral("3600")});
    if (!QTest::qWaitFor([&] { return rekorder.hat(QStringLiteral("Fernzugriff: Anfragen auf")); }, 20000)) {
        std::fprintf(stderr, "korvane-recorder did not lend its link:\n%s\n", qPrintable(rekorder.journal()));
        return 2;
    }

    SerialTransport leitung([&eigene](int) { return eigene.geraet; });
    ProtocolLog log;
    PlcLink link(leitung, log);
    MqttEinstellungen e;
    e.host = QStringLiteral("127.0.0.1");
    e.port = broker.port();
    e.praefix = QStringLiteral("bench");
    FernLink fernLink(log, e, QStringLiteral("bench"));
    if (!fernLink.starten(&fehler) || !QTest::qWaitFor([&] { return fernLink.erreichbar(); }, 10000)) {
        std::fprintf(stderr, "broker not reached: %s\n", qPrintable(fehler));
        return 2;
    }
    auto gut = [](const QByteArray& r) { return r.size() == 35 && r.at(0) == '0'; };
    // One of each first: ports opened once, the recorder's client made.
    if (!gut(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000)) || !gut(frageUndWarte(fernLink, Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("bench"))).alsText())) {
        std::fprintf(stderr, "a first read failed\n");
        return 2;
    }
    const QList<double> boden = messen(n, [&] { return gut(PlcLinkTestzugang::FetchFromDB(link, 10, 9, 15, 1000)); });
    const QList<double> ueber = messen(n, [&] { return gut(frageUndWarte(fernLink, Anfrage::lesen(10, 9, 15, 1000, QStringLiteral("bench"))).alsText()); });
    if (boden.isEmpty() || ueber.isEmpty()) {
        std::fprintf(stderr, "a read failed\n");
        return 2;
    }
    const double b = median(boden), u = median(ueber);
    std::printf("%d reads of DB 10 DW 9-23 each, %s\n", n, pace ? "9600 baud (--pace)" : "the simulator at once");
    std::printf("own line (floor):        median %8.2f ms\n", b);
    std::printf("through the broker:      median %8.2f ms\n", u);
    std::printf("added by the broker:     %8.2f ms (ratio %.2f)\n", u - b, b > 0 ? u / b : 0.0);
    fernLink.beenden();
    rekorder.prozess.terminate();
    rekorder.prozess.waitForFinished(10000);
    return 0;
}
