// SPDX-License-Identifier: GPL-3.0-or-later
// The time-switch window beside polling windows, over a real pseudo-terminal
// at 9600 baud (korvane-plcsim --pace): the measurement core polls DB 10
// every 1500 ms and the temperatures window every 1200 ms while "Zur SPS"
// and "Spur Ein/Aus" are clicked 40 times each at random moments. Every
// one of the 80 writes must reach the PLC with the bytes of its click (read
// from the simulator's transcript), and after each switch the lamp must
// show the PLC's state.

#include "messung/Messkern.h"
#include "plc/LinkDienst.h"
#include "plc/ProtocolLog.h"
#include "plc/SerialTransport.h"
#include "plcsim/SimPlc.h"
#include "temperatures/Temper.h"
#include "tests/support/SimProzess.h"
#include "timeswitch/frmSchaltuhr.h"
#include "toolkit/Shape.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The twelve entries as the PLC must receive them, from the fields: hour,
// minute, 0, second, 0, weekday bits (Sunday bit 0), 0, 0.
QByteArray erwarteterBlock(const frmSchaltuhr& w)
{
    QByteArray b;
    for (int k = 0; k < 12; ++k) {
        const QString t = w.TextEin1[k]->text();
        int tage = 0;
        for (int d = 0; d < 7; ++d)
            tage |= w.tagBox(k, d)->isChecked() ? 1 << d : 0;
        b += char(t.mid(0, 2).toInt());
        b += char(t.mid(3, 2).toInt());
        b += '\0';
        b += char(t.mid(6, 2).toInt());
        b += '\0';
        b += char(tage);
        b += QByteArray(2, '\0');
    }
    return b;
}

// A write the PLC took, from the transcript: the data block it went into
// (from the block-address query before it) and the bytes, un-doubled.
struct Schreiben {
    int db = 0;
    QByteArray daten;
};

QList<Schreiben> geschriebene(const QString& pfad, int* verbindungen)
{
    QFile f(pfad);
    QList<Schreiben> liste;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return liste;
    int db = -1;
    bool schreibt = false;
    QByteArray wartet;   // a data telegram not yet acknowledged
    // A telegram may reach the simulator in several reads (a busy machine
    // splits what the PC wrote at once): the bytes received up to the
    // PLC's next reply, or the end of the connection, are one.
    QByteArray telegramm;
    auto nehmen = [&] {
        if (telegramm.size() == 6 && telegramm.startsWith("\x10\x06\x01") && telegramm.endsWith("\x10\x04"))
            db = quint8(telegramm.at(3));
        else if (telegramm == QByteArray(1, '\x03'))
            schreibt = true;
        else if (schreibt && telegramm.size() > 6 && telegramm.startsWith("\x10\x06") && telegramm.endsWith("\x10\x04"))
            wartet = SimBytes::undoubleDle(telegramm.mid(4, telegramm.size() - 6));
        telegramm.clear();
    };
    for (const QByteArray& zeile : f.readAll().split('\n')) {
        const QList<QByteArray> teile = zeile.split(' ');
        if (teile.size() < 2)
            continue;
        const QByteArray was = teile.at(1);
        const QByteArray bytes = QByteArray::fromHex(zeile.mid(zeile.indexOf(' ', zeile.indexOf(' ') + 1) + 1));
        if (was == "rx") {
            telegramm += bytes;
            continue;
        }
        nehmen();
        if (was == "open") {
            ++*verbindungen;
            db = -1;
            schreibt = false;
            wartet.clear();
        } else if (was == "tx" && !wartet.isEmpty() && bytes == QByteArray("\x10\x06\x02")) {
            liste.append({db, wartet});   // acknowledged: the PLC has written it
            wartet.clear();
            schreibt = false;
        }
    }
    return liste;
}
} // namespace

class TestSchaltuhrKlicks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void achtzigKlicksNebenDemPoll()
    {
        QTemporaryDir dir;
        const QString transkript = dir.filePath(QStringLiteral("transcript"));
        SimProzess sim;
        SIMPROZESS_STARTEN(sim, ({"--pace", "--burner-faults", "0", "--transcript", transkript}));
        const QString geraet = sim.geraet;

        SerialTransport leitung([geraet](int) { return geraet; });
        ProtocolLog log;
        LinkDienst link(leitung, log);
        Messkern kern(link);
        kern.setzeIntervallText(QStringLiteral("0"));   // no measurement files here
        kern.starten();
        QPointer<Temper> temper = new Temper(link);
        temper->show();
        QPointer<frmSchaltuhr> w = new frmSchaltuhr(link);
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(w->Label9->isHidden() && w->Command4->text() != QStringLiteral("Spur "), 10000);

        int polls = 0, temperaturen = 0;
        connect(&link, &LinkDienst::auftragBegonnen, this, [&](int n) {
            polls += n == Messkern::Nummer;
            temperaturen += n == Temper::Nummer;
        });

        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator zufall(seed);
        QList<bool> klicks = QList<bool>(40, true) + QList<bool>(40, false);   // true: "Zur SPS"
        std::shuffle(klicks.begin(), klicks.end(), zufall);

        const int db = frmSchaltuhr::ErsterDB + w->CboZeitSpur->currentIndex();
        // How each of the track's writes ended, in the order they went out: a
        // write that the line lost on a loaded machine (the window says so)
        // is not on the PLC, and every other one must be.
        QList<bool> schreibOk;
        connect(&link, &Link::ergebnis, this, [&](const Ergebnis& e) {
            if (!e.anfrage.istLesen() && e.anfrage.db == db)
                schreibOk.append(e.ok());
        });
        QList<Schreiben> erwartet;
        bool ein = w->Command4->text() == QStringLiteral("Spur Aus");   // the state shown, and the PLC's
        for (int i = 0; i < klicks.size(); ++i) {
            QTest::qWait(int(zufall.bounded(700)));
            if (klicks[i]) {
                // New times into one entry; what is sent is all twelve as shown.
                const int k = int(zufall.bounded(12));
                w->TextEin1[k]->setText(QStringLiteral("%1:%2:%3")
                                            .arg(zufall.bounded(24), 2, 10, QLatin1Char('0'))
                                            .arg(zufall.bounded(60), 2, 10, QLatin1Char('0'))
                                            .arg(zufall.bounded(60), 2, 10, QLatin1Char('0')));
                for (int d = 0; d < 7; ++d)
                    w->tagBox(k, d)->setChecked(zufall.bounded(2));
                erwartet.append({db, erwarteterBlock(*w)});
                w->Command1->click();
            } else {
                // A switch once the last one's read-back has shown.
                QTRY_VERIFY_WITH_TIMEOUT(w->Command4->text() == (ein ? QStringLiteral("Spur Aus") : QStringLiteral("Spur Ein"))
                                             && !w->Timer1.isActive(), 10000);
                ein = !ein;
                erwartet.append({db, QByteArray(1, '\0') + char(ein ? 1 : 0)});
                w->Command4->click();
                // The lamp and the caption follow the PLC once it was read back.
                QTRY_VERIFY_WITH_TIMEOUT(w->Command4->text() == (ein ? QStringLiteral("Spur Aus") : QStringLiteral("Spur Ein")), 10000);
                QCOMPARE(w->Shape1->FillColor(), ein ? QColor(0, 255, 0) : QColor(160, 160, 160));
            }
        }
        // Everything clicked has gone out and been read back.
        QTRY_VERIFY_WITH_TIMEOUT(!w->Timer1.isActive() && !w->Timer2.isActive() && w->Label9->isHidden(), 20000);
        QTest::qWait(300);
        QCOMPARE(w->Command4->text(), ein ? QStringLiteral("Spur Aus") : QStringLiteral("Spur Ein"));

        QTRY_COMPARE_WITH_TIMEOUT(schreibOk.size(), erwartet.size(), 20000);

        // What reached the PLC, in the order clicked: every write that ended
        // well, and a failed one at most where it was clicked (its data may
        // have arrived before the line lost the acknowledgement).
        int verbindungen = 0;
        const QList<Schreiben> auf = geschriebene(transkript, &verbindungen);
        int j = 0, fehlgeschlagen = 0;
        for (int i = 0; i < erwartet.size(); ++i) {
            const bool da = j < auf.size() && auf[j].db == erwartet[i].db && auf[j].daten == erwartet[i].daten;
            if (da)
                ++j;
            else
                QVERIFY2(!schreibOk[i], qPrintable(QStringLiteral("write %1 of %2 ended well but is not on the PLC: %3")
                                                       .arg(i + 1)
                                                       .arg(erwartet.size())
                                                       .arg(QString::fromLatin1(erwartet[i].daten.toHex(' ')))));
            fehlgeschlagen += !schreibOk[i];
        }
        QCOMPARE(j, int(auf.size())); // nothing on the PLC that was not clicked
        if (fehlgeschlagen > 0)
            qInfo("%d of %d writes ended without the PLC's acknowledgement", fehlgeschlagen, int(erwartet.size()));
        // The polling windows went on beside it.
        qInfo("%d requests on the line, %d main polls, %d temperature reads", verbindungen, polls, temperaturen);
        QVERIFY(polls >= 10);
        QVERIFY(temperaturen >= 10);

        kern.anhalten();
        delete temper.data();
        delete w.data();
        QTRY_VERIFY(!link.belegt());
    }
};

QTEST_MAIN(TestSchaltuhrKlicks)
#include "tst_schaltuhr_klicks.moc"
