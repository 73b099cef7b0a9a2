// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program through a korvane-recorder (Verbindung/Art = mqtt),
// offscreen: Debian's mosquitto and the simulated PLC started here, the
// built recorder lending its link on the simulator's line, and the program
// made by Main in this process. The time-switch window reads track 1 and
// writes it back through the recorder (seen in the simulator's
// transcript), the program opens no serial device, and when the broker
// goes and comes back the status line says so and the windows work again.

#include "fern/FernLink.h"
#include "main/Programm.h"
#include "main/frmHaupt.h"
#include "plc/Form1.h"
#include "plc/SerialTransport.h"
#include "plc/frmComNummer.h"
#include "settings/Settings.h"
#include "toolkit/Feldmarke.h"
#include "tests/fern/Fernhilfen.h"
#include "tests/recorder/RekorderProzess.h"
#include "plc/LinkDienst.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "tests/support/Einstellungen.h"
#include "tests/support/MqttMitschrift.h"
#include "tests/support/SimProzess.h"
#include "timeswitch/frmSchaltuhr.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {
constexpr int kFrist = 30000;

frmSchaltuhr* schaltuhr()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<frmSchaltuhr*>(w))
            return s;
    return nullptr;
}

// The devices this process has open.
QStringList offeneGeraete()
{
    QStringList l;
    QDirIterator it(QStringLiteral("/proc/self/fd"), QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString ziel = QFileInfo(it.next()).symLinkTarget();
        if (ziel.startsWith(QLatin1String("/dev/")))
            l << ziel;
    }
    return l;
}

// Writes of DB `db` the PLC got, from the transcript.
QList<QByteArray> geschrieben(const QString& transkript, int db)
{
    QList<QByteArray> l;
    for (const LeitungsAnfrage& a : leitungsAnfragen(transkript))
        if (a.db == db && a.schreibt)
            l << a.daten;
    return l;
}
} // namespace

class TestFernDesktop : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    MosquittoBroker m_broker;
    SimProzess m_sps;
    QTemporaryDir m_dir;
    QString m_transkript;
    std::unique_ptr<RekorderProzess> m_rekorder;

private Q_SLOTS:
    void initTestCase()
    {
        eigeneEinstellungen(m_home);
        if (qEnvironmentVariableIsEmpty("KORVANE_PLCSIM"))
            QSKIP("KORVANE_PLCSIM is not set");
        MOSQUITTO_STARTEN(m_broker);
        m_transkript = m_dir.filePath(QStringLiteral("transcript"));
        SIMPROZESS_STARTEN(m_sps, ({QStringLiteral("--transcript"), m_transkript}));
        m_rekorder = std::make_unique<RekorderProzess>(
            QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n[MQTT]\nHost=127.0.0.1\nPort=%3\nSchreiben=true\n"
                           "Praefix=haus\nDiscovery=\nFernzugriff=true\n")
                .arg(m_sps.geraet, m_dir.filePath(QStringLiteral("Messungen")))
                .arg(m_broker.port()));
        m_rekorder->starten({QStringLiteral("--interval"), QStringLiteral("5")});
        QTRY_VERIFY2_WITH_TIMEOUT(m_rekorder->hat(QStringLiteral("Fernzugriff: Anfragen auf")),
                                  qPrintable(m_rekorder->journal()), kFrist);

        // The desktop program's settings: through the recorder; a serial
        // port that would be the simulator's, were it opened.
        setze(QStringLiteral("Verbindung/Art"), QStringLiteral("mqtt"));
        setze(QStringLiteral("Ports/COM1"), m_sps.geraet);
        setze(QStringLiteral("MQTT/Host"), QStringLiteral("127.0.0.1"));
        setze(QStringLiteral("MQTT/Port"), QString::number(m_broker.port()));
        setze(QStringLiteral("MQTT/Praefix"), QStringLiteral("haus"));
        setze(QStringLiteral("Speicher/Ordner"), m_home.filePath(QStringLiteral("Speicher")));
    }

    void cleanupTestCase()
    {
        if (m_rekorder && m_rekorder->prozess.state() == QProcess::Running) {
            m_rekorder->prozess.terminate();
            m_rekorder->prozess.waitForFinished(30000);
        }
    }

    void schaltuhrUeberDenRecorder()
    {
        std::unique_ptr<Programm> p = Main();
        p->haupt->programmEnde = nullptr;
        QVERIFY(p->fern);
        QTRY_VERIFY2_WITH_TIMEOUT(p->haupt->lblStatus->text().startsWith(
                                      QStringLiteral("Verbunden über korvane-recorder auf 127.0.0.1, letzte Antwort")),
                                  qPrintable(p->haupt->lblStatus->text()), kFrist);
        // The plant's values come from the recorder's state.
        QTRY_VERIFY_WITH_TIMEOUT(p->haupt->kanalLabels().first()->text().endsWith(QStringLiteral("C")), kFrist);
        // The recorder writes the files: no interval to set here, a note
        // says so; the debug window tells the recorder's link in words.
        QVERIFY(p->haupt->txtSpSek->isHidden());
        auto* hinweis = p->haupt->findChild<QLabel*>(QStringLiteral("lblRecorderSchreibt"));
        QVERIFY(hinweis && hinweis->isVisibleTo(p->haupt.get()));
        QCOMPARE(hinweis->text(), QStringLiteral("schreibt der korvane-recorder"));
        QCOMPARE(p->haupt->statusTeile().size(), 1);
        QVERIFY2(p->form1->lab_State->text().startsWith(QStringLiteral("Verbunden über korvane-recorder")),
                 qPrintable(p->form1->lab_State->text()));
        QVERIFY(p->form1->LabERR->isHidden() && p->form1->Lab_Num->isHidden());

        // The time-switch window opens on track 1 (DB 32) and reads it.
        const int gelesenVorher = int(leitungsAnfragen(m_transkript).size());
        p->haupt->SchaltuhrSoll_Click();
        frmSchaltuhr* w = schaltuhr();
        QVERIFY(w);
        QCOMPARE(w->CboZeitSpur->currentIndex(), 1);
        // Until the read has been on the line and its answer is shown.
        const auto gelesen = [&] {
            for (const LeitungsAnfrage& a : leitungsAnfragen(m_transkript).mid(gelesenVorher))
                if (a.db == 32 && !a.schreibt)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(gelesen() && w->Label9->isHidden() && w->Command4->text() != QStringLiteral("Spur "),
                                 kFrist);

        // A changed first on-time goes back through the recorder.
        w->TextEin1[0]->setText(QStringLiteral("06:30:00"));
        const int vorher = int(geschrieben(m_transkript, 32).size());
        w->Command1->click();
        QTRY_VERIFY_WITH_TIMEOUT(geschrieben(m_transkript, 32).size() > vorher, kFrist);
        const QByteArray daten = geschrieben(m_transkript, 32).last();
        QCOMPARE(daten.size(), 96);
        QCOMPARE(daten.left(2), QByteArray("\x06\x1e"));

        // No serial device open in this program, and none was used.
        QVERIFY2(!offeneGeraete().contains(QFileInfo(m_sps.geraet).canonicalFilePath()),
                 qPrintable(offeneGeraete().join(QLatin1Char(' '))));
        QCOMPARE(p->dienst->nummerAkt(), qint16(0)); // the own line was never asked
        w->close();
    }

    // "Spur Ein/Aus" upstairs is news in the cellar at once: the
    // recorder's state topic of the track follows the window's write
    // without waiting for its next round of reads (5 min).
    void geschaltetImFensterGleichGemeldet()
    {
        MqttMitschrift mit;
        QVERIFY(mit.starten(m_broker));
        QTRY_VERIFY_WITH_TIMEOUT(!mit.letzte(QStringLiteral("haus/schaltuhr/1")).isEmpty(), kFrist);
        std::unique_ptr<Programm> p = Main();
        p->haupt->programmEnde = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(p->haupt->lblStatus->text().startsWith(QStringLiteral("Verbunden über")), kFrist);
        p->haupt->SchaltuhrSoll_Click();
        frmSchaltuhr* w = schaltuhr();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->Label9->isHidden() && w->Command4->text() != QStringLiteral("Spur "), kFrist);
        const bool ausschalten = w->Command4->text().remove(QLatin1Char('&')) == QLatin1String("Spur Aus");
        const QByteArray vorher = mit.letzte(QStringLiteral("haus/schaltuhr/1"));
        QCOMPARE(vorher, QByteArray(ausschalten ? "ON" : "OFF"));
        QElapsedTimer seit;
        seit.start();
        w->Command4->click();
        QTRY_COMPARE_WITH_TIMEOUT(mit.letzte(QStringLiteral("haus/schaltuhr/1")), QByteArray(ausschalten ? "OFF" : "ON"),
                                  kFrist);
        qInfo("the recorder's state topic followed the window's switch after %lld ms", seit.elapsed());
        w->close();
    }

    void abgelehntesSchreibenInWorten()
    {
        // A recorder that may not write: the time switch reads through it,
        // and a write it refuses shows the recorder's reason in words.
        SimProzess sps;
        SIMPROZESS_STARTEN(sps, ({}));
        QTemporaryDir dir;
        RekorderProzess rekorder(QStringLiteral("[Ports]\nCOM1=%1\n[Speicher]\nOrdner=%2\n[MQTT]\nHost=127.0.0.1\n"
                                                "Port=%3\nSchreiben=false\nPraefix=nur\nDiscovery=\nFernzugriff=true\n")
                                     .arg(sps.geraet, dir.filePath(QStringLiteral("Messungen")))
                                     .arg(m_broker.port()));
        rekorder.starten({QStringLiteral("--interval"), QStringLiteral("5")});
        QTRY_VERIFY2_WITH_TIMEOUT(rekorder.hat(QStringLiteral("Fernzugriff: Anfragen auf")),
                                  qPrintable(rekorder.journal()), kFrist);
        setze(QStringLiteral("MQTT/Praefix"), QStringLiteral("nur"));
        struct Zurueck {
            ~Zurueck() { setze(QStringLiteral("MQTT/Praefix"), QStringLiteral("haus")); }
        } zurueck;
        std::unique_ptr<Programm> p = Main();
        p->haupt->programmEnde = nullptr;
        p->haupt->SchaltuhrSoll_Click();
        frmSchaltuhr* w = schaltuhr();
        QVERIFY(w);
        QTRY_VERIFY2_WITH_TIMEOUT(w->felderPassen(),
                                  qPrintable(w->lblGrund->text() + QStringLiteral(" | ") + p->haupt->lblStatus->text()
                                             + QStringLiteral(" | ") + rekorder.journal()),
                                  kFrist);
        w->Command1->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->Label9->text(), QStringLiteral("Nicht geschrieben"), kFrist);
        QVERIFY2(w->lblGrund->text().startsWith(QStringLiteral("vom korvane-recorder abgelehnt: Schreiben ist nicht erlaubt")),
                 qPrintable(w->lblGrund->text()));
        w->close();
        p.reset();
        rekorder.prozess.terminate();
        QVERIFY(rekorder.prozess.waitForFinished(30000));
    }

    void brokerWegUndWieder()
    {
        std::unique_ptr<Programm> p = Main();
        p->haupt->programmEnde = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(p->haupt->lblStatus->text().startsWith(QStringLiteral("Verbunden über")), kFrist);
        p->haupt->SchaltuhrSoll_Click();
        frmSchaltuhr* w = schaltuhr();
        QVERIFY(w);
        QTRY_VERIFY_WITH_TIMEOUT(w->Label9->isHidden() && w->Command4->text() != QStringLiteral("Spur "), kFrist);

        const qsizetype bereit = m_rekorder->mit(QStringLiteral("Fernzugriff: Anfragen auf")).size();
        m_broker.stoppen();
        QTRY_VERIFY2_WITH_TIMEOUT(
            p->haupt->lblStatus->text().startsWith(QStringLiteral("Keine Verbindung über korvane-recorder auf 127.0.0.1: Broker")),
            qPrintable(p->haupt->lblStatus->text()), kFrist);
        // The values go grey, as for a silent PLC.
        QTRY_VERIFY_WITH_TIMEOUT(p->haupt->veraltet(), kFrist);
        // A read asked now ends at once, with nothing shown.
        const Ergebnis r = frageUndWarte(*p->fern, Anfrage::lesen(32, 0, 52, 1300, QStringLiteral("Test")));
        QCOMPARE(r.alsText(), QByteArray("11300"));

        MOSQUITTO_STARTEN(m_broker);
        QTRY_VERIFY2_WITH_TIMEOUT(p->haupt->lblStatus->text().startsWith(QStringLiteral("Verbunden über")),
                                  qPrintable(p->haupt->lblStatus->text()), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!p->haupt->veraltet(), kFrist);
        // The window works again without a restart: "Holen von SPS",
        // clicked as soon as the values are live again, reads the track
        // through the recorder, even when the recorder's state is back
        // before it takes requests again (it subscribes anew on a
        // connection of its own).
        const int vorher = int(leitungsAnfragen(m_transkript).size());
        w->Command2->click();
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                for (const LeitungsAnfrage& a : leitungsAnfragen(m_transkript).mid(vorher))
                    if (a.db == 32 && !a.schreibt)
                        return true;
                return false;
            }(),
            qPrintable(m_rekorder->journal().right(3000) + QStringLiteral("\n--- desktop log ---\n")
                       + p->dienst->protokoll().text().right(3000)),
            60000);
        // The recorder said in its journal that it took requests again.
        QTRY_VERIFY2_WITH_TIMEOUT(m_rekorder->mit(QStringLiteral("Fernzugriff: Anfragen auf")).size() > bereit,
                                  qPrintable(m_rekorder->journal()), kFrist);
        w->close();
    }

    void portDialogBietetDenRecorder()
    {
        // The dialog opens on the running choice; the other one is taken at
        // the next start; the recorder's choice needs a broker.
        SerialTransport leitung;
        ProtocolLog log;
        LinkDienst link(leitung, log);
        frmComNummer d(link);
        QCOMPARE(d.cboArt->currentIndex(), 1);
        QCOMPARE(d.txtBroker->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(d.txtPraefix->text(), QStringLiteral("haus"));
        QVERIFY(!d.cboPort->isEnabled() && d.txtBroker->isEnabled());
        QVERIFY(d.LabArtHinweis->text().isEmpty());
        d.cboArt->setCurrentIndex(0);
        QVERIFY(d.cboPort->isEnabled() && !d.txtBroker->isEnabled());
        QCOMPARE(d.LabArtHinweis->text(), QStringLiteral("gilt ab dem nächsten Start"));
        d.cboArt->setCurrentIndex(1);
        d.txtBroker->clear();
        d.Command1->click();
        QCOMPARE(Einstellungen::mqtt().host, QStringLiteral("127.0.0.1")); // nothing stored
        QVERIFY(Feldmarke::gesetzt(d.txtBroker));
        d.txtBroker->setText(QStringLiteral(" keller "));
        QVERIFY(!Feldmarke::gesetzt(d.txtBroker)); // the mark goes with the valid text
        d.txtPraefix->setText(QStringLiteral("k2"));
        d.Command1->click();
        QCOMPARE(Einstellungen::verbindungsart(), Einstellungen::Verbindungsart::Mqtt);
        QCOMPARE(Einstellungen::mqtt().host, QStringLiteral("keller"));
        QCOMPARE(Einstellungen::mqtt().praefix, QStringLiteral("k2"));

        // Port, TLS, user and password, checked as the settings file's
        // keys; nothing is stored while a field is marked.
        const int portVorher = Einstellungen::mqtt().port;
        frmComNummer b(link);
        QCOMPARE(b.txtPasswort->echoMode(), QLineEdit::Password);
        QCOMPARE(b.txtPasswort->text(), QString());
        for (const char* falsch : {"0", "65536", "18 83", "abc", ""}) {
            b.txtPort->setText(QString::fromLatin1(falsch));
            b.Command1->click();
            QVERIFY2(Feldmarke::gesetzt(b.txtPort), falsch);
        }
        QCOMPARE(Einstellungen::mqtt().port, portVorher);
        b.txtPort->setText(QStringLiteral("8884"));
        QVERIFY(!Feldmarke::gesetzt(b.txtPort));
        b.txtBenutzer->clear();
        b.txtPasswort->setText(QStringLiteral("geheim"));
        b.Command1->click();
        QVERIFY(Feldmarke::gesetzt(b.txtBenutzer)); // a password only with a user
        b.txtBenutzer->setText(QStringLiteral("heizung"));
        b.chkTls->setChecked(true);
        b.Command1->click();
        const MqttEinstellungen e = Einstellungen::mqtt();
        QCOMPARE(e.port, 8884);
        QVERIFY(e.tls);
        QCOMPARE(e.benutzer, QStringLiteral("heizung"));
        QCOMPARE(e.passwort, QStringLiteral("geheim"));
        // The password is in a file of its own that only this user reads,
        // never in the settings file.
        QFile einstellungen(Einstellungen::dateiName());
        QVERIFY(einstellungen.open(QIODevice::ReadOnly));
        QVERIFY(!einstellungen.readAll().contains("geheim"));
        QCOMPARE(QFileInfo(frmComNummer::passwortDatei()).permissions()
                     & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        // Opened again: the stored password is not shown.
        frmComNummer wieder(link);
        QCOMPARE(wieder.txtPasswort->text(), QString());
        QCOMPARE(wieder.txtPort->text(), QStringLiteral("8884"));
        QVERIFY(wieder.chkTls->isChecked());

        frmComNummer zurueck(link);
        zurueck.cboArt->setCurrentIndex(0);
        zurueck.Command1->click();
        QCOMPARE(Einstellungen::verbindungsart(), Einstellungen::Verbindungsart::Seriell);
    }
};

QTEST_MAIN(TestFernDesktop)
#include "tst_fern_desktop.moc"
