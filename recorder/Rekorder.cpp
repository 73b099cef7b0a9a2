#include "recorder/Rekorder.h"

#include "plc/SerialTransport.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <csignal>

namespace {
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
    , m_transport(transport ? std::move(transport) : std::make_unique<SerialTransport>())
    , m_link(*m_transport, m_log)
    , m_kern(m_link)
{
    m_link.ComNummer = static_cast<qint16>(m_optionen.port);
    m_kern.setIntervallText(QString::number(m_optionen.intervall));
    m_kern.meldung = [this](const QString& eintrag) { m_journal.warnung(eintrag); };
    connect(&m_kern, &Messkern::abgefragt, this, &Rekorder::abgefragt);
    connect(&m_link, &PlcLink::portFehlerGeaendert, this, &Rekorder::portFehler);
    if (m_optionen.verbose != Optionen::KeinProtokoll) {
        m_link.DebugInfo = static_cast<qint16>(m_optionen.verbose);
        m_protokoll = std::make_unique<ProtokollNachJournal>(m_log, m_journal);
    }
    const MqttEinstellungen mqtt = Einstellungen::mqtt();
    if (mqtt.aktiv()) {
        m_mqtt = std::make_unique<MqttAnbindung>(m_kern, mqtt);
        connect(m_mqtt.get(), &MqttAnbindung::meldung, this, [this](MqttBruecke::Stufe stufe, const QString& text) {
            // Each retry says itself at the debug level only: shown with --verbose.
            if (stufe == MqttBruecke::Stufe::Debug && m_optionen.verbose == Optionen::KeinProtokoll)
                return;
            m_journal.schreibe(Journal::Stufe(int(stufe)), text);
        });
        if (mqtt.fernzugriff) {
            m_fern = std::make_unique<Fernzugriff>(m_link, mqtt);
            connect(m_fern.get(), &Fernzugriff::meldung, this, [this](MqttBruecke::Stufe stufe, const QString& text) {
                m_journal.schreibe(Journal::Stufe(int(stufe)), text);
            });
        }
    }
    m_ende = std::make_unique<Beendigung>(m_link, m_kern.analog(), schritte());
    connect(&m_signale, &Signalfang::empfangen, this, [this](int signalNummer) {
        if (!m_ende->laeuft())
            m_journal.info(QStringLiteral("%1: Ende").arg(signalName(signalNummer)));
        beenden(Beendigung::Anlass::Signal);
    });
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
        m_kern.anhalten();
        if (m_mqtt)
            m_mqtt->anhalten();
        if (m_fern)
            m_fern->anhalten();
    };
    s.trennen = [this] {
        if (m_transport->isOpen())
            m_transport->close();
    };
    s.melden = [this](const Analog::Sicherung& sicherung, Beendigung::Anlass) {
        const QString text = Beendigung::meldungstext(sicherung);
        if (sicherung.offen > 0) {
            m_journal.fehler(text);
            m_exitCode = 1;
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
        Q_EMIT beendet(m_exitCode);
    };
    return s;
}

void Rekorder::starten()
{
    m_journal.info(QStringLiteral("korvane-recorder %1: COM%2 (%3), Ordner %4, Intervall %5 s")
                       .arg(QCoreApplication::applicationVersion())
                       .arg(m_optionen.port)
                       .arg(Einstellungen::portDevice(m_optionen.port),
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

void Rekorder::abgefragt(int fehlerNr)
{
    if (m_hatAbfrage && fehlerNr == m_letzterFehler)
        return;
    const bool erste = !m_hatAbfrage;
    m_hatAbfrage = true;
    m_letzterFehler = fehlerNr;
    const QString port = QStringLiteral("COM%1 (%2)").arg(m_optionen.port).arg(Einstellungen::portDevice(m_optionen.port));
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
