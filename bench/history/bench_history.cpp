// How long the "Verlauf" window takes with a full day's measurement file:
// 86,400 lines at a 1 s interval, as the main window writes them with the
// save interval set to 1. Prints the median of several runs of:
//   - reading and parsing the file (Messdatei::laden),
//   - opening the window on it up to its first complete drawing,
//   - drawing the chart once more (a resize or the cursor),
//   - taking in one appended line (the 2 s check while the day goes on),
//   - listing a folder of ten years of day files.
//
//   korvane-bench-history [runs] [picture.png]
// (default 9 runs; headless). With a picture file name it also saves a
// picture of the window on that day.

#include "history/Messdatei.h"
#include "history/VerlaufDiagramm.h"
#include "history/frmVerlauf.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QByteArray temperatur(double t)
{
    return QByteArray::number(t, 'f', 1).replace('.', ',');
}

QByteArray tagDatei()
{
    QByteArray s;
    s.reserve(86400 * 80);
    for (int sek = 0; sek < 86400; ++sek) {
        const double h = sek / 3600.0;
        const double sonne = std::max(0.0, std::sin((h - 6.0) / 12.0 * M_PI));
        const bool brenner = std::fmod(h, 3.0) < 0.6;
        s += QTime(0, 0).addSecs(sek).toString(QStringLiteral("hh:mm:ss")).toLatin1();
        s += ';' + temperatur(-2.0 + 6.0 * sonne);                  // outside
        s += ';' + temperatur(12.0 + 0.5 * sonne);                  // cellar
        s += ';' + temperatur(55.0 + 10.0 * sonne);                 // buffer top
        s += ';' + temperatur(35.0 + 15.0 * sonne);                 // buffer bottom
        s += ';' + temperatur(10.0 + 60.0 * sonne);                 // collector
        s += ';' + temperatur(brenner ? 70.0 : 58.0);               // boiler
        s += ';' + temperatur(29.0 + std::sin(sek / 900.0));        // floor heating
        s += ";-200,0;";                                            // channel 7, no sensor
        s += "0000000000";
        s += sonne > 0.2 ? '1' : '0';                               // solar pump
        s += "1";                                                   // radiator pump
        s += "1";                                                   // floor heating pump
        s += brenner ? '1' : '0';                                   // boiler charging pump
        s += '0';                                                   // burner fault
        s += brenner ? '1' : '0';                                   // burner on
        s += "\r\n";
    }
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double messen(int laeufe, const std::function<void()>& f)
{
    std::vector<double> ms;
    for (int i = 0; i < laeufe; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return median(ms);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int laeufe = argc > 1 ? std::max(1, atoi(argv[1])) : 9;

    QTemporaryDir dir;
    const QDate tag(2004, 1, 5);
    const QString pfad = dir.filePath(Messdatei_Name(tag));
    {
        QFile f(pfad);
        if (!f.open(QIODevice::WriteOnly) || f.write(tagDatei()) < 0)
            return 1;
    }
    std::printf("file: %s, %lld bytes, 86400 lines; median of %d runs\n",
                qPrintable(QFileInfo(pfad).fileName()), QFileInfo(pfad).size(), laeufe);

    int zeilen = 0;
    const double lesen = messen(laeufe, [&] {
        Messdatei d;
        d.laden(pfad);
        zeilen = d.zeilen().size();
    });
    std::printf("read and parse the file        %8.1f ms  (%d lines)\n", lesen, zeilen);

    const double oeffnen = messen(laeufe, [&] {
        frmVerlauf w(dir.path());
        w.show();
        w.grab();  // the first complete drawing, chart included
    });
    std::printf("open the window, first drawing %8.1f ms\n", oeffnen);

    frmVerlauf w(dir.path());
    w.show();
    w.grab();
    if (argc > 2)
        w.grab().save(QString::fromLocal8Bit(argv[2]));
    const double zeichnen = messen(laeufe, [&] { w.Diagramm->grab(); });
    std::printf("draw the chart again (%dx%d)  %8.1f ms\n", w.Diagramm->width(), w.Diagramm->height(), zeichnen);

    const double nachladen = messen(laeufe, [&] {
        QFile f(pfad);
        if (f.open(QIODevice::Append))
            f.write("23:59:59;1,0;2,0;3,0;4,0;5,0;6,0;7,0;8,0;0000000000000001\r\n");
        f.close();
        w.pruefen();
    });
    std::printf("take in one appended line      %8.1f ms  (now %lld lines)\n", nachladen,
                static_cast<long long>(w.datei().zeilen().size()));

    QTemporaryDir viele;
    for (QDate d(1995, 1, 1); d < QDate(2005, 1, 1); d = d.addDays(1)) {
        QFile f(viele.filePath(Messdatei_Name(d)));
        f.open(QIODevice::WriteOnly);
    }
    int tage = 0;
    const double ordner = messen(laeufe, [&] { tage = Messdatei_Tage(viele.path()).size(); });
    std::printf("list a folder of %d day files %8.1f ms\n", tage, ordner);
    return 0;
}
