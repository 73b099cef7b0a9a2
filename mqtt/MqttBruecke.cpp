#include "mqtt/MqttBruecke.h"

#include "mqtt/MqttThemen.h"

#include <utility>

namespace {

constexpr int QoS = 1;

// Outside text (a topic someone published to) fit for one log line: no
// control characters, not endless.
QString zeigbar(const QString& text)
{
    constexpr int kLaengste = 120;
    QString t = text.left(kLaengste);
    for (QChar& c : t)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    if (text.size() > kLaengste)
        t += QStringLiteral("…");
    return t;
}

} // namespace

MqttBruecke::MqttBruecke(MqttEinstellungen einstellungen, QObject* parent)
    : QObject(parent)
    , m_e(std::move(einstellungen))
{
    connect(&m_verbindung, &MqttVerbindung::verbundenMit, this, &MqttBruecke::beiVerbunden);
    connect(&m_verbindung, &MqttVerbindung::getrennt, this, &MqttBruecke::beiGetrennt);
    connect(&m_verbindung, &MqttVerbindung::nachricht, this, &MqttBruecke::beiNachricht);
    connect(&m_verbindung, &MqttVerbindung::zugestellt, this, &MqttBruecke::beiZugestellt);
    m_frist.setSingleShot(true);
    connect(&m_frist, &QTimer::timeout, this, [this] {
        melde(Stufe::Warnung, QStringLiteral("MQTT: %1 bestätigt \"offline\" nicht in %2 ms; Verbindung getrennt")
                                  .arg(ziel())
                                  .arg(m_frist.interval()));
        m_verbindung.trennen();
        fertig();
    });
}

MqttBruecke::~MqttBruecke() = default;

QString MqttBruecke::ziel() const
{
    return QStringLiteral("%1:%2").arg(m_e.host).arg(m_e.port);
}

void MqttBruecke::melde(Stufe stufe, const QString& text)
{
    emit meldung(stufe, text);
}

void MqttBruecke::starten()
{
    if (m_gestartet || !aktiv())
        return;
    m_gestartet = true;
    for (const QString& h : std::as_const(m_e.hinweise))
        melde(Stufe::Warnung, QStringLiteral("MQTT: ") + h);

    MqttVerbindung::Ziel z;
    z.host = m_e.host;
    z.port = m_e.port;
    z.benutzer = m_e.benutzer;
    z.passwort = m_e.passwort;
    z.tls = m_e.tls;
    z.ca = m_e.ca;
    z.willeThema = MqttThemen::status(m_e.praefix);
    z.willeInhalt = MqttThemen::Offline;
    const QString tls = m_e.tls ? QStringLiteral(" (TLS)") : QString();
    melde(Stufe::Debug, QStringLiteral("MQTT: verbinde mit %1%2").arg(ziel(), tls));
    QString fehler;
    if (!m_verbindung.starten(z, &fehler))
        melde(Stufe::Fehler, QStringLiteral("MQTT: keine Verbindung zu %1 möglich: %2").arg(ziel(), fehler));
}

void MqttBruecke::beiVerbunden()
{
    m_letzterGrund.clear();
    m_warVerbunden = true;
    melde(Stufe::Info, QStringLiteral("MQTT: verbunden mit %1%2, Thema %3/…")
                           .arg(ziel(), m_e.tls ? QStringLiteral(" (TLS)") : QString(), m_e.praefix));
    m_verbindung.abonnieren(MqttThemen::befehle(m_e.praefix), QoS);
    for (const MqttThemen::Nachricht& n : MqttThemen::discovery(m_e))
        m_verbindung.senden(n.thema, n.inhalt, QoS, true);
    m_verbindung.senden(MqttThemen::status(m_e.praefix), MqttThemen::Online, QoS, true);
    if (m_hatZustand)
        zustandSenden();
    for (auto it = m_spuren.cbegin(); it != m_spuren.cend(); ++it)
        m_verbindung.senden(MqttThemen::spur(m_e.praefix, it.key()), it.value() ? MqttThemen::Ein : MqttThemen::Aus,
                            QoS, true);
    emit verbundenGeaendert(true);
}

void MqttBruecke::beiGetrennt(const QString& grund, bool abgelehnt, int wartezeitMs)
{
    const bool warVerbunden = std::exchange(m_warVerbunden, false);
    if (warVerbunden)
        emit verbundenGeaendert(false);
    if (m_beenden) {
        fertig();
        return;
    }
    const QString weiter = QStringLiteral("; neuer Versuch in %1 s").arg(wartezeitMs / 1000.0);
    if (warVerbunden) {
        melde(Stufe::Warnung, QStringLiteral("MQTT: Verbindung zu %1 verloren: %2%3").arg(ziel(), grund, weiter));
    } else if (grund != m_letzterGrund) {
        const QString wer = m_e.benutzer.isEmpty() ? QString() : QStringLiteral(" als \"%1\"").arg(m_e.benutzer);
        melde(abgelehnt ? Stufe::Fehler : Stufe::Warnung,
              QStringLiteral("MQTT: keine Verbindung zu %1%2: %3%4").arg(ziel(), wer, grund, weiter));
    } else {
        melde(Stufe::Debug, QStringLiteral("MQTT: wieder keine Verbindung zu %1: %2%3").arg(ziel(), grund, weiter));
    }
    m_letzterGrund = grund;
}

void MqttBruecke::zustand(const Anlagenzustand& z)
{
    m_hatZustand = true;
    m_neuester = MqttThemen::zustandJson(z);
    m_neuesteWerte = MqttThemen::zustandWerte(z);
    m_neuesterGelesen = z.gelesen;
    if (!m_verbindung.verbunden() || m_beenden)
        return;
    bool faellig = !m_gesendet || m_neuesteWerte != m_gesendeteWerte;
    if (!faellig && m_gesendetGelesen.isValid() && z.gelesen.isValid()) {
        const qint64 abstand = m_gesendetGelesen.secsTo(z.gelesen);
        faellig = abstand >= ZustandSpaetestensS || abstand < 0; // < 0: the clock was set back
    }
    if (faellig)
        zustandSenden();
}

void MqttBruecke::zustandSenden()
{
    if (m_verbindung.senden(MqttThemen::zustand(m_e.praefix), m_neuester, QoS, true) < 0)
        return;
    m_gesendet = true;
    m_gesendeteWerte = m_neuesteWerte;
    m_gesendetGelesen = m_neuesterGelesen;
}

void MqttBruecke::schaltuhr(int spur, bool ein)
{
    if (spur < 1 || spur > MqttThemen::Spuren)
        return;
    m_spuren[spur] = ein;
    if (m_verbindung.verbunden() && !m_beenden)
        m_verbindung.senden(MqttThemen::spur(m_e.praefix, spur), ein ? MqttThemen::Ein : MqttThemen::Aus, QoS, true);
}

void MqttBruecke::beiNachricht(const QString& thema, const QByteArray& inhalt, bool retained)
{
    QString grund;
    const auto b = MqttThemen::befehl(m_e.praefix, thema, inhalt, &grund);
    if (b && retained)
        grund = QStringLiteral("eine gespeicherte (retained) Nachricht ist kein neuer Befehl");
    else if (b && !m_e.schreiben)
        grund = QStringLiteral("MQTT/Schreiben ist aus");
    else if (b && m_beenden)
        grund = QStringLiteral("das Programm endet");
    if (!grund.isEmpty()) {
        melde(Stufe::Warnung, QStringLiteral("MQTT: Nachricht auf \"%1\" ignoriert: %2").arg(zeigbar(thema), grund));
        return;
    }
    melde(Stufe::Info, QStringLiteral("MQTT: Befehl Spur %1 %2")
                           .arg(b->spur)
                           .arg(b->ein ? QStringLiteral("ein") : QStringLiteral("aus")));
    emit schaltbefehl(b->spur, b->ein);
}

void MqttBruecke::beenden(int fristMs)
{
    if (m_beenden)
        return;
    m_beenden = true;
    if (m_verbindung.verbunden())
        m_offlineMid = m_verbindung.senden(MqttThemen::status(m_e.praefix), MqttThemen::Offline, QoS, true);
    if (m_offlineMid < 0) {
        m_verbindung.trennen();
        QMetaObject::invokeMethod(this, &MqttBruecke::fertig, Qt::QueuedConnection);
        return;
    }
    m_frist.start(fristMs);
}

void MqttBruecke::beiZugestellt(int mid)
{
    if (m_beenden && mid == m_offlineMid && !m_fertig)
        m_verbindung.trennen(); // getrennt() follows and ends it
}

void MqttBruecke::fertig()
{
    if (m_fertig)
        return;
    m_fertig = true;
    m_frist.stop();
    if (m_offlineMid >= 0)
        melde(Stufe::Info, QStringLiteral("MQTT: \"offline\" gemeldet, abgemeldet von %1").arg(ziel()));
    emit beendet();
}
