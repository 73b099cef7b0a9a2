// SPDX-License-Identifier: GPL-3.0-or-later
// The status line's text from the link's outcomes, where the outcome comes
// as the link gives it (its reason for a port it cannot open, its other
// error numbers), and what is at a device path. The main window's table
// (tests/main) drives the same through the link.

#include "messung/Verbindungszustand.h"
#include "messung/Messkern.h"
#include "plc/PlcLink.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Geraet = Verbindungszustand::Geraet;
// QFETCH takes each value back out of a QVariant by its type, so the enum has to be known to the
// meta-type system before a column can hold it.
Q_DECLARE_METATYPE(Verbindungszustand::Geraet)

class TestVerbindungszustand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the whole line expected after its last outcome. The times in it follow from
    // the position in the list: outcome 0 falls at 14:03:21, outcome 3 at 14:03:24.
    void text_data()
    {
        // 0 is a good answer; the other numbers are faults, and a run of equal ones is counted
        // from its first.
        QTest::addColumn<QList<int>>("fehler");  // the outcomes, one a second from 14:03:21
        QTest::addColumn<QString>("grund");      // the link's reason at a failed open
        QTest::addColumn<Geraet>("geraet");
        QTest::addColumn<int>("wartend");
        QTest::addColumn<QString>("erwartet");
        const QString usb = QStringLiteral("/dev/ttyUSB0");
        QTest::newRow("nothing yet") << QList<int>{} << "" << Geraet::Da << 0 << "Noch keine Antwort";
        QTest::newRow("waiting lines before any answer")
            << QList<int>{} << "" << Geraet::Da << 5 << "Noch keine Antwort; Messordner nicht beschreibbar, 5 Zeilen warten";
        // The reason starts with the device path, but the expected line has the path only once, in
        // the brackets. The question about the group comes from KeinZugriff, not from the words of
        // the reason.
        QTest::newRow("reason names the device") << QList<int>{1} << usb + ": Permission denied" << Geraet::KeinZugriff << 0
                                                 << "Keine Verbindung: Com1 (/dev/ttyUSB0): Permission denied – Benutzer in der Gruppe dialout?";
        QTest::newRow("device gone") << QList<int>{0, 1} << usb + ": No such file or directory" << Geraet::Fehlt << 0
                                     << "Keine Verbindung: Com1 (/dev/ttyUSB0): No such file or directory – Gerät fehlt";
        // With the device there, nothing is added after the reason.
        QTest::newRow("held by another program")
            << QList<int>{1} << usb + ": belegt von minicom (Prozess 4711), Sperrdatei /var/lock/LCK..ttyUSB0" << Geraet::Da << 0
            << "Keine Verbindung: Com1 (/dev/ttyUSB0): belegt von minicom (Prozess 4711), Sperrdatei /var/lock/LCK..ttyUSB0";
        // This reason does not start with the device path, so it stays whole behind the brackets.
        QTest::newRow("reason of its own") << QList<int>{1} << "Ports/COM1: kein Gerät eingestellt" << Geraet::Da << 0
                                           << "Keine Verbindung: Com1 (/dev/ttyUSB0): Ports/COM1: kein Gerät eingestellt";
        // The good answer at 14:03:21 is not part of the run: it starts with the first 2, at
        // 14:03:22, and counts two.
        QTest::newRow("data block too short") << QList<int>{0, 2, 2} << "" << Geraet::Da << 0
                                              << "Datenbaustein zu kurz seit 14:03:22: 2";
        QTest::newRow("another error") << QList<int>{3} << "" << Geraet::Da << 0 << "Fehler 3 seit 14:03:21: 1";
        QTest::newRow("not the poll's answer") << QList<int>{Messkern::NichtEigen} << "" << Geraet::Da << 0
                                               << "Fremde Antworten seit 14:03:21: 1";
        // The 2 at 14:03:23 breaks the run, so the last 4 starts again at 14:03:24 with a count of
        // 1; the two earlier ones are not added.
        QTest::newRow("a new run at another error") << QList<int>{4, 4, 2, 4} << "" << Geraet::Da << 0
                                                    << "Zeitüberschreitungen seit 14:03:24: 1";
        QTest::newRow("a good answer ends the run") << QList<int>{4, 4, 0, 4} << "" << Geraet::Da << 1
                                                    << "Zeitüberschreitungen seit 14:03:24: 1; Messordner nicht beschreibbar, 1 Zeile wartet";
    }
    void text()
    {
        QFETCH(QList<int>, fehler);
        QFETCH(QString, grund);
        QFETCH(Geraet, geraet);
        QFETCH(int, wartend);
        QFETCH(QString, erwartet);
        Verbindungszustand z(1500);
        QDateTime um(QDate(2024, 12, 24), QTime(14, 3, 21));
        for (int f : fehler) {
            // The port is set just before the failed open it explains. Rows without this outcome
            // never set one, and their expected lines name no device.
            if (f == PlcLink::PortNichtOffen)
                z.setzePort({1, QStringLiteral("/dev/ttyUSB0"), grund, geraet});
            z.abgefragt(f, um);
            um = um.addSecs(1);
        }
        z.setzeWartend(wartend);
        QCOMPARE(z.text(), erwartet);
        // Only the last outcome counts, so an earlier fault followed by a good answer is no
        // disturbance; waiting lines are one even when the link is fine. The test for an empty
        // list must come first, as last() needs an element.
        QCOMPARE(z.gestoert(), (!fehler.isEmpty() && fehler.last() != 0) || wartend > 0);
    }

    void nurImSpeicher_data()
    {
        QTest::addColumn<int>("wartend");
        QTest::addColumn<int>("imSpeicher");
        QTest::addColumn<QString>("erwartet");
        QTest::newRow("in the recovery file") << 7 << 0 << "Verbunden, letzte Antwort 14:03:21; Messordner nicht beschreibbar, 7 Zeilen warten";
        QTest::newRow("some in memory") << 7 << 2
                                        << "Verbunden, letzte Antwort 14:03:21; Messordner nicht beschreibbar, 7 Zeilen warten; "
                                           "Sicherungsdatei nicht beschreibbar, 2 Zeilen nur im Speicher";
        // The two notes depend on their own counts: with 0 waiting the folder's note is left out,
        // while the memory note stays, in the singular.
        QTest::newRow("one in memory, the folder's note gone")
            << 0 << 1 << "Verbunden, letzte Antwort 14:03:21; Sicherungsdatei nicht beschreibbar, 1 Zeile nur im Speicher";
    }
    void nurImSpeicher()
    {
        QFETCH(int, wartend);
        QFETCH(int, imSpeicher);
        QFETCH(QString, erwartet);
        Verbindungszustand z(1500);
        // A good answer first, so that gestoert() below can be true only because of the two
        // counts.
        z.abgefragt(0, QDateTime(QDate(2024, 12, 24), QTime(14, 3, 21)));
        z.setzeWartend(wartend);
        z.setzeNurImSpeicher(imSpeicher);
        QCOMPARE(z.text(), erwartet);
        QVERIFY(z.gestoert());
    }

    // Plain files and links in a temporary folder take the place of devices, so no hardware is
    // needed.
    void geraet()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile datei(dir.filePath(QStringLiteral("ttyUSB0")));
        QVERIFY(datei.open(QIODevice::WriteOnly));
        datei.close();
        // The target "weg" is never created: this link dangles, like a by-id name whose device is
        // unplugged.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("weg")), dir.filePath(QStringLiteral("by-id-weg"))));
        QVERIFY(QFile::link(datei.fileName(), dir.filePath(QStringLiteral("by-id-da"))));
        QCOMPARE(Verbindungszustand::pruefeGeraet(datei.fileName()), Geraet::Da);
        QCOMPARE(Verbindungszustand::pruefeGeraet(dir.filePath(QStringLiteral("by-id-da"))), Geraet::Da);
        QCOMPARE(Verbindungszustand::pruefeGeraet(dir.filePath(QStringLiteral("ttyUSB1"))), Geraet::Fehlt);
        // The link itself exists, so the check has to follow it to its target to find the device
        // gone.
        QCOMPARE(Verbindungszustand::pruefeGeraet(dir.filePath(QStringLiteral("by-id-weg"))), Geraet::Fehlt);
        // A path below a plain file fails with "not a directory" rather than "no such file"; it
        // has to count as missing too.
        QCOMPARE(Verbindungszustand::pruefeGeraet(datei.fileName() + QStringLiteral("/x")), Geraet::Fehlt);
        QCOMPARE(Verbindungszustand::pruefeGeraet(QString()), Geraet::Fehlt);
    }
};

QTEST_MAIN(TestVerbindungszustand)
#include "tst_verbindungszustand.moc"
