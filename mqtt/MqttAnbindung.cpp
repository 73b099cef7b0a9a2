#include "mqtt/MqttAnbindung.h"

#include "messung/Frische.h"
#include "messung/Messkern.h"
#include "mqtt/MqttThemen.h"
#include "plc/LinkClient.h"
#include "plc/LinkDienst.h"

#include <QDir>
#include <utility>

MqttAnbindung::MqttAnbindung(Messkern& kern, MqttEinstellungen einstellungen, QObject* parent)
    : QObject(parent)
    , m_bruecke(std::move(einstellungen))
    , m_sps(new LinkClient(kern.sps().link(), this))
{
    m_bruecke.setzeFrischeMs(Frische::Perioden * Messkern::TaktMs);
    // Among the program's own files: which discovery topics it published.
    m_bruecke.setzeThemenDatei(QDir(Einstellungen::zustandsOrdner()).filePath(QStringLiteral("Korvane-mqtt-discovery.txt")));
    connect(&kern, &Messkern::zustand, &m_bruecke, &MqttBruecke::zustand);
    connect(&kern, &Messkern::abgefragt, this, [this](int fehlerNr) {
        m_bruecke.abgefragt(fehlerNr);
        if (fehlerNr == 0 && !m_minutenGelesen) {
            m_minutenGelesen = true;
            minutenLesen();
        }
    });
    // The port's error, where the link is this program's own serial line.
    if (auto* link = qobject_cast<LinkDienst*>(&kern.sps().link()))
        connect(link, &LinkDienst::portFehlerGeaendert, &m_bruecke, &MqttBruecke::portFehler);
    connect(&m_bruecke, &MqttBruecke::meldung, this, &MqttAnbindung::meldung);
    connect(&m_bruecke, &MqttBruecke::schaltbefehl, this, &MqttAnbindung::schalten);
    m_spurenTakt.setInterval(SpurenTaktMs);
    connect(&m_spurenTakt, &QTimer::timeout, this, &MqttAnbindung::spurenLesen);
    m_minutenTakt.setInterval(MinutenTaktMs);
    connect(&m_minutenTakt, &QTimer::timeout, this, &MqttAnbindung::minutenLesen);
}

MqttAnbindung::~MqttAnbindung() = default;

void MqttAnbindung::starten()
{
    m_bruecke.starten();
    spurenLesen();
    m_spurenTakt.start();
    m_minutenTakt.start();
}

void MqttAnbindung::konfigurieren(MqttEinstellungen einstellungen)
{
    m_bruecke.konfigurieren(std::move(einstellungen));
}

void MqttAnbindung::anhalten()
{
    m_angehalten = true;
    m_spurenTakt.stop();
    m_minutenTakt.stop();
    m_bruecke.befehleSperren();
}

void MqttAnbindung::beenden(std::function<void()> weiter)
{
    anhalten();
    // Writes already asked for may still go out while the broker is told
    // "offline"; what has not when that is done is lost with the program.
    connect(&m_bruecke, &MqttBruecke::beendet, this, [this, weiter] {
        if (m_offeneBefehle > 0)
            Q_EMIT meldung(MqttBruecke::Stufe::Warnung,
                           QStringLiteral("MQTT: %1 angenommene Befehle beim Ende nicht mehr geschrieben (verworfen)")
                               .arg(m_offeneBefehle));
        weiter();
    }, Qt::SingleShotConnection);
    m_bruecke.beenden();
}

void MqttAnbindung::spurenLesen()
{
    if (m_angehalten || m_sps->offen() > 0)
        return;
    for (int p = 0; p < Anlagenadressen::SchaltuhrSpuren; ++p)
        spurLesen(p);
}

void MqttAnbindung::spurLesen(int p)
{
    if (m_angehalten)
        return;
    const LinkClient::Protokoll log{QStringLiteral("Schaltzustand Spur %1 Hex:").arg(p), 1, true};
    m_sps->lesen(Anlagenadressen::SchaltuhrDB(p), ZustandDW, 1, NrLesen, log,
                 [this, p](const LinkClient::Antwort& a) {
                     // DR3, the word's low byte, is the state.
                     if (a.ok() && a.daten.size() == 2)
                         m_bruecke.schaltuhr(p, a.daten.at(1) != 0);
                 });
}

void MqttAnbindung::minutenLesen()
{
    // While the PLC is silent, the link has enough with the poll's time-outs.
    if (m_angehalten || !m_bruecke.spsAntwortet())
        return;
    m_sps->lesen(LaufzeitDB, 0, LaufzeitWorte, NrLaufzeit, {QStringLiteral("Laufzeiten heute Hex:"), 1, true},
                 [this](const LinkClient::Antwort& a) {
                     if (!a.ok())
                         return;
                     if (const auto l = MqttThemen::laufzeitenAus(a.daten))
                         m_bruecke.laufzeiten(*l);
                 });
    m_sps->lesen(UhrDB, UhrAbDW, UhrWorte, NrUhr, {QStringLiteral("SPS-Uhr Hex:"), 1, true},
                 [this](const LinkClient::Antwort& a) {
                     if (!a.ok())
                         return;
                     if (const auto u = MqttThemen::spsUhrAus(a.daten))
                         m_bruecke.spsUhr(*u);
                 });
}

void MqttAnbindung::schalten(int p, bool ein)
{
    QByteArray wort(2, '\0');
    wort[1] = ein ? '\x01' : '\x00';
    const LinkClient::Protokoll log{QStringLiteral("Schaltzustand Spur %1 schreiben Hex:").arg(p), 0, false};
    ++m_offeneBefehle;
    m_sps->schreiben(Anlagenadressen::SchaltuhrDB(p), ZustandDW, NrSchreiben, wort, log,
                     [this, p, ein](const LinkClient::Antwort& a) {
                         --m_offeneBefehle;
                         if (!a.ok()) {
                             Q_EMIT meldung(MqttBruecke::Stufe::Warnung,
                                            QStringLiteral("MQTT: %1 nicht %2geschaltet, Fehler %3")
                                                .arg(MqttThemen::spurName(p))
                                                .arg(ein ? QStringLiteral("ein") : QStringLiteral("aus"))
                                                .arg(a.fehlerNr));
                             return;
                         }
                         QTimer::singleShot(RueckleseMs, this, [this, p] { spurLesen(p); });
                     });
}
