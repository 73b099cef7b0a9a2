// SPDX-License-Identifier: GPL-3.0-or-later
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
//  generated folders at a 60 s interval (every 29th day without a file):
//   - one year: the year view from a cold cache, and from a warm one, each
//     from opening the window to the first complete drawing;
//   - ten years (3,650 days): the cache built cold, in days a second, with
//     the CPU time it took and the resident set at the end; the ten years
//     shown again from the warm cache; one look of the range following its
//     files with none changed; closing the window during a cold build,
//     until the worker has stopped.
//
//   korvane-bench-history [--runs N] [--pictures DIR] [--quick]
// (default 9 runs; headless). --pictures saves the window in each view
// (tag.png, woche.png, monat.png, jahr.png, zeitraum.png); --quick leaves
// out the ten years.

#include "history/BereichDiagramm.h"
#include "history/Messdatei.h"
#include "history/VerlaufDiagramm.h"
#include "history/Verlaufsleser.h"
#include "history/frmVerlauf.h"

#include <sys/resource.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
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

// A day at a 60 s interval, with the season and a little noise.
QByteArray minutenTag(const QDate& tag, QRandomGenerator& zufall)
{
    const double jahr = std::cos((tag.dayOfYear() - 15) / 365.25 * 2.0 * M_PI);  // 1 in January
    QByteArray s;
    s.reserve(1440 * 82);
    char zeile[128];
    auto zehntel = [](double t) { return int(std::lround(t * 10.0)); };
    auto feld = [](char* p, int z) {
        return std::sprintf(p, ";%s%d,%d", z < 0 ? "-" : "", std::abs(z) / 10, std::abs(z) % 10);
    };
    for (int m = 0; m < 1440; ++m) {
        const double h = m / 60.0;
        const double sonne = std::max(0.0, std::sin((h - 6.0 - 2.0 * jahr) / (12.0 + 4.0 * -jahr) * M_PI));
        const bool brenner = std::fmod(h + tag.day() * 0.1, 3.0) < 0.5 + 0.7 * std::max(0.0, jahr);
        const double r = zufall.generateDouble() - 0.5;
        int n = std::sprintf(zeile, "%02d:%02d:00", m / 60, m % 60);
        n += feld(zeile + n, zehntel(5.0 - 9.0 * jahr + 6.0 * sonne + r));
        n += feld(zeile + n, zehntel(12.0 - 2.0 * jahr + r * 0.2));
        n += feld(zeile + n, zehntel(55.0 + 10.0 * sonne + r));
        n += feld(zeile + n, zehntel(35.0 + 15.0 * sonne + r));
        n += feld(zeile + n, zehntel(10.0 + (60.0 - 30.0 * jahr) * sonne + r));
        n += feld(zeile + n, zehntel((brenner ? 70.0 : 58.0) + r));
        n += feld(zeile + n, zehntel(29.0 + 3.0 * jahr + std::sin(m / 15.0) + r));
        n += std::sprintf(zeile + n, ";-200,0;0000000000%c1%c%c0%c\r\n", sonne > 0.2 ? '1' : '0',
                          jahr > -0.3 ? '1' : '0', brenner ? '1' : '0', brenner ? '1' : '0');
        s.append(zeile, n);
    }
    return s;
}

bool ordnerErzeugen(const QString& ordner, const QDate& von, const QDate& bis)
{
    QRandomGenerator zufall(7);
    for (QDate d = von; d <= bis; d = d.addDays(1))
        if (d.toJulianDay() % 29 != 0 && !schreiben(QDir(ordner).filePath(Messformat::tagesdatei(d)), minutenTag(d, zufall)))
            return false;
    return true;
}

int dateienIn(const QString& ordner)
{
    return int(QDir(ordner).entryList(QDir::Files).size());
}

// Waits for the window's range to be read, at most `ms` milliseconds.
bool warten(frmVerlauf& w, int ms)
{
    if (!w.liest())
        return true;
    QEventLoop schleife;
    QTimer::singleShot(ms, &schleife, &QEventLoop::quit);
    QObject::connect(&w, &frmVerlauf::bereichFertig, &schleife, &QEventLoop::quit);
    schleife.exec();
    return !w.liest();
}

double cpuSekunden()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

} // namespace

namespace {

const char* const kAufruf =
    "usage: korvane-bench-history [--runs N] [--pictures DIR] [--quick]\n"
    "\n"
    "Generates measurement folders and times the \"Verlauf\" window on them\n"
    "(headless); prints one Markdown table row per figure.\n"
    "\n"
    "  --runs N        repeat the quick figures N times and print the median (default 9)\n"
    "  --pictures DIR  save the window in each view (tag.png, woche.png, ...) into DIR\n"
    "  --quick         leave out the ten-year folder\n"
    "  --help          this text\n";

} // namespace

int main(int argc, char** argv)
{
    // The options first: --help and a wrong option need no window system.
    int laeufe = 9;
    QString bilder;
    bool schnell = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kAufruf, stdout);
            return 0;
        }
        if (a == "--runs" && i + 1 < argc) {
            bool gut = false;
            laeufe = QByteArray(argv[++i]).toInt(&gut);
            if (!gut || laeufe < 1) {
                std::fprintf(stderr, "korvane-bench-history: --runs wants a whole number of at least 1, not \"%s\"\n%s",
                             argv[i], kAufruf);
                return 2;
            }
        } else if (a == "--pictures" && i + 1 < argc) {
            bilder = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--quick") {
            schnell = true;
        } else {
            std::fprintf(stderr, "korvane-bench-history: unknown option \"%s\"\n%s", a.constData(), kAufruf);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto bild = [&bilder](QWidget& w, const char* name) {
        if (!bilder.isEmpty()) {
            QDir().mkpath(bilder);
            w.grab().save(QDir(bilder).filePath(QString::fromLatin1(name)));
        }
    };

    std::printf("median of %d runs where repeated\n\n", laeufe);
    std::printf("| figure | measured | target |\n|---|---|---|\n");

    // --- One day at a 1 s interval -------------------------------------
    QTemporaryDir dir;
    const QDate tag(2004, 1, 5);
    const QString pfad = dir.filePath(Messformat::tagesdatei(tag));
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
        if (!schreiben(laut.filePath(Messformat::tagesdatei(tag)), tagDatei(1, 5.0)))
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
        QFile f(gross.filePath(Messformat::tagesdatei(tag)));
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
            QFile f(viele.filePath(Messformat::tagesdatei(d)));
            f.open(QIODevice::WriteOnly);
        }
        int tage = 0;
        const double ordner = messen(laeufe, [&] { tage = Messdatei_Tage(viele.path()).size(); });
        zeile("list a folder of 3,653 day files", ms(ordner));
        Q_UNUSED(tage);
    }

    // --- One year at 60 s ----------------------------------------------------
    QTemporaryDir jahr;
    QTemporaryDir cache;
    const QString cacheDatei = cache.filePath(QStringLiteral("verlauf.sqlite"));
    if (!ordnerErzeugen(jahr.path(), QDate(2023, 1, 1), QDate(2023, 12, 31)))
        return 1;
    {
        QElapsedTimer t;
        t.start();
        frmVerlauf w(jahr.path(), nullptr, cacheDatei);
        w.show();
        w.setAnsicht(frmVerlauf::Ansicht::Jahr);
        warten(w, 60000);
        w.grab();
        zeile(qPrintable(QStringLiteral("one year (60 s, %1 files): year view, cold cache, open to first complete drawing")
                             .arg(dateienIn(jahr.path()))),
              ms(t.nsecsElapsed() / 1e6));
    }
    const double warm = messen(laeufe, [&] {
        frmVerlauf w(jahr.path(), nullptr, cacheDatei);
        w.show();
        w.setAnsicht(frmVerlauf::Ansicht::Jahr);
        warten(w, 60000);
        w.grab();
    });
    zeile("one year: year view, warm cache, open to first complete drawing", ms(warm), "≤ 150 ms");
    {
        frmVerlauf w(jahr.path(), nullptr, cacheDatei);
        w.show();
        w.tagWaehlen(QDate(2023, 3, 14));
        bild(w, "tag.png");
        for (auto [a, name] : {std::pair{frmVerlauf::Ansicht::Woche, "woche.png"},
                               std::pair{frmVerlauf::Ansicht::Monat, "monat.png"},
                               std::pair{frmVerlauf::Ansicht::Jahr, "jahr.png"}}) {
            w.setAnsicht(a);
            warten(w, 60000);
            if (a == frmVerlauf::Ansicht::Woche) {
                const double tagX = w.Bereich->xVonTag(QDate(2023, 3, 15)) + w.Bereich->tagBreite() * 0.55;
                const QPointF pos(tagX, w.Bereich->plotRect().center().y());
                QMouseEvent e(QEvent::MouseMove, pos, w.Bereich->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
                QApplication::sendEvent(w.Bereich, &e);
            }
            bild(w, name);
        }
        // The year view's hover: a move and its repaint.
        BereichDiagramm* b = w.Bereich;
        const QRectF plot = b->plotRect();
        const int zuege = 200;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < zuege; ++i) {
            const QPointF pos(plot.left() + plot.width() * (i + 0.5) / zuege, plot.center().y());
            QMouseEvent e(QEvent::MouseMove, pos, b->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(b, &e);
            b->repaint();
        }
        zeile("year view: one mouse move", ms(t.nsecsElapsed() / 1e6 / zuege));
        const double neu = messen(laeufe, [&] {
            b->setKanalSichtbar(0, false);
            b->setKanalSichtbar(0, true);
            b->grab();
        });
        zeile("year view: draw the chart again", ms(neu));
    }

    // --- Ten years at 60 s ---------------------------------------------------
    if (!schnell) {
        QTemporaryDir zehn;
        QTemporaryDir cache10;
        const QString cache10Datei = cache10.filePath(QStringLiteral("verlauf.sqlite"));
        const QDate von(2014, 1, 1), bis(2023, 12, 31);
        if (!ordnerErzeugen(zehn.path(), von, bis))
            return 1;
        const int dateien = dateienIn(zehn.path());
        {
            frmVerlauf w(zehn.path(), nullptr, cache10Datei);
            w.show();
            const double cpu0 = cpuSekunden();
            QElapsedTimer t;
            t.start();
            w.setZeitraum(von, bis);
            warten(w, 600000);
            w.grab();
            const double s = t.nsecsElapsed() / 1e9;
            const double cpu = cpuSekunden() - cpu0;
            zeile(qPrintable(QStringLiteral("ten years (60 s, %1 days, %2 files): cold cache built")
                                 .arg(von.daysTo(bis) + 1)
                                 .arg(dateien)),
                  QStringLiteral("%1 s, %2 days/s, CPU %3 s (%4 cores)")
                      .arg(s, 0, 'f', 2)
                      .arg(dateien / s, 0, 'f', 0)
                      .arg(cpu, 0, 'f', 2)
                      .arg(cpu / s, 0, 'f', 2),
                  "≥ 50 days/s on one core");
            zeile("ten years: resident set at the end of the cold build",
                  QStringLiteral("%1 MB (peak %2 MB)").arg(statusKb("VmRSS") / 1024).arg(statusKb("VmHWM") / 1024),
                  "< 150 MB");
            bild(w, "zeitraum.png");
        }
        const double warm10 = messen(std::min(laeufe, 5), [&] {
            frmVerlauf w(zehn.path(), nullptr, cache10Datei);
            w.show();
            w.setZeitraum(von, bis);
            warten(w, 60000);
            w.grab();
        });
        zeile("ten years: free range, warm cache, open to first complete drawing", ms(warm10));

        // What following the range costs every 2 s when no file changed: a
        // look at the 3,526 files, no cache query, nothing passed on.
        {
            Verlaufsleser leser(cache10Datei);
            Verlaufsauftrag a;
            a.ordner = zehn.path();
            a.von = von;
            a.bis = bis;
            a.nummer = 1;
            leser.setGewuenscht(a.nummer);
            leser.lesen(a);
            int gemeldet = 0;
            QObject::connect(&leser, &Verlaufsleser::gelesen, [&gemeldet](int, const QVector<Tageswerte>& t) {
                gemeldet += int(t.size());
            });
            a.nurGeaenderte = true;
            const double folgen = messen(laeufe, [&] {
                a.nummer += 1;
                leser.setGewuenscht(a.nummer);
                leser.lesen(a);
            });
            zeile("ten years: following the range, one look with no file changed", ms(folgen) + QStringLiteral(", %1 days passed on").arg(gemeldet), "");
        }

        // Closing during a cold build.
        QTemporaryDir cacheKalt;
        std::vector<double> zu;
        for (int i = 0; i < std::min(laeufe, 5); ++i) {
            auto* w = new frmVerlauf(zehn.path(), nullptr, cacheKalt.filePath(QStringLiteral("k%1.sqlite").arg(i)));
            w->show();
            w->setZeitraum(von, bis);
            QElapsedTimer lauf;
            lauf.start();
            while (lauf.elapsed() < 300)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            QElapsedTimer t;
            t.start();
            delete w;
            zu.push_back(t.nsecsElapsed() / 1e6);
        }
        zeile("close the window during a cold build, until the worker has stopped (worst of runs)",
              ms(*std::max_element(zu.begin(), zu.end())), "≤ 100 ms");
    }
    Q_UNUSED(zeilen);
    return 0;
}
