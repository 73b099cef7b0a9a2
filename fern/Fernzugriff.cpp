#include "fern/Fernzugriff.h"

#include "fern/Fernprotokoll.h"
#include "plc/Link.h"
#include "plc/LinkClient.h"

#include <QPointer>
#include <QTimer>


// One remote asker: the object its client asks for (gone, it takes the
// client's reads with it), and the timer of its silence.
class Fernzugriff::Frager : public QObject {
public:
    Frager(Link& link, const QString& n, int ruheMs)
        : name(n)
        , client(new LinkClient(link, this, Vorrang::Fern, n))
    {
        ruhe.setSingleShot(true);
        ruhe.setInterval(ruheMs);
    }
    ~Frager() override
    {
        // Its reads that wait are dropped, its writes still go out; the
        // client goes once nothing of it waits.
        if (client)
            client->fensterZu();
    }
    QString name;
    QPointer<LinkClient> client;
    QTimer ruhe;
};

Fernzugriff::Fernzugriff(Link& link, MqttEinstellungen einstellungen, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_e(std::move(einstellungen))
{
    connect(&m_verbindung, &MqttVerbindung::verbundenMit, this, &Fernzugriff::beiVerbunden);
    connect(&m_verbindung, &MqttVerbindung::getrennt, this, &Fernzugriff::beiGetrennt);
    connect(&m_verbindung, &MqttVerbindung::nachricht, this, &Fernzugriff::beiNachricht);
}

Fernzugriff::~Fernzugriff() = default;

void Fernzugriff::starten()
{
    if (m_gestartet || !m_e.aktiv())
        return;
    m_gestartet = true;
    MqttVerbindung::Ziel z = MqttVerbindung::Ziel::aus(m_e);
    z.sofort = true;
    QString fehler;
    if (!m_verbindung.starten(z, &fehler))
        melde(MqttBruecke::Stufe::Fehler, QStringLiteral("Fernzugriff: keine Verbindung möglich: %1").arg(fehler));
}

void Fernzugriff::anhalten()
{
    if (m_angehalten)
        return;
    m_angehalten = true;
    m_frager.clear();
    m_verbindung.trennen();
}

void Fernzugriff::beiVerbunden()
{
    m_verbindung.abonnieren(Fernprotokoll::alleAnfragen(m_e.praefix), QoS);
    m_verbindung.abonnieren(Fernprotokoll::alleWeg(m_e.praefix), QoS);
    if (!m_warVerbunden || !m_letzterGrund.isEmpty())
        melde(MqttBruecke::Stufe::Info,
              QStringLiteral("Fernzugriff: Anfragen auf %1 (%2)")
                  .arg(Fernprotokoll::alleAnfragen(m_e.praefix),
                       m_e.schreiben ? QStringLiteral("Lesen und Schreiben") : QStringLiteral("nur Lesen")));
    m_warVerbunden = true;
    m_letzterGrund.clear();
}

void Fernzugriff::beiGetrennt(const QString& grund, bool, int)
{
    if (m_angehalten || grund == m_letzterGrund)
        return;
    m_letzterGrund = grund;
    melde(MqttBruecke::Stufe::Warnung, QStringLiteral("Fernzugriff: keine Verbindung zum Broker: %1").arg(grund));
}

void Fernzugriff::beiNachricht(const QString& thema, const QByteArray& inhalt, bool retained)
{
    // A message the broker kept from before is nobody's request now.
    if (m_angehalten || retained)
        return;
    const QString anfragend = Fernprotokoll::fragerAus(m_e.praefix, QStringLiteral("anfrage"), thema);
    if (!anfragend.isEmpty()) {
        anfrage(anfragend, inhalt);
        return;
    }
    const QString weg = Fernprotokoll::fragerAus(m_e.praefix, QStringLiteral("weg"), thema);
    if (!weg.isEmpty() && !inhalt.isEmpty())
        gegangen(weg, QStringLiteral("abgemeldet"));
}

Fernzugriff::Frager& Fernzugriff::fragerFuer(const QString& name)
{
    auto it = m_frager.find(name);
    if (it == m_frager.end()) {
        auto f = std::make_unique<Frager>(m_link, name, m_ruheFristMs);
        connect(&f->ruhe, &QTimer::timeout, this, [this, name] { gegangen(name, QStringLiteral("still")); });
        melde(MqttBruecke::Stufe::Info, QStringLiteral("Fernzugriff: %1 fragt").arg(name));
        it = m_frager.emplace(name, std::move(f)).first;
    }
    return *it->second;
}

void Fernzugriff::anfrage(const QString& name, const QByteArray& inhalt)
{
    QString grund;
    QJsonValue id;
    const std::optional<Fernprotokoll::Anfrage> a = Fernprotokoll::anfrageAus(inhalt, &grund, &id);
    Frager& f = fragerFuer(name);
    f.ruhe.start();
    if (!a) {
        ablehnen(name, id, Fernprotokoll::Unverstanden, 0, QStringLiteral("Anfrage unverständlich: ") + grund);
        return;
    }
    if (!Fernprotokoll::erlaubt(*a, m_e.schreiben, &grund)) {
        ablehnen(name, a->id, Fernprotokoll::NichtBedient, a->nummer, grund);
        return;
    }
    if (!f.client || f.client->offen() >= HoechstensWartend) {
        ablehnen(name, a->id, Fernprotokoll::NichtBedient, a->nummer,
                 QStringLiteral("schon %1 Anfragen warten").arg(HoechstensWartend));
        return;
    }
    const QJsonValue anfrageId = a->id;
    const qint16 nummer = a->nummer;
    const LinkClient::Protokoll protokoll{QStringLiteral("Fernanfrage von %1, DB %2 ab DW %3 Hex:").arg(name).arg(a->db).arg(a->dw)};
    auto fertig = [this, name, anfrageId, nummer](const LinkClient::Antwort& antwort) {
        antworten(name, Fernprotokoll::antwortJson(Fernprotokoll::antwortAus(anfrageId, antwort.ergebnis, nummer)));
    };
    if (a->art == Fernprotokoll::Anfrage::Art::Lesen)
        f.client->lesen(a->db, a->dw, a->worte, nummer, protokoll, fertig);
    else
        f.client->schreiben(a->db, a->dw, nummer, a->daten, protokoll, fertig);
}

void Fernzugriff::antworten(const QString& frager, const QByteArray& json)
{
    m_verbindung.senden(Fernprotokoll::antwortThema(m_e.praefix, frager), json, QoS, false);
}

void Fernzugriff::ablehnen(const QString& frager, const QJsonValue& id, int fehler, qint16 nummer, const QString& grund)
{
    antworten(frager, Fernprotokoll::antwortJson(Fernprotokoll::ablehnung(id, fehler, nummer, grund)));
    if (m_letzteAblehnung.isValid() && m_letzteAblehnung.elapsed() < MeldungAbstandMs) {
        ++m_ungemeldet;
        return;
    }
    QString text = QStringLiteral("Fernzugriff: Anfrage von %1 abgelehnt: %2").arg(frager, grund);
    if (m_ungemeldet > 0)
        text += QStringLiteral(" (und %1 weitere seit der letzten Meldung)").arg(m_ungemeldet);
    m_ungemeldet = 0;
    m_letzteAblehnung.start();
    melde(MqttBruecke::Stufe::Warnung, text);
}

void Fernzugriff::gegangen(const QString& frager, const QString& warum)
{
    auto it = m_frager.find(frager);
    if (it == m_frager.end())
        return;
    m_frager.erase(it);
    melde(MqttBruecke::Stufe::Info, QStringLiteral("Fernzugriff: %1 ist weg (%2)").arg(frager, warum));
}

void Fernzugriff::melde(MqttBruecke::Stufe stufe, const QString& text)
{
    Q_EMIT meldung(stufe, text);
}
