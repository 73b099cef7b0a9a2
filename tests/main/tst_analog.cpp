// SPDX-License-Identifier: GPL-3.0-or-later
// The measurement files: the line in its day file, the temperature text, the
// save interval of the measurement core (its texts, across midnight), and
// that a folder that cannot be written loses no line. Qt Core only: the
// core links without the widget toolkit.

#include "convert/TemperaturText.h"
#include "messung/Analog.h"
#include "messung/Messkern.h"
#include "tests/support/Dateien.h"
#include "tests/support/Einstellungen.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/Messzeilen.h"
#include "plc/LinkDienst.h"
#include "plc/ProtocolLog.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

QDateTime um(int y, int m, int d, int hh, int mm, int ss)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm, ss));
}

// The plant state of the sample line.
Anlagenzustand zustand() { return beispielZustand(); }

// The measurement core with its clock in the test's hand.
struct Kern {
    FakeTransport fake;
    ProtocolLog log;
    LinkDienst link{fake, log};
    Messkern kern{link};
    QDateTime zeit = um(2004, 1, 5, 8, 5, 9);
    qint64 schritt = 0; // how far the wall clock was set, in ms
    Kern()
    {
        link.setzeProtokollStufe(10);
        kern.jetzt = [this] { return zeit; };
        // The monotonic clock goes as the wall clock does, unless it is set.
        kern.monoton = [this] { return um(2004, 1, 1, 0, 0, 0).msecsTo(zeit) - schritt; };
    }
    // The save step of a good poll at `t`.
    void poll(const QDateTime& t)
    {
        zeit = t;
        kern.Speichern(zustand());
    }
};
} // namespace

class TestAnalog : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;
    QString m_ordner;

    void setzeOrdner(const QString& ordner)
    {
        QSettings s(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
        s.setValue(QStringLiteral("Speicher/Ordner"), ordner);
        s.sync();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // The settings file in a folder of the test's own.
        eigeneEinstellungen(m_config);
    }
    void init()
    {
        m_ordner = m_config.filePath(QStringLiteral("Speicher-%1").arg(QTest::currentTestFunction()));
        QDir(m_ordner).removeRecursively();
        setzeOrdner(m_ordner);
    }

    void temperaturText_data()
    {
        QTest::addColumn<double>("wert");
        QTest::addColumn<QString>("text");
        QTest::newRow("-50") << -50.0 << "-50.0";
        QTest::newRow("0") << 0.0 << "0.0";
        QTest::newRow("below one") << double(0.2777778f) << "0.3";
        QTest::newRow("124.6875") << double(124.6875f) << "124.7";
        QTest::newRow("-49.705883") << double(-49.705883f) << "-49.7";
        QTest::newRow("half up") << 51.25 << "51.3";
        QTest::newRow("negative half away from zero") << -38.75 << "-38.8";
        QTest::newRow("200") << 200.0 << "200.0";
        QTest::newRow("-200") << -200.0 << "-200.0";
        QTest::newRow("grouping") << 1234.56 << "1,234.6";
        QTest::newRow("millions") << -1234567.0 << "-1,234,567.0";
    }
    void temperaturText()
    {
        QFETCH(double, wert);
        QFETCH(QString, text);
        QCOMPARE(TemperaturText(wert), text);
    }

    void zeileUndDatei()
    {
        // A line at 08:05:09 on 5 January 2004, folder without a final
        // separator and not there yet.
        Analog a;
        QVERIFY(a.Analog_Speichern(zustand(), um(2004, 1, 5, 8, 5, 9)));
        QVERIFY(a.Analog_Speichern(beispielZustand(0x80, 0x7C), um(2004, 1, 5, 8, 6, 10)));
        QCOMPARE(lies(m_ordner + QStringLiteral("/2004_01_5.txt")),
                 QByteArray("08:05:09;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;0000000000000001\r\n"
                            "08:06:10;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;1000000001111100\r\n"));
        // With a final separator the same file is appended to.
        setzeOrdner(m_ordner + QLatin1Char('/'));
        QVERIFY(a.Analog_Speichern(zustand(), um(2004, 1, 5, 23, 59, 59)));
        QVERIFY(lies(m_ordner + QStringLiteral("/2004_01_5.txt")).endsWith("\r\n23:59:59;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;0000000000000001\r\n"));
    }

    void unbeschreibbarerOrdnerVerliertNichts()
    {
        // The folder's place is taken by a file: nothing can be written. The
        // lines wait, each failure is logged once, and when the folder can
        // be made they go out in order, each into its own day's file.
        QFile sperre(m_ordner);
        QVERIFY(sperre.open(QIODevice::WriteOnly));
        sperre.close();
        QStringList protokoll;
        Analog a([&](const QString& e) { protokoll << e; });
        QVERIFY(!a.Analog_Speichern(zustand(), um(2004, 12, 25, 23, 59, 0)));
        QVERIFY(!a.Analog_Speichern(zustand(), um(2004, 12, 26, 0, 0, 0)));
        QCOMPARE(a.wartend(), 2);
        QCOMPARE(protokoll.size(), 2);
        QVERIFY(protokoll[1].contains(QStringLiteral("2 Zeilen warten")));

        QVERIFY(QFile::remove(m_ordner));
        QVERIFY(a.Analog_Speichern(zustand(), um(2004, 12, 26, 0, 1, 0)));
        QCOMPARE(a.wartend(), 0);
        QCOMPARE(protokoll.size(), 3);
        QVERIFY2(protokoll[2].contains(QStringLiteral(" nachgetragen: 2 geschrieben, 0 warten, 0 verworfen")),
                 qPrintable(protokoll[2]));
        QCOMPARE(lies(m_ordner + QStringLiteral("/2004_12_25.txt")),
                 QByteArray("23:59:00;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;0000000000000001\r\n"));
        QCOMPARE(lies(m_ordner + QStringLiteral("/2004_12_26.txt")),
                 QByteArray("00:00:00;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;0000000000000001\r\n"
                            "00:01:00;-50.0;12.5;48.0;31.9;200.0;-200.0;27.3;0.0;0000000000000001\r\n"));
    }

    void unbeschreibbareDatei()
    {
        // The day's file itself cannot be opened (a folder stands in its
        // place): the line waits, the next day's lines go out in order once
        // the obstacle is gone.
        QVERIFY(QDir().mkpath(m_ordner + QStringLiteral("/2004_01_5.txt")));
        Analog a;
        QVERIFY(!a.Analog_Speichern(zustand(), um(2004, 1, 5, 10, 0, 0)));
        QVERIFY(!a.Analog_Speichern(zustand(), um(2004, 1, 6, 10, 0, 0))); // waits behind the first
        QVERIFY(!QFile::exists(m_ordner + QStringLiteral("/2004_01_6.txt")));
        QVERIFY(QDir(m_ordner + QStringLiteral("/2004_01_5.txt")).removeRecursively());
        QVERIFY(a.Analog_Speichern(zustand(), um(2004, 1, 6, 10, 1, 0)));
        QCOMPARE(lies(m_ordner + QStringLiteral("/2004_01_5.txt")).count('\n'), 1);
        QCOMPARE(lies(m_ordner + QStringLiteral("/2004_01_6.txt")).count('\n'), 2);
    }

    void nurImSpeicherIstBegrenzt()
    {
        // Neither the folder nor the recovery file can be written (a file
        // stands in the place of each one's folder): the newest lines wait
        // in memory, which the log and the status line's count say.
        QFile sperre(m_ordner);
        QVERIFY(sperre.open(QIODevice::WriteOnly));
        sperre.close();
        QFile sicherungsSperre(m_ordner + QStringLiteral("-config"));
        QVERIFY(sicherungsSperre.open(QIODevice::WriteOnly));
        sicherungsSperre.close();
        QStringList protokoll;
        Analog a([&](const QString& e) { protokoll << e; });
        a.setzeSicherungsdatei(sicherungsSperre.fileName() + QStringLiteral("/Korvane-wartend.txt"));
        a.setzeSpeichergrenze(5);
        QDateTime t = um(2004, 1, 5, 0, 0, 0);
        for (int i = 0; i < 8; ++i)
            QVERIFY(!a.Analog_Speichern(zustand(), t.addSecs(i)));
        QCOMPARE(a.wartend(), 5);
        QCOMPARE(a.nurImSpeicher(), 5);
        QVERIFY2(protokoll.last().contains(QStringLiteral("5 davon nur im Speicher (Sicherungsdatei nicht beschreibbar: ")),
                 qPrintable(protokoll.last()));
        QVERIFY(protokoll.last().contains(QStringLiteral("3 älteste verworfen")));
        QVERIFY(QFile::remove(m_ordner));
        QVERIFY(a.Analog_Speichern(zustand(), t.addSecs(8)));
        QCOMPARE(a.wartend(), 0);
        // The newest lines are kept, the three oldest dropped.
        const QByteArray inhalt = lies(m_ordner + QStringLiteral("/2004_01_5.txt"));
        QCOMPARE(inhalt.left(8), QByteArray("00:00:03"));
        QCOMPARE(inhalt.count('\n'), 6);
    }

    // ---- the save step in the measurement core --------------------------------------

    void ersterPollSchreibtSofort()
    {
        Kern h;
        QCOMPARE(h.kern.intervallText(), QStringLiteral("60"));   // at start
        h.poll(um(2004, 1, 5, 8, 5, 9));
        QCOMPARE(h.kern.restzeitText(), QStringLiteral(" 29109 s")); // seconds since midnight
        QCOMPARE(h.kern.speichsek, qint64(60));
        QCOMPARE(h.kern.TimeNew, 29109);
        QCOMPARE(h.kern.TimeOld, 29109);
        QVERIFY(lies(m_ordner + QStringLiteral("/2004_01_5.txt")).startsWith("08:05:09;"));
        h.poll(um(2004, 1, 5, 8, 5, 51));
        QCOMPARE(h.kern.restzeitText(), QStringLiteral(" 42 s"));
        h.poll(um(2004, 1, 5, 8, 6, 8));
        QCOMPARE(lies(m_ordner + QStringLiteral("/2004_01_5.txt")).count('\n'), 1);
        h.poll(um(2004, 1, 5, 8, 6, 9));
        QCOMPARE(h.kern.restzeitText(), QStringLiteral(" 60 s"));
        QCOMPARE(lies(m_ordner + QStringLiteral("/2004_01_5.txt")).count('\n'), 2);
        h.poll(um(2004, 1, 5, 8, 6, 10));
        QCOMPARE(h.kern.restzeitText(), QStringLiteral(" 1 s"));
    }

    void kurzNachMitternacht()
    {
        // Started 20 s after midnight with 60 s: the first line waits.
        Kern h;
        h.kern.setzeIntervallText(QStringLiteral("60"));
        h.poll(um(2004, 1, 5, 0, 0, 20));
        QVERIFY(!QFile::exists(m_ordner + QStringLiteral("/2004_01_5.txt")));
        h.poll(um(2004, 1, 5, 0, 1, 0));
        QVERIFY(QFile::exists(m_ordner + QStringLiteral("/2004_01_5.txt")));
    }

    void intervallUeberMitternacht()
    {
        Kern h;
        h.kern.setzeIntervallText(QStringLiteral("60"));
        h.poll(um(2004, 12, 25, 23, 59, 30));
        h.poll(um(2004, 12, 26, 0, 0, 10));
        QCOMPARE(h.kern.restzeitText(), QStringLiteral(" 40 s"));
        QVERIFY(!QFile::exists(m_ordner + QStringLiteral("/2004_12_26.txt")));
        h.poll(um(2004, 12, 26, 0, 0, 30));
        QCOMPARE(h.kern.TimeNew, 30);
        QCOMPARE(lies(m_ordner + QStringLiteral("/2004_12_26.txt")).left(9), QByteArray("00:00:30;"));
        QCOMPARE(lies(m_ordner + QStringLiteral("/2004_12_25.txt")).left(9), QByteArray("23:59:30;"));
    }

    void uhrGestellt_data()
    {
        QTest::addColumn<int>("schrittSek");
        QTest::newRow("back 600 s") << -600;
        QTest::newRow("a day ahead") << 86400;
    }
    void uhrGestellt()
    {
        // The wall clock set by a step between two polls: the next line
        // comes one interval after the last, into the day file the wall
        // clock names, and the step is logged once.
        QFETCH(int, schrittSek);
        Kern h;
        h.kern.setzeIntervallText(QStringLiteral("60"));
        h.poll(um(2004, 1, 5, 8, 0, 0));
        h.schritt = qint64(schrittSek) * 1000;
        h.poll(um(2004, 1, 5, 8, 0, 30).addSecs(schrittSek));
        QCOMPARE(h.kern.restzeitText(), QStringLiteral(" 30 s"));
        h.poll(um(2004, 1, 5, 8, 1, 0).addSecs(schrittSek));
        QCOMPARE(h.kern.restzeitText(), QStringLiteral(" 60 s"));
        const QDateTime zweite = um(2004, 1, 5, 8, 1, 0).addSecs(schrittSek);
        const QByteArray datei = lies(m_ordner + QLatin1Char('/') + Messformat::tagesdatei(zweite.date()));
        QVERIFY2(datei.contains(zweite.time().toString(QStringLiteral("hh:mm:ss;")).toLatin1()), datei.constData());
        QCOMPARE(h.log.text().count(QStringLiteral("Uhr sprang um")), 1);
        QVERIFY(h.log.text().contains(QStringLiteral("Uhr sprang um %1%2 s")
                                          .arg(schrittSek > 0 ? QStringLiteral("+") : QString())
                                          .arg(schrittSek)));
    }

    void intervallTexte_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("sek");
        QTest::newRow("0") << "0" << qint64(0);
        QTest::newRow("-5") << "-5" << qint64(-5);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("not a number") << "abc" << qint64(0);
        QTest::newRow("number then text") << "60s" << qint64(0);
        QTest::newRow("infinite") << "inf" << qint64(0);
        QTest::newRow("two and a half") << "2.5" << qint64(2);
        QTest::newRow("blanks around") << " 30 " << qint64(30);
    }
    void intervallTexte()
    {
        QFETCH(QString, text);
        QFETCH(qint64, sek);
        QCOMPARE(Messkern::intervallAusText(text), sek);
        Kern h;
        h.kern.setzeIntervallText(text);
        h.poll(um(2004, 1, 5, 8, 0, 0));
        h.poll(um(2004, 1, 5, 8, 0, 3));
        QCOMPARE(h.kern.speichsek, sek);
        QCOMPARE(h.kern.restzeitText(), sek > 0 ? QStringLiteral(" 3 s") : QStringLiteral(" 28803 s"));
        QCOMPARE(QFile::exists(m_ordner + QStringLiteral("/2004_01_5.txt")), sek > 0);
    }

    void fehlerImProtokollAufJederStufe()
    {
        Kern h; // level 10: nothing but NAKs, line events and test reads ... and this
        setzeOrdner(QStringLiteral("/proc/korvane-gibt-es-nicht"));
        h.kern.setzeIntervallText(QStringLiteral("1"));
        h.poll(um(2004, 1, 5, 8, 0, 0));
        h.poll(um(2004, 1, 5, 8, 0, 1));
        const QStringList lines = h.log.lines();
        QCOMPARE(lines.filter(QStringLiteral("Messdatei nicht geschrieben")).size(), 2);
        QCOMPARE(h.kern.analog().wartend(), 2);
        QVERIFY(lines.last().startsWith(QStringLiteral("State : 0 Messdatei nicht geschrieben")));
    }
};

QTEST_MAIN(TestAnalog)
#include "tst_analog.moc"
