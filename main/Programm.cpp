// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/Programm.h"

#include "ende/Signalfang.h"
#include "ende/Verlassen.h"
#include "fern/FernLink.h"
#include "fern/Fernzustand.h"
#include "history/frmVerlauf.h"
#include "main/frmHaupt.h"
#include "messung/Messkern.h"
#include "mqtt/MqttAnbindung.h"
#include "plc/Form1.h"
#include "plc/LinkDienst.h"
#include "plc/Transport.h"
#include "settings/Settings.h"
#include "toolkit/Schriftwahl.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <cstdio>

namespace {
// The link whose protocol log takes the settings' and the history cache's
// complaints: the running program's. The complaint output is set once in a process and outlives
// every Form1; what is said while there is none goes to stderr.
QPointer<LinkDienst>& protokollLink()
{
    static QPointer<LinkDienst> link;
    return link;
}

void beschwerdeMelden(const QString& text)
{
    if (LinkDienst* link = protokollLink())
        link->Schreib_MyString(text);
    else
        std::fprintf(stderr, "Korvane: %s\n", qPrintable(text));
}
} // namespace

Programm::Programm() = default;

Programm::~Programm()
{
    if (kern && !(ende && ende->laeuft()))
        kern->analog().sichereWartende();
    ende.reset();
    signale.reset();
    mqtt.reset();
    fernzustand.reset();
    haupt.reset();
    kern.reset();
    // The windows' clients on the recorder's link go with it.
    fern.reset();
    form1.reset();
    dienst.reset();
}

void Programm::beenden(Beendigung::Anlass anlass)
{
    ende->beenden(anlass);
}

std::unique_ptr<Programm> Main(std::unique_ptr<Transport> transport)
{
    auto p = std::make_unique<Programm>();
    // A test's line stays on the test's thread, where its stand-in PLC
    // answers; the serial device's goes to the link's own thread.
    p->dienst = transport ? std::make_unique<LinkDienst>(std::move(transport), LinkDienst::Faden::Hier)
                          : std::make_unique<LinkDienst>();
    p->form1 = std::make_unique<Form1>(*p->dienst);
    protokollLink() = p->dienst.get();
    // Once in a process; what was said before goes into this log now.
    Einstellungen::setzeMeldung(beschwerdeMelden);
    // The history's cache says there when it had to be set aside or rebuilt.
    frmVerlauf::setProtokoll(beschwerdeMelden);
    p->form1->Form_Load();

    const MqttEinstellungen mqtt = Einstellungen::mqtt();
    if (Einstellungen::verbindungsart() == Einstellungen::Verbindungsart::Mqtt) {
        if (mqtt.aktiv()) {
            // Every window asks the recorder's line; this program opens no port.
            p->fern = std::make_unique<FernLink>(p->dienst->protokoll(), mqtt, FernLink::eigenerName(mqtt.clientId));
            p->form1->setzeAnfrageLink(*p->fern);
        } else {
            p->form1->Schreib_MyString(
                QStringLiteral("Verbindung/Art = mqtt, aber MQTT/Host ist leer: es gilt die serielle Schnittstelle"));
        }
    }
    p->kern = std::make_unique<Messkern>(p->form1->anfrageLink());
    p->haupt = std::make_unique<frmHaupt>(*p->form1, *p->kern);

    Programm* prog = p.get();
    if (p->fern) {
        // The main window shows what the recorder publishes; the recorder
        // polls and writes the measurement files.
        p->fernzustand = std::make_unique<Fernzustand>(*p->fern);
        QObject::connect(p->fernzustand.get(), &Fernzustand::zustand, p->haupt.get(), &frmHaupt::zeige);
        QObject::connect(p->fernzustand.get(), &Fernzustand::abgefragt, p->haupt.get(), [prog](int fehlerNr) {
            prog->haupt->verbindung().setzeFern(prog->fernzustand->herkunft(), prog->fernzustand->grund());
            prog->haupt->nachAbfrage(fehlerNr);
        });
        for (const QString& h : mqtt.hinweise)
            p->form1->Schreib_MyString(h);
    } else if (mqtt.aktiv()) {
        p->mqtt = std::make_unique<MqttAnbindung>(*p->kern, mqtt);
        QObject::connect(p->mqtt.get(), &MqttAnbindung::meldung, p->form1.get(),
                         [prog](MqttBruecke::Stufe, const QString& text) { prog->form1->Schreib_MyString(text); });
    }
    Beendigung::Schritte schritte;
    schritte.anhalten = [prog] {
        prog->kern->anhalten();
        if (prog->mqtt)
            prog->mqtt->anhalten();
    };
    schritte.trennen = [prog] {
        if (prog->fern)
            prog->fern->beenden();
        schliesseFenster(*prog->form1);
    };
    schritte.melden = [](const Analog::Sicherung& s, Beendigung::Anlass anlass) {
        const QString text = Beendigung::meldungstext(s);
        if (text.isEmpty())
            return;
        if (anlass == Beendigung::Anlass::Signal)
            std::fprintf(stderr, "Korvane: %s\n", qPrintable(text));
        else {
            // The text carries paths and the system's words: plain text.
            QMessageBox box(s.offen > 0 ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Korvane"),
                            text, QMessageBox::Ok);
            box.setTextFormat(Qt::PlainText);
            box.exec();
        }
    };
    schritte.abmelden = [prog](std::function<void()> weiter) {
        if (prog->mqtt)
            prog->mqtt->beenden(std::move(weiter));
        else
            weiter();
    };
    schritte.fertig = [prog] {
        if (prog->verlassen)
            prog->verlassen();
        else
            ereignisschleifeVerlassen(0);
    };
    p->ende = std::make_unique<Beendigung>(*p->dienst, p->kern->analog(), std::move(schritte));
    p->haupt->programmEnde = [prog] { prog->beenden(Beendigung::Anlass::Fenster); };
    p->signale = std::make_unique<Signalfang>();
    if (p->signale->fangen())
        QObject::connect(p->signale.get(), &Signalfang::empfangen, p->ende.get(),
                         [prog](int) { prog->beenden(Beendigung::Anlass::Signal); });

    if (p->fern) {
        p->haupt->verbindung().setzeFern(p->fernzustand->herkunft(), QString());
        p->haupt->show();
        QString fehler;
        if (!p->fern->starten(&fehler))
            p->form1->Schreib_MyString(QStringLiteral("MQTT: ") + fehler);
        p->fernzustand->starten();
        return p;
    }
    // The lines an earlier run left go first, before the first poll.
    p->kern->analog().wiederherstellen();
    p->haupt->show();
    p->kern->starten();
    if (p->mqtt)
        p->mqtt->starten();
    return p;
}

void schliesseFenster(Form1& form1)
{
    form1.beenden();
    // The other windows go without their own close handling.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            w->hide();
    }
}

void ProgrammEnde(Form1& form1, const std::function<void()>& beenden)
{
    schliesseFenster(form1);
    if (beenden)
        beenden();
    else
        ereignisschleifeVerlassen(0);
}

QFont fensterSchrift()
{
    // Measured once: the fonts do not change while the program runs.
    static const QFont schrift = Schriftwahl::waehle();
    return schrift;
}

QTranslator* ladeQtUebersetzung(QCoreApplication& app)
{
    // German whatever the system's language: the windows' own texts are.
    auto* uebersetzung = new QTranslator(&app);
    if (!uebersetzung->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qt"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete uebersetzung;
        return nullptr;
    }
    QCoreApplication::installTranslator(uebersetzung);
    return uebersetzung;
}
