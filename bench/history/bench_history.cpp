// How long the "Verlauf" window takes, on generated measurement folders.
// Prints one table row per figure (median of several runs where a figure is
// quick enough to repeat):
//
//  one day at a 1 s interval (86,400 lines):
//   - reading and parsing the file, opening the window to its first complete
//     drawing, drawing the chart again, taking in one appended line;
//   - drawing eight noisy channels (±5 °C) again, and one mouse move over
//     that chart (the cursor over the kept picture);
//   - a file of 1 GiB (sparse): read up to the bound, time and memory;
//   - listing a folder of ten years of day files;
//
//   korvane-bench-history [--runs N] [--picture FILE.png]
// (default 9 runs; headless).

#include "history/Messdatei.h"
#include "history/VerlaufDiagramm.h"
#include "history/frmVerlauf.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QRandomGenerator>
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

QByteArray uhrzeit(int sek)
{
    char s[16];
    std::snprintf(s, sizeof s, "%02d:%02d:%02d", sek / 3600, sek / 60 % 60, sek % 60);
    return QByteArray(s, 8);
}

// A day of lines every `schritt` seconds; `rauschen` °C of noise on every channel.
QByteArray tagDatei(int schritt, double rauschen = 0.0, quint32 saat = 1)
{
    QRandomGenerator zufall(saat);
    auto r = [&] { return rauschen > 0.0 ? (zufall.generateDouble() * 2.0 - 1.0) * rauschen : 0.0; };
    QByteArray s;
    s.reserve(86400 / schritt * 80);
    for (int sek = 0; sek < 86400; sek += schritt) {
        const double h = sek / 3600.0;
        const double sonne = std::max(0.0, std::sin((h - 6.0) / 12.0 * M_PI));
        const bool brenner = std::fmod(h, 3.0) < 0.6;
        s += uhrzeit(sek);
        s += ';' + temperatur(-2.0 + 6.0 * sonne + r());            // outside
        s += ';' + temperatur(12.0 + 0.5 * sonne + r());            // cellar
        s += ';' + temperatur(55.0 + 10.0 * sonne + r());           // buffer top
        s += ';' + temperatur(35.0 + 15.0 * sonne + r());           // buffer bottom
        s += ';' + temperatur(10.0 + 60.0 * sonne + r());           // collector
        s += ';' + temperatur((brenner ? 70.0 : 58.0) + r());       // boiler
        s += ';' + temperatur(29.0 + std::sin(sek / 900.0) + r());  // floor heating
        s += rauschen > 0.0 ? ';' + temperatur(20.0 + r()) + ';' : QByteArray(";-200,0;");  // channel 7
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

bool schreiben(const QString& pfad, const QByteArray& inhalt)
{
    QFile f(pfad);
    return f.open(QIODevice::WriteOnly) && f.write(inhalt) == inhalt.size();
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

// Resident set and its peak, from /proc/self/status (kB).
long statusKb(const char* feld)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(feld) + ':';
    for (const QByteArray& z : f.readAll().split('\n'))
        if (z.startsWith(name))
            return z.mid(name.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

void zeile(const char* figur, const QString& gemessen, const char* ziel = "")
{
    std::printf("| %s | %s | %s |\n", figur, qPrintable(gemessen), ziel);
    std::fflush(stdout);
}

QString ms(double v) { return QStringLiteral("%1 ms").arg(v, 0, 'f', v < 10 ? 2 : 1); }

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int laeufe = 9;
    QString bildDatei;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            laeufe = std::max(1, atoi(argv[++i]));
        else if (a == "--picture" && i + 1 < argc)
            bildDatei = QString::fromLocal8Bit(argv[++i]);
    }

    std::printf("median of %d runs where repeated\n\n", laeufe);
    std::printf("| figure | measured | target |\n|---|---|---|\n");

    // --- One day at a 1 s interval -------------------------------------
    QTemporaryDir dir;
    const QDate tag(2004, 1, 5);
    const QString pfad = dir.filePath(Messdatei_Name(tag));
    if (!schreiben(pfad, tagDatei(1)))
        return 1;

    int zeilen = 0;
    const double lesen = messen(laeufe, [&] {
        Messdatei d;
        d.laden(pfad);
        zeilen = d.zeilen().size();
    });
    zeile("1 s day (86,400 lines, 6.9 MB): read and parse", ms(lesen));

    const double oeffnen = messen(laeufe, [&] {
        frmVerlauf w(dir.path());
        w.show();
        w.grab();  // the first complete drawing, chart included
    });
    zeile("1 s day: open the window to the first complete drawing", ms(oeffnen), "≤ 100 ms");

    {
        frmVerlauf w(dir.path());
        w.show();
        w.grab();
        if (!bildDatei.isEmpty())
            w.grab().save(bildDatei);
        const double zeichnen = messen(laeufe, [&] {
            w.Diagramm->setKanalSichtbar(0, false);  // forces a new picture
            w.Diagramm->setKanalSichtbar(0, true);
            w.Diagramm->grab();
        });
        zeile("1 s day: draw the chart again (a resize, a channel switched)", ms(zeichnen));

        const double nachladen = messen(laeufe, [&] {
            QFile f(pfad);
            if (f.open(QIODevice::Append))
                f.write("23:59:59;1,0;2,0;3,0;4,0;5,0;6,0;7,0;8,0;0000000000000001\r\n");
            f.close();
            w.pruefen();
        });
        zeile("1 s day: take in one appended line", ms(nachladen));
    }

    // --- Eight noisy channels -------------------------------------------
    {
        QTemporaryDir laut;
        if (!schreiben(laut.filePath(Messdatei_Name(tag)), tagDatei(1, 5.0)))
            return 1;
        frmVerlauf w(laut.path());
        w.resize(1200, 800);
        w.show();
        QElapsedTimer warten;
        warten.start();
        while (!w.Diagramm->testAttribute(Qt::WA_Mapped) && warten.elapsed() < 2000)
            QApplication::processEvents();
        w.grab();
        const double zeichnen = messen(laeufe, [&] {
            w.Diagramm->setKanalSichtbar(0, false);
            w.Diagramm->setKanalSichtbar(0, true);
            w.Diagramm->grab();
        });
        zeile("1 s day, eight channels ±5 °C noise: redraw at 1200×800", ms(zeichnen), "≤ 50 ms");

        // The mouse over the chart: a move and the repaint it causes.
        VerlaufDiagramm* d = w.Diagramm;
        const QRectF plot = d->plotRect();
        const int zuege = 200;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < zuege; ++i) {
            const QPointF pos(plot.left() + plot.width() * (i + 0.5) / zuege, plot.center().y());
            QMouseEvent e(QEvent::MouseMove, pos, d->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(d, &e);
            d->repaint();
        }
        zeile("same chart: one mouse move (cursor drawn over the kept picture)",
              ms(t.nsecsElapsed() / 1e6 / zuege));
    }

    // --- A file far larger than any day ---------------------------------
    {
        QTemporaryDir gross;
        QFile f(gross.filePath(Messdatei_Name(tag)));
        if (!f.open(QIODevice::WriteOnly) || !f.write(tagDatei(60)) || !f.resize(qint64(1) << 30))
            return 1;
        f.close();
        const long vorher = statusKb("VmRSS");
        QElapsedTimer t;
        t.start();
        Messdatei m;
        m.laden(f.fileName());
        const double dauer = t.nsecsElapsed() / 1e6;
        const long spitze = statusKb("VmHWM");
        zeile("1 GiB file (sparse): read up to the 64 MB bound",
              QStringLiteral("%1, %2 lines, resident %3 → %4 MB (peak)")
                  .arg(ms(dauer))
                  .arg(m.zeilen().size())
                  .arg(vorher / 1024)
                  .arg(spitze / 1024),
              "bounded");
    }

    // --- Ten years of day files ------------------------------------------
    {
        QTemporaryDir viele;
        for (QDate d(1995, 1, 1); d < QDate(2005, 1, 1); d = d.addDays(1)) {
            QFile f(viele.filePath(Messdatei_Name(d)));
            f.open(QIODevice::WriteOnly);
        }
        int tage = 0;
        const double ordner = messen(laeufe, [&] { tage = Messdatei_Tage(viele.path()).size(); });
        zeile("list a folder of 3,653 day files", ms(ordner));
        Q_UNUSED(tage);
    }
    Q_UNUSED(zeilen);
    return 0;
}
