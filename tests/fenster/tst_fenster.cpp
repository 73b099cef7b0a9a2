// SPDX-License-Identifier: GPL-3.0-or-later
// The windows and the link, once for every kind of asker: a request waits
// its turn while another holds the link and then gets its own answer; an
// asker closed while its request waits loses its read but not its write;
// with every kind asking at once each answer reaches the one that asked.
// Then each window opened from the main window (button and menu entry):
// one window, brought to the front when open, and the measurement poll
// going on beside it. In process, against the simulated PLC on the fake
// line.

#include "about/frmAbout.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "clock/Form2.h"
#include "main/frmHaupt.h"
#include "messung/Messkern.h"
#include "plc/Form1.h"
#include "plc/frmComNummer.h"
#include "runtimes/frmLaufzeit.h"
#include "temperatures/Temper.h"
#include "tests/support/SimLeitung.h"
#include "timeswitch/frmSchaltuhr.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDeadlineTimer>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <utility>
#include <functional>

namespace {
QByteArray hx(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The request of another asker that holds the link while a window asks:
// DB 5, 90 words, a number no window uses.
constexpr qint16 kFremdNummer = 777;

// The debug window on the simulated PLC; its link is the one every asker
// uses. Counts the requests that filled the slot.
struct Anlage {
    SimLeitung leitung;
    LinkDienst dienst{leitung.transport(), LinkDienst::Faden::Hier};
    Form1 form1{dienst};
    LinkDienst& link = form1.link();
    QList<int> nummern;
    Anlagenzustand letzterZustand;   // the measurement core's last plant state
    int zustaende = 0;

    Anlage()
    {
        link.setzeZeitlimitMs(300);
        QObject::connect(&link, &LinkDienst::auftragBegonnen, [this](int n) { nummern << n; });
    }
    int anzahl(int nummer) const { return int(nummern.count(nummer)); }

    // Runs `waehrend` from the event loop while a request of another asker
    // holds the link (the PLC takes 50 ms over its first reply) and returns
    // that request's result once it has ended.
    QByteArray fremdeAnfrage(const std::function<void()>& waehrend)
    {
        leitung.halteAntwort([erst = true](const QByteArray&) mutable { return std::exchange(erst, false); },
                             waehrend);
        const QByteArray ergebnis = PlcLinkTestzugang::FetchFromDB(link.motor(), 5, 0, 90, kFremdNummer);
        leitung.halteAntwort({});
        return ergebnis;
    }
    QByteArray fremdesErgebnis() const { return "0" + leitung.plc.bytes(5, 0, 90) + "0777"; }

    // Until the link has been idle for a moment (opening reads done).
    // The link free at three looks 30 ms apart. The windows that poll keep
    // asking, so on a loaded machine a look may find one of their requests:
    // then the looks start again, within a generous deadline.
    bool ruhig()
    {
        QDeadlineTimer frist(60000);
        int frei = 0;
        while (frei < 3) {
            if (!QTest::qWaitFor([this] { return !link.belegt(); }, int(qMax<qint64>(1, frist.remainingTime()))))
                return false;
            QTest::qWait(30);
            frei = link.belegt() ? 0 : frei + 1;
            if (frist.hasExpired())
                return false;
        }
        return true;
    }
};

// One kind of asker: how it is made, what it asks, what the PLC holds for
// it, and how its answer shows.
struct Art {
    const char* name;
    qint16 nummer;       // its request's number
    bool schreibt;       // a write (goes out even when its window has closed)
    bool schliessbar;    // its window can close (the debug window only hides)
    std::function<QObject*(Anlage&)> bauen;
    std::function<void(Anlage&)> vorbereiten;
    std::function<void(Anlage&, QObject*)> fragen;
    std::function<bool(Anlage&, QObject*)> gezeigt;
};

template <class W>
W* als(QObject* o) { return qobject_cast<W*>(o); }

template <class W>
QObject* fenster(Anlage& a)
{
    auto* w = new W(a.link);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return w;
}

// The clock window's setting fields filled, the poll left to the test.
void stellfelder(Form2* f)
{
    f->TextDatum->setText(QStringLiteral("24.12.2024"));
    f->TextUhr->setText(QStringLiteral("18:30:00"));
    f->CmbWochentag->setCurrentIndex(3);
}

const QByteArray kUhr = hx("00000003241224183000000C");
const QByteArray kStellZeit = hx("45450203241224183000");
const QByteArray kSpur = hx("061E0000003E0000");   // on-time 1: 06:30 Mo–Fr

const QList<Art>& arten()
{
    static const QList<Art> liste = {
        {"main poll", Messkern::Nummer, false, true,
         [](Anlage& a) -> QObject* {
             auto* k = new Messkern(a.link);
             QObject::connect(k, &Messkern::zustand, [&a](const Anlagenzustand& z) {
                 a.letzterZustand = z;
                 ++a.zustaende;
             });
             return k;
         },
         [](Anlage& a) { a.leitung.plc.setWord(10, 11, 681); a.leitung.plc.setWord(10, 23, 0x0005); },
         [](Anlage&, QObject* o) { als<Messkern>(o)->abfragen(); },
         [](Anlage& a, QObject*) {
             return a.zustaende > 0 && a.letzterZustand.rohwort[0] == 681 && a.letzterZustand.loByte == 0x05;
         }},
        {"Temperaturen", Temper::Nummer, false, true, fenster<Temper>,
         [](Anlage& a) { a.leitung.plc.setWord(10, 9, 0x0500); a.leitung.plc.setWord(10, 11, 681); },
         [](Anlage&, QObject* o) { als<Temper>(o)->Timer1_Timer(); },
         [](Anlage&, QObject* o) {
             return als<Temper>(o)->LabWertNo->text() == QStringLiteral(" 5")
                 && als<Temper>(o)->LblDigTemp1[0]->text() == QStringLiteral(" 681");
         }},
        {"Uhrzeit, clock read", Form2::NummerLesen, false, true, fenster<Form2>,
         [](Anlage& a) { a.leitung.plc.setBytes(9, 39, kUhr); },
         [](Anlage&, QObject* o) {
             als<Form2>(o)->UhrLesen = true;
             als<Form2>(o)->Timer1_Timer();
         },
         [](Anlage&, QObject* o) { return als<Form2>(o)->LabSPS_Wochentag->text() == QStringLiteral("Dienstag"); }},
        {"Uhrzeit, SPS Uhr stellen", Form2::NummerStellen, true, true, fenster<Form2>, [](Anlage&) {},
         [](Anlage&, QObject* o) {
             stellfelder(als<Form2>(o));
             als<Form2>(o)->Command1->click();
         },
         [](Anlage& a, QObject* o) {
             return a.leitung.plc.bytes(9, 33, 5) == kStellZeit
                 && (!o || als<Form2>(o)->LabFehler->text() == QStringLiteral(" 1110"));
         }},
        {"Laufzeiten, heute holen", frmLaufzeit::TagNummer(1), false, true, fenster<frmLaufzeit>,
         [](Anlage& a) { a.leitung.plc.setBytes(20, 0, hx("241224")); },
         [](Anlage&, QObject* o) { als<frmLaufzeit>(o)->Command1->click(); },
         [](Anlage&, QObject* o) { return als<frmLaufzeit>(o)->Zelle(1, 1) == QStringLiteral("24.12.24"); }},
        {"Schaltuhr, Holen von SPS", frmSchaltuhr::NrLesen, false, true, fenster<frmSchaltuhr>,
         [](Anlage& a) { a.leitung.plc.setBytes(32, 4, kSpur); },
         [](Anlage&, QObject* o) { als<frmSchaltuhr>(o)->Command2->click(); },
         [](Anlage&, QObject* o) {
             return als<frmSchaltuhr>(o)->TextEin1[0]->text() == QStringLiteral("06:30:00")
                 && als<frmSchaltuhr>(o)->Label9->isHidden();
         }},
        {"Schaltuhr, Zur SPS", frmSchaltuhr::NrZeitenSchreiben, true, true, fenster<frmSchaltuhr>,
         [](Anlage&) {},
         [](Anlage&, QObject* o) {
             auto* w = als<frmSchaltuhr>(o);
             w->TextEin1[0]->setText(QStringLiteral("06:30:00"));
             for (int t = 1; t <= 5; ++t)
                 w->tagBox(0, t)->setChecked(true);
             w->Command1->click();
         },
         [](Anlage& a, QObject*) { return a.leitung.plc.bytes(32, 4, 4) == kSpur; }},
        {"Schaltuhr, Spur Ein/Aus", frmSchaltuhr::NrZustandSchreiben, true, true, fenster<frmSchaltuhr>,
         [](Anlage&) {},
         [](Anlage&, QObject* o) { als<frmSchaltuhr>(o)->Command4->click(); },
         [](Anlage& a, QObject* o) {
             // Written, and (with the window still there) read back.
             return a.leitung.plc.bytes(32, 3, 1) == hx("0001")
                 && (!o || als<frmSchaltuhr>(o)->Command4->text() == QStringLiteral("Spur Aus"));
         }},
        {"debug window, Holen", 101, false, false, [](Anlage& a) -> QObject* { return &a.form1; },
         [](Anlage& a) { a.leitung.plc.setWord(5, 89, 0xBEEF); },
         [](Anlage& a, QObject*) { a.form1.bu_Holse->click(); },
         [](Anlage& a, QObject*) {
             const QString t = a.form1.protokoll().text();
             return t.contains(QStringLiteral("Gelesen in Hex:30 ; "))
                 && t.endsWith(QStringLiteral("BE ; EF ; 30 ; 31 ; 30 ; 31 ; "));
         }},
        {"debug window, Schreiben", 201, true, false, [](Anlage& a) -> QObject* { return &a.form1; },
         [](Anlage& a) { a.leitung.plc.setBytes(5, 10, QByteArray(40, 'x')); },
         [](Anlage& a, QObject*) { a.form1.Command2->click(); },
         [](Anlage& a, QObject*) { return a.leitung.plc.bytes(5, 10, 20) == QByteArray(39, ' ') + 'x'; }},
    };
    return liste;
}

void artenZeilen()
{
    QTest::addColumn<int>("art");
    for (int i = 0; i < arten().size(); ++i)
        QTest::newRow(arten().at(i).name) << i;
}

// Closes a window, or removes the measurement core (the program ends).
void schliessen(QObject* o)
{
    if (auto* w = qobject_cast<QWidget*>(o))
        w->close();
    else
        o->deleteLater();
}

void loeschen(QObject* o, Anlage& a)
{
    if (o && o != &a.form1)
        delete o;
}
} // namespace

class TestFenster : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        eigeneEinstellungen(m_config);
        setze(QStringLiteral("Speicher/Ordner"), m_config.path());
    }

    // ---- the contract, over the kinds of asker --------------------------------------

    void wartetAufSeinenZug_data() { artenZeilen(); }
    void wartetAufSeinenZug()
    {
        // Asked while another request holds the link: the other request
        // keeps its own outcome, this one runs after it and its answer
        // shows.
        QFETCH(int, art);
        const Art& k = arten().at(art);
        Anlage a;
        QPointer<QObject> o = k.bauen(a);
        QVERIFY(a.ruhig());   // opening reads done
        k.vorbereiten(a);
        a.nummern.clear();
        const QByteArray fremd = a.fremdeAnfrage([&] { k.fragen(a, o); });
        QCOMPARE(fremd, a.fremdesErgebnis());
        QCOMPARE(a.nummern, QList<int>{kFremdNummer});   // nothing of the asker's ran meanwhile
        QTRY_VERIFY(k.gezeigt(a, o));
        QVERIFY(a.nummern.mid(1).contains(k.nummer));
        loeschen(o, a);
    }

    void schliesstWaehrendEsWartet_data()
    {
        QTest::addColumn<int>("art");
        for (int i = 0; i < arten().size(); ++i)
            if (arten().at(i).schliessbar)
                QTest::newRow(arten().at(i).name) << i;
    }
    void schliesstWaehrendEsWartet()
    {
        // Asked, then closed before its turn: a read is dropped (it never
        // goes out), a write still goes out; nothing touches the window
        // once it is gone.
        QFETCH(int, art);
        const Art& k = arten().at(art);
        Anlage a;
        QPointer<QObject> o = k.bauen(a);
        QVERIFY(a.ruhig());
        k.vorbereiten(a);
        a.nummern.clear();
        a.fremdeAnfrage([&] {
            k.fragen(a, o);
            schliessen(o);
        });
        QTRY_VERIFY(o.isNull());
        QVERIFY(a.ruhig());
        if (k.schreibt) {
            QCOMPARE(a.anzahl(k.nummer), 1);
            QVERIFY(k.gezeigt(a, nullptr));
        } else {
            QCOMPARE(a.anzahl(k.nummer), 0);
        }
        QCOMPARE(a.nummern.first(), int(kFremdNummer));
        QCOMPARE(a.link.zustand(), 0);
    }

    void alleZugleich()
    {
        // Every kind asks while another request holds the link: each runs
        // once, in turn, and each answer reaches the one that asked. (The
        // main poll and the temperatures window read the same words in
        // answers of different lengths.)
        Anlage a;
        QPointer<QObject> temper, form2, laufzeit, schaltuhr;
        QPointer<QObject> kern = arten().at(0).bauen(a);
        temper = fenster<Temper>(a);
        form2 = fenster<Form2>(a);
        laufzeit = fenster<frmLaufzeit>(a);
        schaltuhr = fenster<frmSchaltuhr>(a);
        auto fragender = [&](const Art& k) -> QObject* {
            const QString n = QString::fromLatin1(k.name);
            if (n.startsWith(QLatin1String("main")))
                return kern;
            if (n.startsWith(QLatin1String("Temperaturen")))
                return temper;
            if (n.startsWith(QLatin1String("Uhrzeit")))
                return form2;
            if (n.startsWith(QLatin1String("Laufzeiten")))
                return laufzeit;
            if (n.startsWith(QLatin1String("Schaltuhr")))
                return schaltuhr;
            return &a.form1;
        };
        QVERIFY(a.ruhig());
        for (const Art& k : arten())
            k.vorbereiten(a);
        a.nummern.clear();
        const QByteArray fremd = a.fremdeAnfrage([&] {
            for (const Art& k : arten())
                k.fragen(a, fragender(k));
        });
        QCOMPARE(fremd, a.fremdesErgebnis());
        for (const Art& k : arten())
            QTRY_VERIFY2(k.gezeigt(a, fragender(k)), k.name);
        QVERIFY(a.ruhig());
        for (const Art& k : arten())
            QVERIFY2(a.anzahl(k.nummer) >= 1, k.name);
        QCOMPARE(a.anzahl(Messkern::Nummer), 1);
        QCOMPARE(a.anzahl(frmSchaltuhr::NrZeitenSchreiben), 1);
        QCOMPARE(a.anzahl(frmSchaltuhr::NrZustandSchreiben), 1);
        for (QObject* o : {kern.data(), temper.data(), form2.data(), laufzeit.data(), schaltuhr.data()})
            delete o;
    }

    // ---- opened from the main window -------------------------------------------------

    void ausDemHauptfenster_data()
    {
        QTest::addColumn<QString>("fenster");
        QTest::addColumn<bool>("knopf");
        QTest::addColumn<int>("nummer");   // its request, 0: it asks the PLC nothing
        for (bool knopf : {true, false}) {
            const char* wie = knopf ? "button" : "menu";
            QTest::addRow("Temperaturen, %s", wie) << "Temper" << knopf << int(Temper::Nummer);
            QTest::addRow("Laufzeiten, %s", wie) << "frmLaufzeit" << knopf << int(frmLaufzeit::TagNummer(1));
            QTest::addRow("Schaltuhr, %s", wie) << "frmSchaltuhr" << knopf << int(frmSchaltuhr::NrLesen);
            QTest::addRow("Uhrzeit, %s", wie) << "Form2" << knopf << int(Form2::NummerLesen);
        }
        QTest::newRow("ComNummer") << "frmComNummer" << false << 0;
        QTest::newRow("Info") << "frmAbout" << false << 0;
    }
    void ausDemHauptfenster()
    {
        // One window, a second click brings the same one to the front; the
        // measurement poll goes on by its own timer while the window is
        // open, beside the window's own requests.
        QFETCH(QString, fenster);
        QFETCH(bool, knopf);
        QFETCH(int, nummer);
        Anlage a;
        a.leitung.plc.setBytes(32, 4, kSpur);
        Messkern kern(a.link);
        frmHaupt haupt(a.form1, kern);
        haupt.programmEnde = [] {};
        haupt.txtSpSek->setText(QStringLiteral("0"));
        haupt.show();
        kern.starten();
        kern.abfragen();
        QTRY_VERIFY_WITH_TIMEOUT(a.anzahl(Messkern::Nummer) >= 1, 5000);

        const QMap<QString, std::pair<QPushButton*, QAction*>> wege = {
            {"Temper", {haupt.Cmd_Temp, haupt.Temperat}},
            {"frmLaufzeit", {haupt.Cmd_Laufzeit, haupt.Laufzeiten}},
            {"frmSchaltuhr", {haupt.Cmd_Schaltuhr, haupt.SchaltuhrSoll}},
            {"Form2", {haupt.Cmd_Uhr, haupt.Uhrzeit}},
            {"frmComNummer", {nullptr, haupt.ComNummer}},
            {"frmAbout", {nullptr, haupt.Info}},
        };
        auto oeffne = [&] {
            const auto [b, m] = wege.value(fenster);
            if (knopf)
                b->click();
            else
                m->trigger();
        };
        auto offen = [&] {
            QList<QWidget*> l;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits(qPrintable(fenster)) && w->isVisible())
                    l << w;
            return l;
        };

        oeffne();
        QCOMPARE(offen().size(), 1);
        QPointer<QWidget> w = offen().first();
        QVERIFY(kern.laeuft());
        const int polls = a.anzahl(Messkern::Nummer);
        QTRY_VERIFY_WITH_TIMEOUT(a.anzahl(Messkern::Nummer) > polls, 5000);
        if (nummer)
            QTRY_VERIFY_WITH_TIMEOUT(a.anzahl(nummer) >= 1, 5000);
        if (fenster == QLatin1String("frmSchaltuhr"))
            QTRY_COMPARE(qobject_cast<frmSchaltuhr*>(w)->TextEin1[0]->text(), QStringLiteral("06:30:00"));

        const int eigene = nummer ? a.anzahl(nummer) : 0;
        oeffne();   // open already: the same window, to the front
        QCOMPARE(offen().size(), 1);
        QCOMPARE(offen().first(), w.data());
        if (fenster == QLatin1String("frmLaufzeit"))
            QCOMPARE(a.anzahl(nummer), eigene);   // no second load

        w->close();
        QTRY_VERIFY(w.isNull());
        QVERIFY(kern.laeuft());
        kern.anhalten();
        QVERIFY(a.ruhig());
    }
};

QTEST_MAIN(TestFenster)
#include "tst_fenster.moc"
