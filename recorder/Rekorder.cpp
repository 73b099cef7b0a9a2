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
    , m_analog([this](const QString& eintrag) { m_journal.warnung(eintrag); })
{
    m_link.ComNummer = static_cast<qint16>(m_optionen.port);
    if (m_optionen.verbose != Optionen::KeinProtokoll) {
        m_link.DebugInfo = static_cast<qint16>(m_optionen.verbose);
        m_protokoll = std::make_unique<ProtokollNachJournal>(m_log, m_journal);
    }
    m_ende = std::make_unique<Beendigung>(m_link, m_analog, schritte());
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
        m_analog.sichereWartende();
}

Beendigung::Schritte Rekorder::schritte()
{
    Beendigung::Schritte s;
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
                            QDir::toNativeSeparators(m_analog.ordner()))
                       .arg(m_optionen.intervall));
    if (!m_signale.fangen())
        m_journal.warnung(QStringLiteral("SIGTERM, SIGINT und SIGHUP lassen sich nicht abfangen"));
    // The lines an earlier run left go first, before the first poll.
    m_analog.wiederherstellen();
}

void Rekorder::beenden(Beendigung::Anlass anlass)
{
    m_ende->beenden(anlass);
}
