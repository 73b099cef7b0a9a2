// SPDX-License-Identifier: GPL-3.0-or-later
// The orderly end without a window: the steps in their order, the running
// request's own outcome before the line is closed, a wait that is bounded,
// the waiting lines in the recovery file and the text that says so; and
// signals arriving as events of the event loop.

#include "ende/Beendigung.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "ende/Signalfang.h"
#include "ende/Verlassen.h"
#include "plc/Ereignisschleife.h"
#include "plc/LinkDienst.h"
#include "tests/support/SimLeitung.h"
#include "tests/support/Dateien.h"
#include "tests/support/Einstellungen.h"
#include "tests/support/Messzeilen.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {
const Anlagenzustand kZustand = beispielZustand();

// A link over the in-process PLC, a measurement writer into `ordner`, and
// an end whose steps write down when they ran.
struct Aufbau {
    SimLeitung leitung;
    std::unique_ptr<Transport> transport = leitung.transport();
    ProtocolLog log;
    LinkDienst link{*transport, log};
    QString ordner;
    Analog analog{{}, [this] { return ordner; }};
    QStringList schritte;
    Analog::Sicherung gemeldet;
    std::function<void()> weiterMelden; // abmelden's `weiter`, called by the test
    Beendigung ende;

    explicit Aufbau(const QString& o, bool abmeldenWartet = false)
        : ordner(o)
        , ende(link, analog, schritteFuer(abmeldenWartet))
    {
    }

    Beendigung::Schritte schritteFuer(bool abmeldenWartet)
    {
        Beendigung::Schritte s;
        s.anhalten = [this] { schritte << QStringLiteral("anhalten"); };
        s.trennen = [this] {
            schritte << (link.belegt() ? QStringLiteral("trennen belegt") : QStringLiteral("trennen"));
            transport->close();
        };
        s.melden = [this](const Analog::Sicherung& g, Beendigung::Anlass) {
            schritte << QStringLiteral("melden");
            gemeldet = g;
        };
        s.abmelden = [this, abmeldenWartet](std::function<void()> weiter) {
            schritte << QStringLiteral("abmelden");
            if (abmeldenWartet)
                weiterMelden = weiter;
            else
                weiter();
        };
        s.fertig = [this] { schritte << QStringLiteral("fertig"); };
        return s;
    }

    void zeilen(int n)
    {
        for (int i = 0; i < n; ++i)
            analog.Analog_Speichern(kZustand, QDateTime(QDate(2004, 1, 5), QTime(8, 5, i)));
    }
};
} // namespace

class TestBeendigung : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString pfad(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        eigeneEinstellungen(m_dir);
    }

    void laufenderAuftragEndetZuerst()
    {
        Aufbau a(pfad(QStringLiteral("Speicher-1")));
        a.ende.setzeSicherungsdatei(pfad(QStringLiteral("wartend-1.txt")));
        QByteArray ergebnis;
        // The end is asked for while the main poll's request waits for the PLC.
        connect(&a.link, &LinkDienst::auftragBegonnen, &a.ende, [&] { a.ende.beenden(Beendigung::Anlass::Signal); },
                Qt::SingleShotConnection);
        QTimer::singleShot(0, &a.link, [&] {
            ergebnis = PlcLinkTestzugang::FetchFromDB(a.link.motor(), 10, 9, 15, 1000);
            a.schritte << QStringLiteral("Antwort");
        });
        QTRY_VERIFY(a.ende.fertig());
        // Its answer is its own and whole, and only then is the line closed.
        QCOMPARE(ergebnis.left(1), QByteArray("0"));
        QCOMPARE(ergebnis.size(), 1 + 30 + 4);
        QCOMPARE(a.schritte, (QStringList{"anhalten", "Antwort", "trennen", "melden", "abmelden", "fertig"}));
        QVERIFY(!a.leitung.fake->isOpen());
        // A second request to end changes nothing.
        a.ende.beenden(Beendigung::Anlass::Fenster);
        QCOMPARE(a.schritte.count(QStringLiteral("fertig")), 1);
    }

    void wartenIstBegrenzt()
    {
        // A PLC that never answers, and a link that would wait a minute.
        Aufbau a(pfad(QStringLiteral("Speicher-2")));
        a.leitung.stumm = true;
        a.link.setzeZeitlimitMs(60000);
        a.ende.setzeFristMs(50);
        a.ende.setzeSicherungsdatei(pfad(QStringLiteral("wartend-2.txt")));
        connect(&a.link, &LinkDienst::auftragBegonnen, &a.ende, [&] { a.ende.beenden(Beendigung::Anlass::Signal); },
                Qt::SingleShotConnection);
        QByteArray ergebnis;
        QTimer::singleShot(0, &a.link, [&] { ergebnis = PlcLinkTestzugang::FetchFromDB(a.link.motor(), 10, 9, 15, 1000); });
        QTRY_VERIFY(a.ende.fertig());
        // The request was cut short as a time-out, the line closed under it.
        QCOMPARE(a.schritte.value(1), QStringLiteral("trennen belegt"));
        QCOMPARE(ergebnis, QByteArray("41000"));
    }

    void abmeldenDarfDauern()
    {
        Aufbau a(pfad(QStringLiteral("Speicher-3")), true);
        a.ende.setzeSicherungsdatei(pfad(QStringLiteral("wartend-3.txt")));
        QSignalSpy beendet(&a.ende, &Beendigung::beendet);
        a.ende.beenden(Beendigung::Anlass::Fenster);
        QCOMPARE(a.schritte.last(), QStringLiteral("abmelden"));
        QVERIFY(!a.ende.fertig());
        QVERIFY(a.weiterMelden);
        a.weiterMelden();
        QCOMPARE(a.schritte.last(), QStringLiteral("fertig"));
        QCOMPARE(beendet.count(), 1);
    }

    void wartendeZeilen_data()
    {
        QTest::addColumn<int>("zeilen");
        QTest::addColumn<bool>("sicherungSchreibbar");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << true << QString();
        QTest::newRow("one") << 1 << true
                             << "1 Messzeile konnte nicht in ihre Tagesdatei geschrieben werden. Sie steht in %1 "
                                "und wird beim nächsten Start nachgetragen.";
        QTest::newRow("nine") << 9 << true
                              << "9 Messzeilen konnten nicht in ihre Tagesdateien geschrieben werden. Sie stehen "
                                 "in %1 und werden beim nächsten Start nachgetragen.";
        QTest::newRow("nine, recovery file not writable")
            << 9 << false
            << "9 Messzeilen konnten weder in ihre Tagesdateien noch in %1 geschrieben werden und sind "
               "verloren: %1: ";
    }
    void wartendeZeilen()
    {
        QFETCH(int, zeilen);
        QFETCH(bool, sicherungSchreibbar);
        QFETCH(QString, text);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        // The folder cannot be made: a file stands in its place.
        const QString ordner = pfad(QStringLiteral("Sperre-") + tag);
        QFile sperre(ordner);
        QVERIFY(sperre.open(QIODevice::WriteOnly));
        sperre.close();
        const QString sicherung = sicherungSchreibbar ? pfad(QStringLiteral("wartend-%1.txt").arg(tag))
                                                      : ordner + QStringLiteral("/wartend.txt");

        Aufbau a(ordner);
        a.ende.setzeSicherungsdatei(sicherung);
        a.zeilen(zeilen);
        QCOMPARE(a.analog.wartend(), zeilen);
        a.ende.beenden(Beendigung::Anlass::Fenster);
        QVERIFY(a.ende.fertig());

        const QString gemeldet = Beendigung::meldungstext(a.gemeldet);
        if (text.isEmpty()) {
            QVERIFY(gemeldet.isEmpty());
            QVERIFY(!QFile::exists(sicherung));
            return;
        }
        const QString nativ = QDir::toNativeSeparators(sicherung);
        QVERIFY2(gemeldet.startsWith(text.arg(nativ)), qPrintable(gemeldet));
        if (!sicherungSchreibbar) {
            QCOMPARE(a.gemeldet.offen, zeilen);
            return;
        }
        QCOMPARE(a.gemeldet.zeilen, zeilen);
        const QList<QByteArray> z = gesichert(sicherung);
        QCOMPARE(z.size(), zeilen);
        for (int i = 0; i < zeilen; ++i)
            QCOMPARE(z[i], "2004_01_5.txt;" + beispielZeile(QTime(8, 5, i)));

        // The next start: the lines go into their day's file, in order, and
        // the recovery file goes.
        const QString frei = pfad(QStringLiteral("Speicher-") + tag);
        Analog naechster({}, [&frei] { return frei; });
        QCOMPARE(naechster.wiederherstellen(sicherung).zeilen, zeilen);
        QVERIFY(!QFile::exists(sicherung));
        QByteArray erwartet;
        for (int i = 0; i < zeilen; ++i)
            erwartet += beispielZeile(QTime(8, 5, i)) + "\r\n";
        QCOMPARE(lies(frei + QStringLiteral("/2004_01_5.txt")), erwartet);
    }

    void signaleKommenImEreignisLauf()
    {
        // A handler of the test's own stands before and after the catcher.
        struct sigaction eigen = {};
        eigen.sa_handler = SIG_IGN;
        struct sigaction vorher = {};
        QCOMPARE(::sigaction(SIGHUP, &eigen, &vorher), 0);
        {
            Signalfang fang;
            QVERIFY(fang.fangen());
            Signalfang zweiter;
            QVERIFY(!zweiter.fangen());
            QSignalSpy empfangen(&fang, &Signalfang::empfangen);
            ::raise(SIGTERM);
            ::raise(SIGHUP);
            ::raise(SIGINT);
            // Nothing runs inside the handler: the signals come as events.
            QCOMPARE(empfangen.count(), 0);
            QTRY_COMPARE(empfangen.count(), 3);
            QCOMPARE(empfangen.at(0).at(0).toInt(), SIGTERM);
            QCOMPARE(empfangen.at(1).at(0).toInt(), SIGHUP);
            QCOMPARE(empfangen.at(2).at(0).toInt(), SIGINT);
        }
        struct sigaction nachher = {};
        QCOMPARE(::sigaction(SIGHUP, &vorher, &nachher), 0);
        QVERIFY(nachher.sa_handler == SIG_IGN);
        // Free again for the next catcher.
        Signalfang naechster;
        QVERIFY(naechster.fangen());
    }

    void schleifeEndetAuchAusEinemDurchlaufDesLinks()
    {
        QEventLoop schleife;
        // A loop that sleeps on after the end was asked ends here with 99.
        QTimer notbremse;
        notbremse.setSingleShot(true);
        connect(&notbremse, &QTimer::timeout, &schleife, [&schleife] { schleife.exit(99); });
        notbremse.start(5000);
        // As the end comes from a posted event while a request waits: it asks
        // to leave, then the waiting request runs a pass of events of its own.
        QMetaObject::invokeMethod(
            this,
            [] {
                ereignisschleifeVerlassen(7);
                QCoreApplication::processEvents();
            },
            Qt::QueuedConnection);
        QCOMPARE(schleife.exec(), 7);
        // Once the loop has left, the repeat goes by itself.
        QTRY_VERIFY(QCoreApplication::instance()->findChildren<QTimer*>().isEmpty());
    }
};

int main(int argc, char** argv)
{
    // The event loop the programs run on.
    schlankeEreignisschleife();
    QCoreApplication app(argc, argv);
    TestBeendigung test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_beendigung.moc"
