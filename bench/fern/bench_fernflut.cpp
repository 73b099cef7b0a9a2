// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-bench-fernflut: a korvane-recorder lending its link under a flood
// of remote askers, beside its own poll. The simulated PLC, Debian's
// mosquitto on loopback and the built recorder (MQTT/Fernzugriff true,
// --interval 3); then N requests (default 100,000), each under a name of
// its own (or spread over K names), at R a second (default 10,000). Prints the recorder's resident
// memory idle, at its highest during the flood, when every request has its
// answer, and once the askers have gone (60 s of silence); its CPU time in
// the flood; the answers by kind; the widest gap between the day file's
// lines; and how many journal lines the flood left.
//
//   korvane-bench-fernflut [--pace] [--n N] [--rate R] [--names K] [--no-wait-gone]
//
// --pace: the simulated PLC at 9600 baud, as a real line.

#include "messformat/Messformat.h"
#include "mqtt/MqttVerbindung.h"
#include "tests/recorder/RekorderProzess.h"
#include "tests/support/MosquittoBroker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {
// The resident memory of process `pid` in MB.
double rssMb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& zeile : f.readAll().split('\n'))
        if (zeile.startsWith("VmRSS:"))
            return zeile.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// User and system CPU time of process `pid` in seconds.
double cpuS(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray s = f.readAll();
    const QList<QByteArray> teile = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (teile.size() < 13)
        return -1;
    return (teile.at(11).toDouble() + teile.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

int weitesteLuecke(const QString& tagesdatei)
{
    QTime vorige;
    int weiteste = 0;
    for (const QString& zeile : messzeilen(tagesdatei)) {
        const QTime t = QTime::fromString(zeile.left(8), QStringLiteral("hh:mm:ss"));
        if (vorige.isValid() && t.isValid())
            weiteste = std::max(weiteste, vorige.secsTo(t));
        vorige = t;
    }
    return weiteste;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto zahl = [&args](const char* name, int standard) {
        const qsizetype i = args.indexOf(QLatin1String(name));
        return i >= 0 && i + 1 < args.size() ? std::max(1, args.at(i + 1).toInt()) : standard;
    };
    const int n = zahl("--n", 100000);
    const int rate = zahl("--rate", 10000);
    const int namen = zahl("--names", n);
    const bool wegAbwarten = !args.contains(QStringLiteral("--no-wait-gone"));

    MosquittoBroker broker;
    broker.zusatz = "set_tcp_nodelay true\n";
    QString fehler;
    if (!broker.starten(&fehler)) {
        std::fprintf(stderr, "mosquitto: %s\n", qPrintable(fehler));
        return 2;
    }
    QProcess sim;
    QStringList simArgs{QStringLiteral("--no-plant")};
    if (args.contains(QStringLiteral("--pace")))
        simArgs << QStringLiteral("--pace");
    sim.start(QStringLiteral(KORVANE_PLCSIM), simArgs);
    if (!sim.waitForStarted(5000) || !QTest::qWaitFor([&sim] { return sim.canReadLine(); }, 5000)) {
        std::fprintf(stderr, "korvane-plcsim did not start\n");
        return 2;
    }
    const QString geraet = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QTemporaryDir ordner;
    const QString praefix = QStringLiteral("flut");
    RekorderProzess rekorder(QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n[MQTT]\nHost=127.0.0.1\nPort=%3\n"
                                            "Praefix=%4\nDiscovery=\nFernzugriff=true\n")
                                 .arg(geraet, ordner.path())
                                 .arg(broker.port())
                                 .arg(praefix));
    rekorder.starten({QStringLiteral("--interval"), QStringLiteral("3")});
    if (!QTest::qWaitFor([&] { return rekorder.hat(QStringLiteral("Fernzugriff: Anfragen auf")); }, 20000)) {
        std::fprintf(stderr, "korvane-recorder did not lend its link:\n%s\n", qPrintable(rekorder.journal()));
        return 2;
    }
    const qint64 pid = rekorder.prozess.processId();
    const QString tagesdatei = QDir(ordner.path()).filePath(Messformat::tagesdatei(QDate::currentDate()));

    MqttVerbindung flut;
    int antworten = 0, gut = 0, zuViele = 0, gewartet = 0, sonst = 0;
    QObject::connect(&flut, &MqttVerbindung::verbundenMit,
                     [&] { flut.abonnieren(praefix + QStringLiteral("/link/antwort/+"), 1); });
    QObject::connect(&flut, &MqttVerbindung::nachricht, [&](const QString&, const QByteArray& inhalt, bool) {
        ++antworten;
        const QJsonObject o = QJsonDocument::fromJson(inhalt).object();
        const QString grund = o.value(QStringLiteral("grund")).toString();
        if (grund.isEmpty())
            ++gut;
        else if (grund.contains(QLatin1String("Frager bekannt")))
            ++zuViele;
        else if (grund.contains(QLatin1String("gewartet")))
            ++gewartet;
        else
            ++sonst;
    });
    MqttVerbindung::Ziel z;
    z.host = QStringLiteral("127.0.0.1");
    z.port = broker.port();
    z.clientId = QStringLiteral("flut");
    if (!flut.starten(z, &fehler) || !QTest::qWaitFor([&] { return flut.verbunden(); }, 10000)) {
        std::fprintf(stderr, "broker not reached: %s\n", qPrintable(fehler));
        return 2;
    }
    // Settled: a few lines in the day file, the memory of a recorder at rest.
    static_cast<void>(QTest::qWaitFor([&] { return messzeilen(tagesdatei).size() >= 3; }, 30000));
    const int journalVorher = int(rekorder.zeilen().size());
    const double ruhe = rssMb(pid);

    QElapsedTimer uhr;
    uhr.start();
    const double cpuVorher = cpuS(pid);
    double hoechste = ruhe;
    constexpr int kStossMs = 50;
    const int jeStoss = std::max(1, rate * kStossMs / 1000);
    int gesendet = 0;
    while (gesendet < n) {
        for (int i = 0; i < jeStoss && gesendet < n; ++i, ++gesendet)
            flut.senden(praefix + QStringLiteral("/link/anfrage/f%1").arg(gesendet % namen),
                        QStringLiteral(R"({"id":"%1","art":"lesen","db":31,"dw":0,"worte":52,"nummer":1300})")
                            .arg(gesendet)
                            .toUtf8(),
                        1, false);
        QTest::qWait(kStossMs);
        hoechste = std::max(hoechste, rssMb(pid));
    }
    const double flutS = double(uhr.elapsed()) / 1000.0;
    const bool alle = QTest::qWaitFor(
        [&] {
            hoechste = std::max(hoechste, rssMb(pid));
            return antworten >= n;
        },
        120000);
    const double cpuFlut = cpuS(pid) - cpuVorher;
    const double nachAntworten = rssMb(pid);
    const double antwortS = double(uhr.elapsed()) / 1000.0;
    double nachWeg = -1;
    if (wegAbwarten) {
        static_cast<void>(QTest::qWaitFor([&] { return rekorder.hat(QStringLiteral(" ist weg")); }, 90000));
        QTest::qWait(5000);
        nachWeg = rssMb(pid);
    }
    const int journalFlut = int(rekorder.zeilen().size()) - journalVorher;

    std::printf("%d requests under %d names in %.1f s (%d a second asked), beside the recorder's poll\n", n,
                std::min(n, namen), flutS, rate);
    if (!alle)
        std::printf("not every request was answered within 120 s\n");
    std::printf("answers: %d in %.1f s: %d served, %d refused for the askers' bound, %d refused after waiting, %d other\n",
                antworten, antwortS, gut, zuViele, gewartet, sonst);
    std::printf("recorder RSS: idle %.1f MB, highest in the flood %.1f MB (+%.1f), all answered %.1f MB", ruhe,
                hoechste, hoechste - ruhe, nachAntworten);
    if (nachWeg >= 0)
        std::printf(", askers gone %.1f MB", nachWeg);
    std::printf("\nrecorder CPU from the flood's start to the last answer: %.2f s (%.0f %% of one core)\n", cpuFlut,
                antwortS > 0 ? 100.0 * cpuFlut / antwortS : 0.0);
    std::printf("day file: widest gap %d s at an interval of 3 s\n", weitesteLuecke(tagesdatei));
    std::printf("journal: %d lines since the flood began\n", journalFlut);
    flut.trennen();
    rekorder.prozess.terminate();
    rekorder.prozess.waitForFinished(10000);
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
