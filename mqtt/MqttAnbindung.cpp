#include "mqtt/MqttAnbindung.h"

#include "messung/Messkern.h"
#include "mqtt/MqttThemen.h"
#include "plc/LinkClient.h"

#include <utility>

MqttAnbindung::MqttAnbindung(Messkern& kern, MqttEinstellungen einstellungen, QObject* parent)
    : QObject(parent)
    , m_bruecke(std::move(einstellungen))
    , m_sps(new LinkClient(kern.client().link(), this))
{
    connect(&kern, &Messkern::zustand, &m_bruecke, &MqttBruecke::zustand);
    connect(&m_bruecke, &MqttBruecke::meldung, this, &MqttAnbindung::meldung);
    connect(&m_bruecke, &MqttBruecke::schaltbefehl, this, &MqttAnbindung::schalten);
    m_spurenTakt.setInterval(SpurenTaktMs);
    connect(&m_spurenTakt, &QTimer::timeout, this, &MqttAnbindung::spurenLesen);
}

MqttAnbindung::~MqttAnbindung() = default;

void MqttAnbindung::starten()
{
    m_bruecke.starten();
    spurenLesen();
    m_spurenTakt.start();
}

void MqttAnbindung::anhalten()
{
    m_angehalten = true;
    m_spurenTakt.stop();
}

void MqttAnbindung::beenden(std::function<void()> weiter)
{
    anhalten();
    connect(&m_bruecke, &MqttBruecke::beendet, this, [weiter] { weiter(); }, Qt::SingleShotConnection);
    m_bruecke.beenden();
}

void MqttAnbindung::spurenLesen()
{
    if (m_angehalten || m_sps->offen() > 0)
        return;
    for (int spur = 1; spur <= MqttThemen::Spuren; ++spur)
        spurLesen(spur);
}

void MqttAnbindung::spurLesen(int spur)
{
    if (m_angehalten)
        return;
    const LinkClient::Protokoll log{QStringLiteral("Schaltzustand Spur %1 Hex:").arg(spur), 1, true};
    m_sps->lesen(qint16(SpurDBVersatz + spur), ZustandDW, 1, NrLesen, log, [this, spur](const LinkClient::Antwort& a) {
        // DR3, the word's low byte, is the state.
        if (a.ok())
            m_bruecke.schaltuhr(spur, a.daten.at(1) != 0);
    });
}

void MqttAnbindung::schalten(int spur, bool ein)
{
    QByteArray wort(2, '\0');
    wort[1] = ein ? '\x01' : '\x00';
    const LinkClient::Protokoll log{QStringLiteral("Schaltzustand Spur %1 schreiben Hex:").arg(spur), 0, false};
    m_sps->schreiben(qint16(SpurDBVersatz + spur), ZustandDW, NrSchreiben, wort, log,
                     [this, spur, ein](const LinkClient::Antwort& a) {
                         if (!a.ok()) {
                             Q_EMIT meldung(MqttBruecke::Stufe::Warnung,
                                            QStringLiteral("MQTT: Spur %1 nicht %2geschaltet, Fehler %3")
                                                .arg(spur)
                                                .arg(ein ? QStringLiteral("ein") : QStringLiteral("aus"))
                                                .arg(a.fehlerNr));
                             return;
                         }
                         QTimer::singleShot(RueckleseMs, this, [this, spur] { spurLesen(spur); });
                     });
}
