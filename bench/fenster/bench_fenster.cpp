// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-bench-fenster: the line's load with every window open.
//
// The program (Main, its measurement core, the main window) against
// korvane-plcsim on a pseudo-terminal at 9600 baud (--pace), first with the
// main window alone, then with every window open: Temperaturen, Laufzeiten
// (with "alle Tage holen" once), Schaltuhr, Uhrzeit (the active window, so
// its clock poll runs), ComNummer, Info and the debug window. For each phase
// it prints, from the simulator's transcript, the share of the time the port
// is open (the sum of open → close over the phase's length), the requests
// per second, and for each asker the number of its requests and the mean
// time from the start of one to the start of the next.
//
//   korvane-bench-fenster [--seconds N]      (each phase N seconds, default 60)
//
// The simulator is found through KORVANE_PLCSIM or next to the build.

#include "main/Programm.h"
#include "main/frmHaupt.h"
#include "messung/Messkern.h"
#include "plc/Ereignisschleife.h"
#include "tests/support/AlleFenster.h"
#include "tests/support/Einstellungen.h"
#include "plc/Form1.h"
#include "plc/PlcLink.h"
#include "runtimes/frmLaufzeit.h"
#include "clock/Form2.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {
double monotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void warte(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

struct Phase {
    const char* name = "";
    double von = 0, bis = 0;
    QMap<int, QList<double>> starts;   // request number → start times
};

// Open time of the port within [von, bis], and the number of openings.
std::pair<double, int> offenZeit(const QString& transkript, double von, double bis)
{
    QFile f(transkript);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {0, 0};
    double offen = 0, seit = -1;
    int n = 0;
    for (const QByteArray& zeile : f.readAll().split('\n')) {
        const double t = zeile.left(zeile.indexOf(' ')).toDouble();
        const QByteArray was = zeile.mid(zeile.indexOf(' ') + 1);
        if (was == "open") {
            seit = t;
        } else if (was.startsWith("close") && seit >= 0) {
            const double a = std::max(seit, von), e = std::min(t, bis);
            if (e > a)
                offen += e - a;
            if (seit >= von && seit < bis)
                ++n;
            seit = -1;
        }
    }
    return {offen, n};
}

const char* wer(int nummer)
{
    switch (nummer) {
    case 1000: return "main poll (1000)";
    case 1400: return "Temperaturen (1400)";
    case 1100: return "Uhrzeit (1100)";
    case 1300: return "Schaltuhr (1300)";
    default: return nummer >= 1210 && nummer <= 1270 ? "Laufzeiten (1210-1270)" : "other";
    }
}
} // namespace

int main(int argc, char** argv)
{
    schlankeEreignisschleife(); // as the programs run
    QApplication app(argc, argv);
    int sekunden = 60;
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--seconds" && i + 1 < argc)
            sekunden = std::max(5, atoi(argv[++i]));

    QString exe = qEnvironmentVariable("KORVANE_PLCSIM");
    if (exe.isEmpty())
        exe = QStringLiteral(KORVANE_PLCSIM_EXE);
    QTemporaryDir dir;
    eigeneEinstellungen(dir);
    const QString transkript = dir.filePath(QStringLiteral("transcript"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(exe, {QStringLiteral("--pace"), QStringLiteral("--burner-faults"), QStringLiteral("0"),
                    QStringLiteral("--transcript"), transkript});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "korvane-plcsim did not start (%s)\n", qPrintable(exe));
        return 1;
    }
    const QString geraet = QString::fromLocal8Bit(sim.readLine()).trimmed();
    setze(QStringLiteral("Ports/COM1"), geraet);
    setze(QStringLiteral("Speicher/Ordner"), dir.filePath(QStringLiteral("Speicher")));
    setze(QStringLiteral("Debug/Level"), QStringLiteral("10"));

    std::unique_ptr<Programm> p = Main();
    frmHaupt& h = *p->haupt;
    h.programmEnde = [] {};
    h.txtSpSek->setText(QStringLiteral("1"));
    Phase phasen[2];
    phasen[0].name = "main window alone";
    phasen[1].name = "every window open";
    Phase* jetzt = nullptr;
    QObject::connect(&p->form1->link(), &LinkDienst::auftragBegonnen, [&](int n) {
        if (jetzt)
            jetzt->starts[n] << monotonicSeconds();
    });
    std::printf("korvane-bench-fenster: %d s a phase, 9600 baud 8E1 (korvane-plcsim --pace)\n", sekunden);

    warte(2000);
    jetzt = &phasen[0];
    jetzt->von = monotonicSeconds();
    warte(sekunden * 1000);
    jetzt->bis = monotonicSeconds();
    jetzt = nullptr;

    alleFensterOeffnen(h);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<frmLaufzeit*>(w))
            l->Command3->click();
    warte(2000);
    jetzt = &phasen[1];
    jetzt->von = monotonicSeconds();
    warte(sekunden * 1000);
    jetzt->bis = monotonicSeconds();
    jetzt = nullptr;

    for (const Phase& ph : phasen) {
        const double dauer = ph.bis - ph.von;
        const auto [offen, n] = offenZeit(transkript, ph.von, ph.bis);
        std::printf("\n%s, %.1f s:\n", ph.name, dauer);
        std::printf("  port open %.1f s of %.1f s = %.1f %% of the time; %d requests, %.2f a second\n", offen, dauer,
                    100.0 * offen / dauer, n, n / dauer);
        QMap<QString, QList<double>> nachWer;
        for (auto it = ph.starts.cbegin(); it != ph.starts.cend(); ++it)
            nachWer[QString::fromLatin1(wer(it.key()))] += it.value();
        for (auto it = nachWer.cbegin(); it != nachWer.cend(); ++it) {
            QList<double> t = it.value();
            std::sort(t.begin(), t.end());
            const double abstand = t.size() > 1 ? (t.last() - t.first()) / (t.size() - 1) * 1000 : 0;
            std::printf("  %-24s %4lld requests, start to start %6.0f ms\n", qPrintable(it.key()),
                        static_cast<long long>(t.size()), abstand);
        }
    }
    p.reset();
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
