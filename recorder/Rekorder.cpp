// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/Rekorder.h"

#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <csignal>

namespace {
// The state after a poll in a few words, for the service manager.
QString zustandsText(int fehlerNr, const QString& port)
{
    switch (fehlerNr) {
    case PlcLink::KeinFehler: return QStringLiteral("SPS antwortet auf %1").arg(port);
    case PlcLink::PortNichtOffen: return QStringLiteral("%1 lässt sich nicht öffnen").arg(port);
    case PlcLink::ZeitUeberschritten: return QStringLiteral("SPS antwortet nicht auf %1").arg(port);
    default: return QStringLiteral("Abfrage der SPS auf %1 misslungen, Fehler %2").arg(port).arg(fehlerNr);
    }
}

QString signalName(int signalNummer)
{
    switch (signalNummer) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("Signal %1").arg(signalNummer);
    }
}
} // namespace

Rekorder::Rekorder(const Optionen& optionen, Journal& journal, std::unique_ptr<Transport> transport,
                   QObject* parent)
    : QObject(parent)
    , m_optionen(optionen)
    , m_journal(journal)
    // The serial device on the link's own thread; a test's line on this one.
    , m_linkDienst(transport ? std::make_unique<LinkDienst>(std::move(transport), LinkDienst::Faden::Hier)
                         : std::make_unique<LinkDienst>())
    , m_link(*m_linkDienst)
    , m_kern(m_link)
{
    m_link.setzeComNummer(static_cast<qint16>(m_optionen.port));
    m_kern.setzeIntervallText(QString::number(m_optionen.intervall));
    m_kern.meldung = [this](const QString& eintrag) { m_journal.warnung(eintrag); };
    connect(&m_kern, &Messkern::abgefragt, this, &Rekorder::abgefragt);
    connect(&m_link, &LinkDienst::portFehlerGeaendert, this, &Rekorder::portFehler);
    if (m_optionen.verbose != Optionen::KeinProtokoll) {
        m_link.setzeProtokollStufe(static_cast<qint16>(m_optionen.verbose));
        m_protokoll = std::make_unique<ProtokollNachJournal>(m_link.protokoll(), m_journal);
    }
    mqttVerbinden(Einstellungen::mqtt());
    m_ende = std::make_unique<Beendigung>(m_link, m_kern.analog(), schritte());
    connect(&m_signale, &Signalfang::empfangen, this, [this](int signalNummer) {
        if (signalNummer == SIGHUP) {
            // A daemon's HUP: read the settings again, go on measuring.
            if (!m_ende->laeuft())
                neuLesen();
            return;
        }
        if (!m_ende->laeuft())
            m_journal.info(QStringLiteral("%1: Ende").arg(signalName(signalNummer)));
        beenden(Beendigung::Anlass::Signal);
    });
}

void Rekorder::mqttVerbinden(const MqttEinstellungen& einstellungen)
{
    m_mqttEinstellungen = einstellungen;
    if (!einstellungen.aktiv())
        return;
    m_fremdanteil.setzeProzent(einstellungen.fernAnteil);
    // The link's own turns hold remote askers to the same share.
    m_link.setzeFernAnteil(einstellungen.fernAnteil / 100.0);
    m_mqtt = std::make_unique<MqttAnbindung>(m_kern, einstellungen);
    m_mqtt->setzeAnteil(m_fremdanteil);
    connect(m_mqtt.get(), &MqttAnbindung::meldung, this, [this](MqttBruecke::Stufe stufe, const QString& text) {
        // Each retry says itself at the debug level only: shown with --verbose.
        if (stufe == MqttBruecke::Stufe::Debug && m_optionen.verbose == Optionen::KeinProtokoll)
            return;
        m_journal.schreibe(Journal::Stufe(int(stufe)), text);
    });
    if (einstellungen.fernzugriff) {
        m_fern = std::make_unique<Fernzugriff>(m_link, einstellungen, &m_fremdanteil);
        connect(m_fern.get(), &Fernzugriff::meldung, this, [this](MqttBruecke::Stufe stufe, const QString& text) {
            m_journal.schreibe(Journal::Stufe(int(stufe)), text);
        });
    }
}

void Rekorder::neuLesen()
{
    // All or nothing: the whole file is read and checked first, and one
    // fault keeps every running setting.
    const Einstellungen::Stand stand = Einstellungen::pruefen();
    if (!stand.gut()) {
        for (const QString& problem : stand.probleme)
            m_journal.warnung(QStringLiteral("SIGHUP: ") + problem);
        m_journal.warnung(QStringLiteral("SIGHUP: Einstellungen nicht übernommen, es bleibt alles, wie es war"));
        return;
    }
    Einstellungen::festhalten(stand);
    m_journal.info(QStringLiteral("SIGHUP: Einstellungen neu aus %1").arg(stand.datei));

    if (!m_optionen.intervallAusOption) {
        m_optionen.intervall = Optionen::intervallAus(stand);
        m_kern.setzeIntervallText(QString::number(m_optionen.intervall));
    }

    const MqttEinstellungen mqtt = Einstellungen::mqtt();
    if (!mqtt.gleich(m_mqttEinstellungen)) {
        m_mqttEinstellungen = mqtt;
        if (m_mqtt) {
            // The old connection says "offline" and goes; its plant is no
            // longer published there (or no longer under those topics).
            // Until it is gone it is the recorder's child, so an end
            // that comes first takes it along. The new one waits for it:
            // with the same client id the broker would hand the old
            // session over, and the old last will "offline" would follow
            // the new "online".
            MqttAnbindung* alt = m_mqtt.release();
            alt->setParent(this);
            m_mqttGehend = alt;
            alt->beenden([this, alt] {
                alt->deleteLater();
                m_mqttGehend = nullptr;
                mqttNachDerAlten();
            });
        }
        if (m_fern) {
            // Its askers go as closed windows do; they ask again on the new
            // connection, when there is one.
            m_fern->anhalten();
            m_fern.reset();
        }
        mqttNachDerAlten();
    }

    // The estimates' settings go to a connection that stays at once.
    if (m_mqtt)
        m_mqtt->setzeAnlage(Einstellungen::anlage());

    m_journal.info(QStringLiteral("Es gilt: %1, Ordner %2, Intervall %3 s")
                       .arg(portText(), QDir::toNativeSeparators(m_kern.analog().ordner()))
                       .arg(m_optionen.intervall));
}

void Rekorder::mqttNachDerAlten()
{
    // A second SIGHUP while the old connection ends changes only the
    // settings; the connection made then follows the newest.
    if (m_mqttGehend || m_mqtt || m_fern || m_ende->laeuft())
        return;
    mqttVerbinden(m_mqttEinstellungen);
    if (m_mqtt)
        m_mqtt->starten();
    else
        m_journal.info(QStringLiteral("MQTT: aus (MQTT/Host nicht gesetzt)"));
    if (m_fern)
        m_fern->starten();
}

QString Rekorder::portText() const
{
    return QStringLiteral("COM%1 (%2)").arg(m_optionen.port).arg(Einstellungen::portDevice(m_optionen.port));
}

Rekorder::~Rekorder()
{
    // Lines still waiting when the recorder goes without its end.
    if (!m_ende->laeuft())
        m_kern.analog().sichereWartende();
}

Beendigung::Schritte Rekorder::schritte()
{
    Beendigung::Schritte s;
    s.anhalten = [this] {
        m_wache.stop();
        m_dienst.endet();
        m_kern.anhalten();
        if (m_mqtt)
            m_mqtt->anhalten();
        if (m_fern)
            m_fern->anhalten();
    };
    s.trennen = [this] {
        m_link.beenden();
    };
    s.melden = [this](const Analog::Sicherung& sicherung, Beendigung::Anlass) {
        const QString text = Beendigung::meldungstext(sicherung);
        if (sicherung.offen > 0) {
            m_journal.fehler(text);
            m_rueckgabewert = 1;
        } else if (!text.isEmpty()) {
            m_journal.warnung(text);
        }
    };
    s.abmelden = [this](std::function<void()> weiter) {
        if (m_mqtt)
            m_mqtt->beenden(std::move(weiter));
        else
            weiter();
    };
    s.fertig = [this] {
        m_journal.info(QStringLiteral("Beendet"));
        Q_EMIT beendet(m_rueckgabewert);
    };
    return s;
}

void Rekorder::starten()
{
    const auto wachhund = std::chrono::duration_cast<std::chrono::milliseconds>(m_dienst.wachhund());
    if (wachhund.count() > 0) {
        m_seitAbfrage.start();
        connect(&m_wache, &QTimer::timeout, this, &Rekorder::wacheHalten);
        m_wache.start(std::max<int>(1, int(wachhund.count() / 4)));
    }
    m_journal.info(QStringLiteral("korvane-recorder %1: %2, Ordner %3, Intervall %4 s")
                       .arg(QCoreApplication::applicationVersion(), portText(),
                            QDir::toNativeSeparators(m_kern.analog().ordner()))
                       .arg(m_optionen.intervall));
    if (!m_signale.fangen())
        m_journal.warnung(QStringLiteral("SIGTERM, SIGINT und SIGHUP lassen sich nicht abfangen"));
    // The lines an earlier run left go first, before the first poll.
    m_kern.analog().wiederherstellen();
    m_kern.starten();
    if (m_mqtt)
        m_mqtt->starten();
    if (m_fern)
        m_fern->starten();
}

void Rekorder::lebenszeichen(int fehlerNr, const QString& zustand)
{
    m_seitAbfrage.start();
    if (m_haengt) {
        m_haengt = false;
        m_journal.info(QStringLiteral("Die Abfrage der SPS läuft wieder"));
    }
    if (!m_bereit && fehlerNr != PlcLink::PortNichtOffen) {
        m_bereit = true;
        m_dienst.bereit(zustand);
    } else if (!zustand.isEmpty()) {
        m_dienst.status(zustand);
    }
    // Often enough that a late datagram or two does not matter.
    const auto wachhund = std::chrono::duration_cast<std::chrono::milliseconds>(m_dienst.wachhund());
    if (wachhund.count() > 0 && (!m_seitLebenszeichen.isValid() || m_seitLebenszeichen.elapsed() >= wachhund.count() / 4)) {
        m_seitLebenszeichen.start();
        m_dienst.lebt();
    }
}

void Rekorder::wacheHalten()
{
    // Half the watchdog's time without a poll's end: it will not see one
    // in time either. Said once, so the journal tells why systemd restarts.
    const auto wachhund = std::chrono::duration_cast<std::chrono::milliseconds>(m_dienst.wachhund());
    if (m_haengt || m_ende->laeuft() || !m_seitAbfrage.isValid() || m_seitAbfrage.elapsed() < wachhund.count() / 2)
        return;
    m_haengt = true;
    const QString text = QStringLiteral("Die Abfrage der SPS hängt seit %1 s (weder Antwort noch Zeitüberschreitung); "
                                        "ohne sie bleibt das Lebenszeichen aus, und systemd startet den Dienst "
                                        "nach %2 s neu")
                             .arg(m_seitAbfrage.elapsed() / 1000)
                             .arg(wachhund.count() / 1000);
    m_journal.fehler(text);
    m_dienst.status(text);
}

void Rekorder::abgefragt(int fehlerNr)
{
    const bool gleich = m_hatAbfrage && fehlerNr == m_letzterFehler;
    lebenszeichen(fehlerNr, gleich ? QString() : zustandsText(fehlerNr, portText()));
    if (gleich)
        return;
    const bool erste = !m_hatAbfrage;
    m_hatAbfrage = true;
    m_letzterFehler = fehlerNr;
    const QString port = portText();
    switch (fehlerNr) {
    case PlcLink::KeinFehler:
        m_journal.info((erste ? QStringLiteral("SPS antwortet auf %1") : QStringLiteral("SPS antwortet wieder auf %1"))
                           .arg(port));
        break;
    case PlcLink::PortNichtOffen:
        break; // said with its reason, once per reason (portFehler)
    case PlcLink::ZeitUeberschritten:
        m_journal.warnung(QStringLiteral("SPS antwortet nicht auf %1 (Zeitüberschreitung)").arg(port));
        break;
    case PlcLink::DBZuKurz:
        m_journal.warnung(QStringLiteral("DB %1 der SPS ist kürzer als DW %2 bis DW %3")
                              .arg(Messkern::DB)
                              .arg(Messkern::AbDW)
                              .arg(Messkern::AbDW + Messkern::Worte - 1));
        break;
    default:
        m_journal.warnung(QStringLiteral("Abfrage der SPS auf %1 misslungen, Fehler %2").arg(port).arg(fehlerNr));
        break;
    }
}

void Rekorder::beenden(Beendigung::Anlass anlass)
{
    m_ende->beenden(anlass);
}

void Rekorder::portFehler(const QString& grund)
{
    if (grund.isEmpty())
        return; // open again: the next poll's outcome says so
    m_journal.warnung(QStringLiteral("COM%1 lässt sich nicht öffnen: %2; neuer Versuch bei jeder Abfrage")
                          .arg(m_optionen.port)
                          .arg(grund));
}
