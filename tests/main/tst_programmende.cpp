// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the desktop program with measurement lines waiting: "Ende",
// the close box and SIGTERM go one way; the lines end up in the recovery
// file, a message box names their count and the file (none after a
// signal), and the next start writes them into their day's file before any
// new line. With MQTT/Host set the program publishes as the recorder does,
// and its end says "offline".

#include "ende/Beendigung.h"
#include "main/Programm.h"
#include "main/frmHaupt.h"
#include "messung/Messkern.h"
#include "plc/Form1.h"
#include "settings/Settings.h"
#include "tests/support/SimLeitung.h"
#include "tests/support/Dateien.h"
#include "tests/support/Einstellungen.h"
#include "tests/support/HaDiscovery.h"
#include "tests/support/MosquittoBroker.h"
#include "tests/support/MqttMitschrift.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {
// Answers the first message box that shows, and keeps its text.
struct Meldungen {
    QStringList texte;
    QTimer blick;
    Meldungen()
    {
        blick.setInterval(20);
        QObject::connect(&blick, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texte << box->text();
                box->accept();
            }
        });
        blick.start();
    }
};
} // namespace

class TestProgrammEnde : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        eigeneEinstellungen(m_config);
        setze(QStringLiteral("Debug/Level"), QStringLiteral("10"));
    }

    void beschwerdenImProtokoll()
    {
        // The settings' complaints go to the protocol log of the program
        // that runs, also of a second one in the same process.
        for (const QString& wert : {QStringLiteral("abc"), QStringLiteral("-7")}) {
            setze(QStringLiteral("Debug/Level"), wert);
            SimLeitung leitung;
            std::unique_ptr<Programm> p = Main(leitung.transport());
            p->kern->anhalten();
            p->haupt->programmEnde = nullptr;
            const QString text = p->form1->protokoll().text();
            QVERIFY2(text.contains(QStringLiteral("Einstellung Debug/Level = \"%1\" ergibt keinen Sinn, es gilt \" 10\"")
                                       .arg(wert)),
                     qPrintable(text));
        }
        setze(QStringLiteral("Debug/Level"), QStringLiteral("10"));
    }

    void endeMitWartendenZeilen_data()
    {
        QTest::addColumn<QString>("weg");
        QTest::addColumn<bool>("meldung");
        QTest::newRow("Ende") << "Ende" << true;
        QTest::newRow("close box") << "Schliessfeld" << true;
        QTest::newRow("SIGTERM") << "SIGTERM" << false;
        QTest::newRow("SIGHUP") << "SIGHUP" << false;
    }
    void endeMitWartendenZeilen()
    {
        QFETCH(QString, weg);
        QFETCH(bool, meldung);
        // The folder cannot be made: a file stands in its place.
        const QString ordner = m_config.filePath(QStringLiteral("Speicher-") + weg);
        QFile sperre(ordner);
        QVERIFY(sperre.open(QIODevice::WriteOnly));
        sperre.close();
        setze(QStringLiteral("Speicher/Ordner"), ordner);
        const QString sicherung = Einstellungen::wartendDatei();
        QFile::remove(sicherung);

        Meldungen meldungen;
        QList<QByteArray> wartend;
        {
            SimLeitung leitung;
            std::unique_ptr<Programm> p = Main(leitung.transport());
            int verlassen = 0;
            p->verlassen = [&verlassen] { ++verlassen; };
            p->haupt->txtSpSek->setText(QStringLiteral("1"));
            QTRY_VERIFY_WITH_TIMEOUT(p->kern->analog().wartend() >= 2, 15000);

            if (weg == QLatin1String("Ende"))
                p->haupt->Ende->trigger();
            else if (weg == QLatin1String("Schliessfeld"))
                p->haupt->close();
            else
                ::raise(weg == QLatin1String("SIGTERM") ? SIGTERM : SIGHUP);
            QTRY_COMPARE(verlassen, 1);
            QVERIFY(p->ende->fertig());
            QVERIFY(!leitung.fake->isOpen());
            QVERIFY(!p->haupt->isVisible());
            QVERIFY(!p->form1->isVisible());

            const int n = p->ende->sicherung().zeilen;
            QVERIFY(n >= 2);
            QCOMPARE(p->kern->analog().wartend(), n);
            QCOMPARE(p->kern->analog().nurImSpeicher(), 0);
            wartend = gesichert(sicherung);
            QCOMPARE(wartend.size(), n);
            const QRegularExpression form(
                QStringLiteral(R"(^\d{4}_\d\d_\d{1,2}\.txt;\d\d:\d\d:\d\d(;-?\d+\.\d){8};[01]{16}$)"));
            for (const QByteArray& z : std::as_const(wartend))
                QVERIFY2(form.match(QString::fromUtf8(z)).hasMatch(), z.constData());
            if (meldung) {
                QTRY_COMPARE(meldungen.texte.size(), 1);
                const QString text = meldungen.texte.first();
                QVERIFY2(text.startsWith(QString::number(n) + QStringLiteral(" Messzeilen ")), qPrintable(text));
                QVERIFY2(text.contains(QDir::toNativeSeparators(sicherung)), qPrintable(text));
                QCOMPARE(text, Beendigung::meldungstext(p->ende->sicherung()));
            } else {
                QTest::qWait(100);
                QVERIFY(meldungen.texte.isEmpty());
            }
        }

        // The next start, the folder free again: before the first poll the
        // lines stand in their day's file, in order, and the recovery file
        // has gone.
        QVERIFY(QFile::remove(ordner));
        SimLeitung leitung;
        std::unique_ptr<Programm> p = Main(leitung.transport());
        p->kern->anhalten();
        p->haupt->programmEnde = nullptr;
        QVERIFY(!QFile::exists(sicherung));
        QByteArray erwartet;
        QString tagesdatei;
        for (const QByteArray& z : std::as_const(wartend)) {
            const qsizetype t = z.indexOf(';');
            tagesdatei = QString::fromUtf8(z.left(t));
            erwartet += z.mid(t + 1) + "\r\n";
        }
        QCOMPARE(lies(QDir(ordner).filePath(tagesdatei)), erwartet);
        QCOMPARE(leitung.fake->opens, 0);
    }

    void mqttWieDerRekorder()
    {
        MosquittoBroker broker;
        MOSQUITTO_STARTEN(broker);
        MqttMitschrift mit;
        QVERIFY(mit.starten(broker));
        setze(QStringLiteral("Speicher/Ordner"), m_config.filePath(QStringLiteral("Speicher-mqtt")));
        setze(QStringLiteral("MQTT/Host"), QStringLiteral("127.0.0.1"));
        setze(QStringLiteral("MQTT/Port"), QString::number(broker.port()));
        setze(QStringLiteral("MQTT/Praefix"), QStringLiteral("desktop"));
        SimLeitung leitung;
        std::unique_ptr<Programm> p = Main(leitung.transport());
        int verlassen = 0;
        p->verlassen = [&verlassen] { ++verlassen; };
        // Sensors: 8 temperatures, the burner starts, 8 run times, 6
        // diagnostics, the last command; as Home Assistant reads them.
        auto sensoren = [&mit] {
            int n = 0;
            for (const HaEntitaet& e : haEntitaeten(mit.letzteUnter(QStringLiteral("homeassistant/")), nullptr))
                n += e.komponente == QLatin1String("sensor") && e.uniqueId().startsWith(QLatin1String("desktop_"));
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(mit.hat(QStringLiteral("desktop/zustand"))
                                     && mit.themen(QStringLiteral("desktop/schaltuhr/")).size() == 11
                                     && sensoren() == 24,
                                 30000);
        QCOMPARE(mit.letzte(QStringLiteral("desktop/status")), QByteArray("online"));
        p->haupt->Ende->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(verlassen, 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(QStringLiteral("desktop/status")), QByteArray("offline"), 10000);
        QSettings(QStringLiteral("Korvane"), QStringLiteral("Korvane")).remove(QStringLiteral("MQTT"));
    }
};

QTEST_MAIN(TestProgrammEnde)
#include "tst_programmende.moc"
