// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-verlauf against the window: the same folder exported by the
// "Verlauf" window and by the command-line tool gives the same CSV, byte for
// byte, cold and from the cache the other one filled; its options, and the
// history bench's.

#include "history/VerlaufExport.h"
#include "history/frmVerlauf.h"
#include "tests/support/Einstellungen.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

#include <ctime>

namespace {

// Writes log files with known contents, then runs the tool as a child process and the window
// inside the test process, and compares their CSV output. zeile and schreiben produce the input,
// and starten runs a program and returns its exit code and both output streams. The tool and the
// window share one cache directory through XDG_CACHE_HOME, so the order of the runs decides which
// of them reads cold and which warm. The expected figures follow from the time steps and bit
// patterns of the generated lines.
QByteArray zeile(int sekunde, double t0, double t4, int bits)
{
    QByteArray s = QTime(0, 0).addSecs(sekunde).toString(QStringLiteral("hh:mm:ss")).toLatin1();
    s += ';' + QByteArray::number(t0, 'f', 1).replace('.', ',') + ";12,0;55,5;30,0;"
       + QByteArray::number(t4, 'f', 1).replace('.', ',') + ";61,2;28,0;20,0;00000000";
    // The lowest eight of the sixteen binary digits, highest bit first: bits = 4 gives 00000100
    // after the eight fixed zeros, and bit 0 is the last digit.
    for (int b = 7; b >= 0; --b)
        s += (bits >> b) & 1 ? '1' : '0';
    return s + "\r\n";
}

// A failed check here returns only from this helper; the test is marked as failed, but its caller
// carries on.
void schreiben(const QString& pfad, const QByteArray& inhalt)
{
    QFile f(pfad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(inhalt), inhalt.size());
}

// The code stays -1 unless the program ended normally, so a failed start, a timeout or a crash
// cannot pass for one of the expected codes 0 and 2.
struct Ergebnis {
    int code = -1;
    QByteArray aus;
    QByteArray fehler;
};

// `umgebung`: more variables, "NAME=wert".
Ergebnis starten(const QString& programm, const QStringList& argumente, const QString& cacheHeim = QString(),
                 const QStringList& umgebung = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!cacheHeim.isEmpty())
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHeim);
    for (const QString& u : umgebung)
        env.insert(u.section(QLatin1Char('='), 0, 0), u.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(env);
    p.start(programm, argumente);
    Ergebnis e;
    if (!p.waitForFinished(60000))
        return e;
    e.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    e.aus = p.readAllStandardOutput();
    e.fehler = p.readAllStandardError();
    return e;
}

const QString werkzeug = QStringLiteral(KORVANE_VERLAUF);
const QString bench = QStringLiteral(KORVANE_BENCH_HISTORY);

} // namespace

class TstVerlaufWerkzeug : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void gleichWieDasFenster();
    void zeitzoneImSpeicher();
    void optionen_data();
    void optionen();
    void benchOptionen();

private:
    QTemporaryDir m_konfig;
    QTemporaryDir m_cache;
};

void TstVerlaufWerkzeug::initTestCase()
{
    QVERIFY(m_konfig.isValid() && m_cache.isValid());
    eigeneEinstellungen(m_konfig);
    // The window runs in this process and takes the variable from here; the tool is handed the
    // same path by starten, which is what makes the cache common to both.
    qputenv("XDG_CACHE_HOME", m_cache.path().toLocal8Bit());
    // The days around the change of the clocks are those of Central Europe.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take over the TZ value just set.
    tzset();
    // 90000 s are 25 hours, which proves that the zone is in effect before a test builds on the
    // long day.
    QCOMPARE(QDate(2026, 10, 25).startOfDay().secsTo(QDate(2026, 10, 26).startOfDay()), 90000);
}

void TstVerlaufWerkzeug::gleichWieDasFenster()
{
    // A small folder around the autumn change of 2026: a day at 10 s then
    // 60 s, the day with 25 hours, a day with the collector above the table
    // for a while, a partial day, a day without a file, a malformed line.
    QTemporaryDir dir;
    auto pfad = [&dir](const QDate& d) { return dir.filePath(Messformat::tagesdatei(d)); };
    QByteArray s;
    for (int t = 8 * 3600; t <= 12 * 3600; t += 10)
        s += zeile(t, 5.0 + t / 7200.0, 40.0, t < 10 * 3600 ? 1 : 4);
    for (int t = 12 * 3600 + 60; t < 86400; t += 60)
        s += zeile(t, 9.0, 45.0, 4);
    schreiben(pfad(QDate(2026, 10, 24)), s);
    s.clear();
    for (int t = 0; t < 3 * 3600; t += 60)  // 00:00 to 02:59 summer time
        s += zeile(t, 4.0, 30.0, t % 1200 < 600 ? 1 : 0);
    for (int t = 2 * 3600; t < 86400; t += 60)  // 02:00 winter time on
        s += zeile(t, 3.0, 30.0, t % 1200 < 600 ? 1 : 0);
    schreiben(pfad(QDate(2026, 10, 25)), s);
    s.clear();
    for (int t = 0; t < 86400; t += 60)
        s += zeile(t, 7.0, t > 13 * 3600 && t < 14 * 3600 ? 200.0 : 90.0, 0);
    schreiben(pfad(QDate(2026, 10, 26)), s + "kaputt\r\n");
    s.clear();
    for (int t = 7 * 3600 + 60; t <= 18 * 3600 + 1800; t += 60)
        s += zeile(t, 6.5, -200.0, t < 9 * 3600 ? 1 : 0);
    schreiben(pfad(QDate(2026, 10, 28)), s);

    const QDate von(2026, 10, 23), bis(2026, 10, 29);
    const QStringList argumente{QStringLiteral("--ordner"), dir.path(), QStringLiteral("--von"),
                                von.toString(Qt::ISODate), QStringLiteral("--bis"), bis.toString(Qt::ISODate)};

    // The tool first, on a cold cache: to standard output. The range is cut
    // to begin with the oldest file, and says so once.
    const Ergebnis kalt = starten(werkzeug, argumente, m_cache.path());
    QCOMPARE(kalt.code, 0);
    QVERIFY(kalt.aus.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(kalt.aus.count("\r\n"), 1 + 6);
    QCOMPARE(kalt.fehler, QByteArray("korvane-verlauf: Bereich gekürzt auf 2026-10-24 bis 2026-10-29 (von der ältesten "
                                     "Tagesdatei bis heute)\n"));

    // The window, from the cache the tool filled.
    const QString fensterCsv = dir.filePath(QStringLiteral("fenster.csv"));
    {
        frmVerlauf w(dir.path());
        w.setZeitraum(von, bis);
        QVERIFY(QTest::qWaitFor([&] { return !w.liest(); }, 30000));
        QVERIFY(w.csvExportieren(fensterCsv));
    }
    QFile f(fensterCsv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray fenster = f.readAll();
    QCOMPARE(kalt.aus, fenster);

    // The tool again, warm, into a file.
    const QString werkzeugCsv = dir.filePath(QStringLiteral("werkzeug.csv"));
    const Ergebnis warm = starten(werkzeug, argumente + QStringList{QStringLiteral("--csv"), werkzeugCsv}, m_cache.path());
    QCOMPARE(warm.code, 0);
    QVERIFY(warm.aus.isEmpty());
    QFile g(werkzeugCsv);
    QVERIFY(g.open(QIODevice::ReadOnly));
    QCOMPARE(g.readAll(), fenster);

    // And on a cache of its own, read cold from the files again.
    QTemporaryDir leer;
    QCOMPARE(starten(werkzeug, argumente, leer.path()).aus, fenster);

    // The figures the columns carry: the 25-hour day, the partial day, the
    // collector above the table.
    const QStringList zeilen = QString::fromUtf8(fenster.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList kopf = zeilen[0].split(QLatin1Char(';'));
    auto feld = [&](int zeile, const QString& spalte) { return zeilen[zeile].split(QLatin1Char(';'))[kopf.indexOf(spalte)]; };
    QCOMPARE(feld(2, QStringLiteral("Stunden des Tages")), QStringLiteral("25"));
    QCOMPARE(feld(2, QStringLiteral("erfasst %")), QStringLiteral("100,0"));
    QCOMPARE(feld(2, QStringLiteral("Gradtage G20/15")), QStringLiteral("16,9"));  // 4 °C for 3 h, 3 °C for 22 h: 3,1 °C
    QCOMPARE(feld(3, QStringLiteral("Kollektor > 125 °C Zeilen")), QStringLiteral("59"));
    QCOMPARE(feld(3, QStringLiteral("fehlerhafte Zeilen")), QStringLiteral("1"));
    QCOMPARE(feld(5, QStringLiteral("erfasst h")), QStringLiteral("11,50"));
    QCOMPARE(feld(5, QStringLiteral("Kollektor < -50 °C Zeilen")), QString::number(11 * 60 + 30));
    QCOMPARE(feld(5, QStringLiteral("Gradtage G20/15")), QString());  // outside for 11.5 h only
    QCOMPARE(feld(1, QStringLiteral("Brenner h")), QStringLiteral("2,00"));
    QVERIFY(zeilen[4].split(QLatin1Char(';')).mid(1).join(QString()).isEmpty());  // 27th: no file

    // The same file whatever the locale; a point only when asked for.
    QProcess locales;
    locales.start(QStringLiteral("locale"), {QStringLiteral("-a")});
    QVERIFY(locales.waitForFinished(30000));
    const QByteArray vorhanden = locales.readAllStandardOutput().toLower();
    if (!vorhanden.contains("de_de.utf8"))
        QSKIP("the locale de_DE.UTF-8 is not installed (scripts/packages.sh makes it)");
    for (const char* sprache : {"LC_ALL=C.UTF-8", "LC_ALL=de_DE.UTF-8", "LC_ALL=en_US.UTF-8"})
        QCOMPARE(starten(werkzeug, argumente, leer.path(), {QString::fromLatin1(sprache)}).aus, fenster);
    const Ergebnis punkt = starten(werkzeug, argumente + QStringList{QStringLiteral("--dezimal"), QStringLiteral(".")},
                                   leer.path(), {QStringLiteral("LC_ALL=de_DE.UTF-8")});
    QVERIFY(punkt.aus.contains(";11.50;") && !punkt.aus.contains(";11,50;"));

    // A range of millennia: cut to the files and today, at once.
    const Ergebnis weit = starten(werkzeug, {QStringLiteral("--ordner"), dir.path(), QStringLiteral("--von"),
                                              QStringLiteral("1000-01-01"), QStringLiteral("--bis"), QStringLiteral("9999-12-31")},
                                  leer.path());
    QCOMPARE(weit.code, 0);
    QCOMPARE(weit.aus.count("\r\n"), 1 + QDate(2026, 10, 24).daysTo(QDate::currentDate()) + 1);
    QVERIFY(weit.aus.startsWith(fenster.left(fenster.size() - 2)));
    QCOMPARE(weit.fehler.count('\n'), 1);

    // With the plant's output in a settings file: the estimate columns.
    const QString conf = dir.filePath(QStringLiteral("anlage.conf"));
    schreiben(conf, "[Anlage]\nBrennerleistung=20\nHeizwert=10\nPreis=0,1\n");
    const Ergebnis mit = starten(werkzeug, argumente + QStringList{QStringLiteral("--config"), conf}, leer.path());
    QCOMPARE(mit.code, 0);
    QVERIFY2(mit.aus.contains(";2,00;") && mit.aus.contains(";40,0;4,00;4,00\r\n"), mit.aus.constData());
}

void TstVerlaufWerkzeug::zeitzoneImSpeicher()
{
    // The day the clocks go back in Berlin, written there: cached under UTC
    // (a day of 24 hours), then read under Berlin time (25 hours), and back.
    // Each run gives the figures a fresh cache gives in its zone.
    QTemporaryDir dir;
    QByteArray s;
    for (int t = 0; t < 3 * 3600; t += 60)
        s += zeile(t, 4.0, 30.0, t % 1200 < 600 ? 1 : 0);
    for (int t = 2 * 3600; t < 86400; t += 60)
        s += zeile(t, 3.0, 30.0, t % 1200 < 600 ? 1 : 0);
    schreiben(dir.filePath(Messformat::tagesdatei(QDate(2025, 10, 26))), s);
    const QStringList argumente{QStringLiteral("--ordner"), dir.path(), QStringLiteral("--von"),
                                QStringLiteral("2025-10-26"), QStringLiteral("--bis"), QStringLiteral("2025-10-26")};
    QTemporaryDir geteilt;
    const QStringList utc{QStringLiteral("TZ=UTC")};
    const QStringList berlin{QStringLiteral("TZ=Europe/Berlin")};
    auto frisch = [&](const QStringList& zone) {
        QTemporaryDir eigen;
        return starten(werkzeug, argumente, eigen.path(), zone).aus;
    };
    const QByteArray frischUtc = frisch(utc);
    const QByteArray frischBerlin = frisch(berlin);
    QVERIFY(frischBerlin.contains("\r\n2025-10-26;25;"));
    QVERIFY(frischUtc.contains("\r\n2025-10-26;24;"));
    QCOMPARE(starten(werkzeug, argumente, geteilt.path(), utc).aus, frischUtc);
    QCOMPARE(starten(werkzeug, argumente, geteilt.path(), berlin).aus, frischBerlin);
    QCOMPARE(starten(werkzeug, argumente, geteilt.path(), utc).aus, frischUtc);
}

void TstVerlaufWerkzeug::optionen_data()
{
    QTest::addColumn<QStringList>("argumente");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("meldung");  // in standard error (or output for --help)
    const QString o = QStringLiteral("--ordner");
    const QString v = QStringLiteral("--von");
    const QString b = QStringLiteral("--bis");
    const QString tmp = QDir::tempPath();
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("Aufruf: korvane-verlauf");
    QTest::newRow("unbekannt") << QStringList{QStringLiteral("--jahr"), QStringLiteral("2004")} << 2
                               << QStringLiteral("unbekannte Angabe \"--jahr\"");
    QTest::newRow("ohne --bis") << QStringList{o, tmp, v, QStringLiteral("2004-01-01")} << 2
                                << QStringLiteral("--ordner, --von und --bis sind nötig");
    QTest::newRow("kein Datum") << QStringList{o, tmp, v, QStringLiteral("2004-02-30"), b, QStringLiteral("2004-03-01")}
                                << 2 << QStringLiteral("--von \"2004-02-30\" ist kein Datum");
    QTest::newRow("deutsches Datum") << QStringList{o, tmp, v, QStringLiteral("2004-01-01"), b, QStringLiteral("1.3.2004")}
                                     << 2 << QStringLiteral("--bis \"1.3.2004\" ist kein Datum");
    QTest::newRow("verkehrt") << QStringList{o, tmp, v, QStringLiteral("2004-03-01"), b, QStringLiteral("2004-01-01")}
                              << 2 << QStringLiteral("liegt vor --von");
    QTest::newRow("Wert fehlt") << QStringList{o} << 2 << QStringLiteral("--ordner braucht einen Wert");
    QTest::newRow("Dezimal") << QStringList{o, tmp, v, QStringLiteral("2004-01-01"), b, QStringLiteral("2004-01-02"),
                                            QStringLiteral("--dezimal"), QStringLiteral(";")}
                             << 2 << QStringLiteral("--dezimal \";\" ist weder , noch .");
    QTest::newRow("kein Ordner") << QStringList{o, tmp + QStringLiteral("/gibt-es-nicht-h25"), v,
                                                QStringLiteral("2004-01-01"), b, QStringLiteral("2004-01-02")}
                                 << 2 << QStringLiteral("existiert nicht");
}

// Each row gets an empty cache of its own, so no row depends on what another one left behind.
void TstVerlaufWerkzeug::optionen()
{
    QFETCH(QStringList, argumente);
    QTemporaryDir cache;
    const Ergebnis e = starten(werkzeug, argumente, cache.path());
    QTEST(e.code, "code");
    QFETCH(QString, meldung);
    // Help is a success and is looked for in standard output, an error message in standard error.
    const QString text = QString::fromUtf8(e.code == 0 ? e.aus : e.fehler);
    QVERIFY2(text.contains(meldung), qPrintable(text));
    // After an error nothing may reach standard output, where a caller would take it for CSV.
    if (e.code != 0)
        QVERIFY(e.aus.isEmpty());
}

void TstVerlaufWerkzeug::benchOptionen()
{
    const Ergebnis hilfe = starten(bench, {QStringLiteral("--help")});
    QCOMPARE(hilfe.code, 0);
    QVERIFY(hilfe.aus.startsWith("usage: korvane-bench-history"));
    // The heading of the result table would show that --help had started a measurement.
    QVERIFY(!hilfe.aus.contains("| figure |"));  // no bench run
    const Ergebnis falsch = starten(bench, {QStringLiteral("--schnell")});
    QCOMPARE(falsch.code, 2);
    QVERIFY(falsch.fehler.contains("unknown option \"--schnell\""));
}

QTEST_MAIN(TstVerlaufWerkzeug)
#include "tst_verlauf_werkzeug.moc"
