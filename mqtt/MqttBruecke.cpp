// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/MqttBruecke.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QSysInfo>
#include <utility>

namespace {

// Keeps the connection to the broker, publishes the plant's values as retained messages and turns
// incoming messages into the signals schaltbefehl and uhrStellen. Plant values are stored first
// and sent only while connected, so beiVerbunden() can publish the latest ones after each connect.
// Incoming messages enter through beiNachricht(), and whatever is refused goes through
// abgelehnt(), whose brake limits the log lines. The end runs from beenden(), which sends
// "offline", over its delivery and the disconnect to fertig(), with m_frist as the time limit;
// from then on m_beenden keeps further values off the broker.
constexpr int QoS = 1;

// Outside text (a topic someone published to) fit for one log line: no
// control characters, not endless.
QString zeigbar(const QString& text)
{
    // The text is cut before the loop, so a huge topic costs no more than a short one. 200
    // characters become the first 120 and an ellipsis.
    constexpr int kLaengste = 120;
    QString t = text.left(kLaengste);
    for (QChar& c : t)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    if (text.size() > kLaengste)
        t += QStringLiteral("…");
    return t;
}

// Whether two settings need a connection of their own.
bool andereVerbindung(const MqttEinstellungen& a, const MqttEinstellungen& b)
{
    // The prefix belongs here because the last will's topic and the default client id are made
    // from it, and both are fixed when connecting. Settings not compared here, such as schreiben,
    // discovery and intervall, take effect on the running connection.
    return a.host != b.host || a.port != b.port || a.benutzer != b.benutzer || a.passwort != b.passwort
           || a.tls != b.tls || a.ca != b.ca || a.praefix != b.praefix || a.clientId != b.clientId;
}

QStringList gemerkteThemen(const QString& datei)
{
    QFile f(datei);
    // No path or no readable file gives an empty list, which discoverySenden() takes as nothing to
    // clean up.
    if (datei.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList l;
    // A handful of lines; anything beyond a sane size is not ours.
    for (const QByteArray& zeile : f.read(1 << 20).split('\n'))
        if (!zeile.trimmed().isEmpty())
            l << QString::fromUtf8(zeile.trimmed());
    return l;
}

} // namespace

MqttBruecke::MqttBruecke(MqttEinstellungen einstellungen, QObject* parent)
    : QObject(parent)
    , m_e(std::move(einstellungen))
{
    // Time base for the brake: abgelehnt() and zurueckgehaltenMelden() both measure its window
    // with this clock.
    m_uhr.start();
    m_umfeld.programm = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("korvane")
                                                                      : QCoreApplication::applicationName();
    m_umfeld.rechner = QSysInfo::machineHostName();
    // The machine's id (/etc/machine-id), else its host name; with the
    // folder of the program's own files, so that two programs on one
    // machine are two devices as well.
    QString maschine = QString::fromLatin1(QSysInfo::machineUniqueId());
    if (maschine.isEmpty())
        maschine = m_umfeld.rechner;
    m_umfeld.maschine = maschine + QLatin1Char('\n') + QDir(Einstellungen::zustandsOrdner()).absolutePath();
    // A counter without a file until setzeEnergieDatei() replaces it. It has to exist from the
    // start, since laufzeiten() and energieSenden() use it without a null check.
    m_zaehler = std::make_unique<Energiezaehler>();
    m_geburt.setSingleShot(true);
    connect(&m_geburt, &QTimer::timeout, this, &MqttBruecke::geburtBeantworten);
    m_discoveryKnopf.setSingleShot(true);
    connect(&m_discoveryKnopf, &QTimer::timeout, this, [this] {
        // Checked when the timer fires, since the connection may have gone or the end begun after
        // the press.
        if (m_beenden || !verbunden())
            return;
        discoverySenden();
        befehlsergebnis(MqttThemen::KnopfDiscovery, true, QStringLiteral("Discovery neu gesendet"));
    });
    m_frische.setSingleShot(true);
    m_frische.setInterval(StandardFrischeMs);
    connect(&m_frische, &QTimer::timeout, this, &MqttBruecke::spsStumm);
    m_bremsTimer.setSingleShot(true);
    connect(&m_bremsTimer, &QTimer::timeout, this, &MqttBruecke::zurueckgehaltenMelden);
    m_frist.setSingleShot(true);
    connect(&m_frist, &QTimer::timeout, this, [this] {
        melde(Stufe::Warnung, QStringLiteral("MQTT: %1 bestätigt \"offline\" nicht in %2 ms; Verbindung getrennt")
                                  .arg(ziel())
                                  .arg(m_frist.interval()));
        if (m_verbindung)
            m_verbindung->trennen();
        // Disconnecting may already have led here through beiGetrennt(); m_fertig turns the second
        // call into nothing.
        fertig();
    });
}

MqttBruecke::~MqttBruecke() = default;

QString MqttBruecke::ziel() const
{
    return QStringLiteral("%1:%2").arg(m_e.host).arg(m_e.port);
}

QString MqttBruecke::clientId() const
{
    return m_e.clientId.isEmpty() ? MqttThemen::standardClientId(QSysInfo::machineHostName(), m_e.praefix)
                                  : m_e.clientId;
}

void MqttBruecke::melde(Stufe stufe, const QString& text)
{
    emit meldung(stufe, text);
}

int MqttBruecke::senden(const QString& thema, const QByteArray& inhalt)
{
    // Everything sent this way is retained, so a later subscriber gets the last value at once. In
    // MQTT an empty retained message deletes what the broker holds on that topic, and callers use
    // that for removal. Without a connection the result is -1 and nothing is queued.
    return verbunden() ? m_verbindung->senden(thema, inhalt, QoS, true) : -1;
}

void MqttBruecke::starten()
{
    if (m_gestartet || !aktiv())
        return;
    m_gestartet = true;
    for (const QString& h : std::as_const(m_e.hinweise))
        melde(Stufe::Warnung, QStringLiteral("MQTT: ") + h);
    verbindungAnlegen();
}

void MqttBruecke::verbindungAnlegen()
{
    m_verbindung = std::make_unique<MqttVerbindung>();
    // Connected before the connection starts, so that no early event is missed.
    connect(m_verbindung.get(), &MqttVerbindung::verbundenMit, this, &MqttBruecke::beiVerbunden);
    connect(m_verbindung.get(), &MqttVerbindung::getrennt, this, &MqttBruecke::beiGetrennt);
    connect(m_verbindung.get(), &MqttVerbindung::nachricht, this, &MqttBruecke::beiNachricht);
    connect(m_verbindung.get(), &MqttVerbindung::zugestellt, this, &MqttBruecke::beiZugestellt);
    // With no reason remembered, the first failure of the new connection is logged in full and not
    // as a repeat.
    m_letzterGrund.clear();

    MqttVerbindung::Ziel z = MqttVerbindung::Ziel::aus(m_e);
    z.clientId = clientId();
    // The broker publishes this by itself when the connection breaks without a proper goodbye, so
    // subscribers also learn of a crash.
    z.willeThema = MqttThemen::status(m_e.praefix);
    z.willeInhalt = MqttThemen::Offline;
    const QString tls = m_e.tls ? QStringLiteral(" (TLS)") : QString();
    melde(Stufe::Debug, QStringLiteral("MQTT: verbinde mit %1%2 als Client %3").arg(ziel(), tls, z.clientId));
    QString fehler;
    if (!m_verbindung->starten(z, &fehler))
        melde(Stufe::Fehler, QStringLiteral("MQTT: keine Verbindung zu %1 möglich: %2").arg(ziel(), fehler));
}

void MqttBruecke::konfigurieren(MqttEinstellungen neu)
{
    if (m_beenden)
        return;
    // The old settings are still needed below: to tell whether a new connection is due and to
    // unsubscribe from topics built from them.
    const MqttEinstellungen alt = std::exchange(m_e, std::move(neu));
    if (!m_gestartet) {
        return; // starten() takes them
    }
    for (const QString& h : std::as_const(m_e.hinweise))
        melde(Stufe::Warnung, QStringLiteral("MQTT: ") + h);
    if (andereVerbindung(alt, m_e) || !m_verbindung) {
        // Cleared before the connection object goes, and the loss is announced from here, so
        // listeners hear of it once and a failed new attempt does not announce it again.
        const bool warVerbunden = std::exchange(m_warVerbunden, false);
        m_verbindung.reset(); // the broker publishes the old last will
        if (warVerbunden)
            emit verbundenGeaendert(false);
        if (aktiv())
            verbindungAnlegen();
        else
            melde(Stufe::Info, QStringLiteral("MQTT: aus (MQTT/Host ist leer)"));
        return;
    }
    if (!verbunden())
        return; // the next connection publishes them
    // The same connection: subscriptions and discovery follow.
    if (alt.schreiben && !m_e.schreiben)
        m_verbindung->abbestellen(MqttThemen::befehle(m_e.praefix));
    else if (!alt.schreiben && m_e.schreiben && !m_gesperrt)
        m_verbindung->abonnieren(MqttThemen::befehle(m_e.praefix), QoS);
    // Only Home Assistant's status topic depends on this setting. An empty prefix means discovery
    // is off and has no topic to subscribe to.
    if (alt.discovery != m_e.discovery) {
        if (!alt.discovery.isEmpty())
            m_verbindung->abbestellen(MqttThemen::homeAssistantStatus(alt.discovery));
        if (!m_e.discovery.isEmpty())
            m_verbindung->abonnieren(MqttThemen::homeAssistantStatus(m_e.discovery), QoS);
    }
    discoverySenden();
}

void MqttBruecke::setzeEnergieDatei(const QString& pfad)
{
    m_zaehler = std::make_unique<Energiezaehler>(pfad);
}

void MqttBruecke::setzeSchaetzung(const MqttThemen::Schaetzung& s)
{
    // A reload that changes nothing here stays silent on the broker.
    if (s == m_umfeld.schaetzung)
        return;
    m_umfeld.schaetzung = s;
    if (!verbunden() || m_beenden)
        return;
    discoverySenden();
    energieSenden();
}

void MqttBruecke::energieSenden()
{
    if (m_beenden)
        return;
    // May be empty while the counter has no total yet. Nothing is sent then, and what the broker
    // holds stays as it is.
    const auto stand = m_zaehler->stand();
    if (!m_umfeld.schaetzung.leistungKw)
        senden(MqttThemen::energie(m_e.praefix), {}); // no estimate: none kept on the broker either
    else if (stand)
        senden(MqttThemen::energie(m_e.praefix), MqttThemen::energieJson(*stand, m_umfeld.schaetzung));
}

// Call this only while connected. It rewrites the file of remembered topics at the end, so without
// a connection old topics would be forgotten there although their deletion never went out.
void MqttBruecke::discoverySenden()
{
    // Restarted by every resend, whatever caused it, because a press of the discovery button is
    // delayed according to the time since the last one.
    m_discoveryGesendet.start();
    const QList<MqttThemen::Nachricht> l = MqttThemen::discovery(m_e, m_umfeld);
    QStringList jetzt;
    // Entries with empty content are deletions. They are sent below but not remembered, so they
    // count as topics not wanted now.
    for (const MqttThemen::Nachricht& n : l)
        if (!n.inhalt.isEmpty())
            jetzt << n.thema;
    // What an earlier run (another prefix or form, discovery on) left and is not wanted now.
    const QSet<QString> gewollt(jetzt.cbegin(), jetzt.cend());
    QStringList alt;
    // MQTT forbids the wildcards + and # in a topic one publishes to, so a line with them in the
    // file is passed over.
    for (const QString& t : gemerkteThemen(m_themenDatei))
        if (!gewollt.contains(t) && !t.contains(QLatin1Char('+')) && !t.contains(QLatin1Char('#')))
            alt << t;
    // From one form to the other the entities move: Home Assistant hears so
    // on the old topics before the new configs come, and keeps them.
    const QString geraete = QStringLiteral("/device/");
    const bool geraetJetzt = m_e.discoveryArt == MqttEinstellungen::DiscoveryArt::Geraet;
    // A remembered topic with "/device/" is of the device form; if single entries are wanted now,
    // true differs from false and the notice goes out. With discovery off there are no new configs
    // to move to, so the old ones are just deleted.
    if (!jetzt.isEmpty())
        for (const QString& t : std::as_const(alt))
            if (t.contains(geraete) != geraetJetzt)
                senden(t, MqttThemen::migrieren());
    for (const MqttThemen::Nachricht& n : l)
        senden(n.thema, n.inhalt);
    if (m_themenDatei.isEmpty())
        return;
    int entfernt = 0;
    for (const QString& t : std::as_const(alt)) {
        // Deleted after the new configs were sent, so entities that move have their new place
        // before the old one goes.
        senden(t, {});
        ++entfernt;
    }
    if (entfernt > 0)
        melde(Stufe::Info, QStringLiteral("MQTT: %1 alte Discovery-Einträge entfernt").arg(entfernt));
    // QSaveFile replaces the file only on commit, so a failed write leaves the previous list
    // intact.
    QSaveFile f(m_themenDatei);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text) || f.write(jetzt.join(QLatin1Char('\n')).toUtf8() + '\n') < 0
        || !f.commit())
        melde(Stufe::Warnung, QStringLiteral("MQTT: %1 nicht geschrieben: %2").arg(m_themenDatei, f.errorString()));
}

void MqttBruecke::beiVerbunden()
{
    m_letzterGrund.clear();
    m_warVerbunden = true;
    melde(Stufe::Info, QStringLiteral("MQTT: verbunden mit %1%2, Thema %3/…")
                           .arg(ziel(), m_e.tls ? QStringLiteral(" (TLS)") : QString(), m_e.praefix));
    if (m_e.schreiben && !m_gesperrt)
        m_verbindung->abonnieren(MqttThemen::befehle(m_e.praefix), QoS);
    if (!m_e.discovery.isEmpty())
        m_verbindung->abonnieren(MqttThemen::homeAssistantStatus(m_e.discovery), QoS);
    // The buttons are subscribed whether or not schreiben is set, since the discovery button works
    // without it. knopfGedrueckt() refuses the clock button in that case.
    if (!m_gesperrt)
        m_verbindung->abonnieren(MqttThemen::knoepfe(m_e.praefix), QoS);
    discoverySenden();
    // Overwrites the retained "offline" that an earlier end of the program left on this topic.
    senden(MqttThemen::status(m_e.praefix), MqttThemen::Online);
    verbindungSenden();
    // Also matters when no state is there yet: the first zustand() after this then counts as due,
    // whatever the interval says.
    m_gesendet = false; // the first state after a connect goes out at once
    if (m_hatZustand)
        zustandSenden();
    for (auto it = m_spuren.cbegin(); it != m_spuren.cend(); ++it)
        senden(MqttThemen::spur(m_e.praefix, it.key()), it.value() ? MqttThemen::Ein : MqttThemen::Aus);
    if (m_laufzeiten)
        senden(MqttThemen::laufzeiten(m_e.praefix), MqttThemen::laufzeitenJson(*m_laufzeiten));
    energieSenden();
    diagnoseSenden();
    emit verbundenGeaendert(true);
}

void MqttBruecke::beiGetrennt(const QString& grund, bool abgelehnt, int wartezeitMs)
{
    // True only if this connection had been up, so a row of failed attempts does not announce the
    // loss again and again.
    const bool warVerbunden = std::exchange(m_warVerbunden, false);
    if (warVerbunden)
        emit verbundenGeaendert(false);
    // During the end a disconnect is the expected last step and not a fault to be logged.
    if (m_beenden) {
        fertig();
        return;
    }
    const QDateTime naechster = QDateTime::currentDateTime().addMSecs(wartezeitMs);
    const QString weiter = QStringLiteral("; neuer Versuch um %1 (in %2 s)")
                               .arg(naechster.toString(QStringLiteral("HH:mm:ss")))
                               .arg(wartezeitMs / 1000.0);
    if (warVerbunden) {
        melde(Stufe::Warnung, QStringLiteral("MQTT: Verbindung zu %1 verloren: %2%3").arg(ziel(), grund, weiter));
    } else if (grund != m_letzterGrund) {
        // Reached when the reason differs from the last one. Retries that fail for the same reason
        // are logged at debug level, so a broker that is down for hours does not fill the log.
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
    // Burner starts of the day the answer came on.
    const bool brenner = z.bit(Anlagenzustand::BrennerEin);
    // The day comes from the time of the reading. The reset stands before the count, so a start
    // seen in the first reading after midnight belongs to the new day.
    if (z.gelesen.isValid() && z.gelesen.date() != m_brennerTag) {
        m_brennerTag = z.gelesen.date();
        m_brennerstarts = 0;
    }
    // Counts changes from off to on: off, on, on, off, on makes 2. The very first reading has
    // nothing to compare with, so a burner already running is not counted.
    if (m_brennerVorher && !*m_brennerVorher && brenner)
        ++m_brennerstarts;
    m_brennerVorher = brenner;

    // Stored even without a connection, so that beiVerbunden() has the latest state to send.
    m_hatZustand = true;
    m_neuester = z;
    m_neuesteWerte = MqttThemen::zustandWerte(z);
    // Added to the compared values, so that a new start makes the state due even if the burner's
    // bit looks unchanged since the last message.
    m_neuesteWerte.insert(QStringLiteral("brennerstarts"), m_brennerstarts);
    m_diagnose.letzteAbfrage = z.gelesen;
    if (!verbunden() || m_beenden)
        return;
    bool faellig = !m_gesendet;
    if (!faellig) {
        // On/off states (and the starts they make) at once.
        for (auto it = m_neuesteWerte.constBegin(); it != m_neuesteWerte.constEnd() && !faellig; ++it)
            faellig = it.value().isBool() && it.value() != m_gesendeteWerte.value(it.key());
        faellig = faellig
                  || m_neuesteWerte.value(QStringLiteral("brennerstarts"))
                         != m_gesendeteWerte.value(QStringLiteral("brennerstarts"));
    }
    // Other values wait for the interval. With 30 seconds set, a temperature changed after 12
    // seconds is held and goes out with a reading at 30 or later. An unchanged state is repeated
    // after the longer of ZustandSpaetestensS and the interval, counted from the last one sent.
    if (!faellig && m_gesendetGelesen.isValid() && z.gelesen.isValid()) {
        const qint64 abstand = m_gesendetGelesen.secsTo(z.gelesen);
        const bool anders = m_neuesteWerte != m_gesendeteWerte;
        faellig = abstand < 0 // the clock was set back
                  || (anders && abstand >= m_e.intervall)
                  || abstand >= std::max(qint64(ZustandSpaetestensS), qint64(m_e.intervall));
    }
    if (faellig)
        zustandSenden();
}

void MqttBruecke::zustandSenden()
{
    // If it could not be sent, nothing below is noted, so the next reading is measured against the
    // last state that did go out.
    if (senden(MqttThemen::zustand(m_e.praefix), MqttThemen::zustandJson(m_neuester, m_brennerstarts)) < 0)
        return;
    m_gesendet = true;
    m_gesendeteWerte = m_neuesteWerte;
    m_gesendetGelesen = m_neuester.gelesen;
    if (m_diagnoseGeaendert || !m_diagnoseGesendet.isValid() || m_diagnoseGesendet.elapsed() >= 1000LL * m_e.intervall)
        diagnoseSenden();
}

void MqttBruecke::abgefragt(int fehlerNr)
{
    if (fehlerNr == 0) {
        // Every good poll restarts the timer. Failed polls leave it running, so the PLC counts as
        // silent only after a whole interval without a good one.
        m_frische.start();
        if (!m_spsOnline) {
            m_spsOnline = true;
            verbindungSenden();
            diagnoseSenden();
        }
        return;
    }
    // Other errors change nothing here. The count goes out at most once per interval; in between,
    // m_diagnoseGeaendert makes the next state message take it along.
    if (fehlerNr == 4) { // a time-out
        ++m_diagnose.zeitueberschreitungen;
        m_diagnoseGeaendert = true;
        if (!m_diagnoseGesendet.isValid() || m_diagnoseGesendet.elapsed() >= 1000LL * m_e.intervall)
            diagnoseSenden();
    }
}

void MqttBruecke::spsStumm()
{
    if (!m_spsOnline)
        return;
    m_spsOnline = false;
    verbindungSenden();
    diagnoseSenden();
}

void MqttBruecke::verbindungSenden()
{
    if (!m_beenden)
        senden(MqttThemen::verbindung(m_e.praefix), m_spsOnline ? MqttThemen::Online : MqttThemen::Offline);
}

void MqttBruecke::diagnoseSenden()
{
    // The change mark is cleared only after a successful send, so a count that rose while
    // disconnected is not lost.
    if (m_beenden || senden(MqttThemen::diagnose(m_e.praefix), MqttThemen::diagnoseJson(m_diagnose)) < 0)
        return;
    m_diagnoseGesendet.start();
    m_diagnoseGeaendert = false;
}

void MqttBruecke::portFehler(const QString& grund)
{
    if (grund == m_diagnose.portFehler)
        return;
    m_diagnose.portFehler = grund;
    diagnoseSenden();
}

void MqttBruecke::schaltuhr(int p, bool ein)
{
    if (!Anlagenadressen::istSchaltuhrSpur(p))
        return;
    // Retained on the broker: an unchanged track needs no new message
    // (a connect and Home Assistant's birth send them all).
    const auto vorher = m_spuren.constFind(p);
    // Worked out before the map is written, since vorher points into it and would then show the
    // new value.
    const bool gleich = vorher != m_spuren.cend() && *vorher == ein;
    m_spuren[p] = ein;
    if (!m_beenden && !gleich)
        senden(MqttThemen::spur(m_e.praefix, p), ein ? MqttThemen::Ein : MqttThemen::Aus);
}

void MqttBruecke::laufzeiten(const MqttThemen::Laufzeiten& l)
{
    m_laufzeiten = l;
    QString fehler;
    // Comes before the check for the end, so run times read just before it still reach the energy
    // total.
    m_zaehler->nehmen(l.datum, l.sekunden[0], &fehler);
    if (!fehler.isEmpty())
        melde(Stufe::Warnung, QStringLiteral("MQTT: ") + fehler);
    if (m_beenden)
        return;
    senden(MqttThemen::laufzeiten(m_e.praefix), MqttThemen::laufzeitenJson(l));
    if (m_umfeld.schaetzung.leistungKw)
        energieSenden();
}

void MqttBruecke::befehlsergebnis(const QString& befehl, bool ok, const QString& ergebnis)
{
    // Logged in any case, but kept off the broker once the end has begun, so that nothing follows
    // "offline" there.
    melde(ok ? Stufe::Info : Stufe::Warnung, QStringLiteral("MQTT: %1: %2").arg(befehl, ergebnis));
    if (!m_beenden)
        senden(MqttThemen::befehlsergebnis(m_e.praefix),
               MqttThemen::ergebnisJson(befehl, ok, ergebnis, QDateTime::currentDateTime()));
}

void MqttBruecke::geburtBeantworten()
{
    // Runs after the random pause, in which the connection may have been lost. A new connect
    // publishes all of this anyway.
    if (m_beenden || !verbunden())
        return;
    discoverySenden();
    senden(MqttThemen::status(m_e.praefix), MqttThemen::Online);
    verbindungSenden();
    for (auto it = m_spuren.cbegin(); it != m_spuren.cend(); ++it)
        senden(MqttThemen::spur(m_e.praefix, it.key()), it.value() ? MqttThemen::Ein : MqttThemen::Aus);
}

void MqttBruecke::knopfGedrueckt(const QString& knopf, const QByteArray& inhalt, bool retained)
{
    const QString thema = MqttThemen::knopf(m_e.praefix, knopf);
    // First of all checks: a press after the lock is only counted, and fertig() reports the
    // number.
    if (m_gesperrt || m_beenden) {
        ++m_nachSperre;
        return;
    }
    if (knopf != MqttThemen::KnopfUhr && knopf != MqttThemen::KnopfDiscovery) {
        abgelehnt(thema, QStringLiteral("kein Knopf (uhr_stellen, discovery)"));
        return;
    }
    // The broker delivers a retained message again at each subscription, so an old press would act
    // anew after every reconnect.
    if (retained) {
        abgelehnt(thema, QStringLiteral("eine gespeicherte (retained) Nachricht ist kein neuer Befehl"));
        return;
    }
    if (inhalt != MqttThemen::Druck) {
        abgelehnt(thema, QStringLiteral("Inhalt ist nicht PRESS"));
        return;
    }
    // Each press costs the broker a message or more: a flood of them is
    // refused through the brake (one line, one outcome now and then).
    if (knopf == MqttThemen::KnopfDiscovery) {
        // Presses close together are answered by one resend.
        if (!m_discoveryKnopf.isActive())
            m_discoveryKnopf.start(int(std::max<qint64>(
                0, m_discoveryGesendet.isValid() ? DiscoveryKnopfMs - m_discoveryGesendet.elapsed() : 0)));
        // The timer does the sending. It waits for what is left of DiscoveryKnopfMs since the last
        // resend, or not at all if that has passed, and further presses meanwhile change nothing.
        return;
    }
    if (!m_e.schreiben) {
        const QString grund = QStringLiteral("MQTT/Schreiben ist aus");
        // The outcome is published only when the brake let the log line through, so a flood of
        // presses does not become a flood of answers.
        if (abgelehnt(thema, grund) && !m_beenden)
            senden(MqttThemen::befehlsergebnis(m_e.praefix),
                   MqttThemen::ergebnisJson(knopf, false, QStringLiteral("abgelehnt: ") + grund,
                                            QDateTime::currentDateTime()));
        return;
    }
    emit uhrStellen();
}

void MqttBruecke::spsUhr(const MqttThemen::SpsUhr& u)
{
    m_diagnose.uhr = u;
    diagnoseSenden();
}

void MqttBruecke::beiNachricht(const QString& thema, const QByteArray& inhalt, bool retained)
{
    if (!m_e.discovery.isEmpty() && thema == MqttThemen::homeAssistantStatus(m_e.discovery)) {
        // Home Assistant started (again): it reads the discovery anew. A
        // retained "online" is an old one; the connect sent everything already.
        if (inhalt == MqttThemen::Online && !retained && !m_beenden && !m_geburt.isActive()) {
            // Gives 0 up to and including m_geburtsPauseMs. The sum is made in 64 bits, so adding
            // 1 cannot overflow.
            const int pause = int(QRandomGenerator::global()->bounded(qint64(m_geburtsPauseMs) + 1));
            melde(Stufe::Info, QStringLiteral("MQTT: Home Assistant meldet sich, Discovery in %1 s neu gesendet")
                                   .arg(pause / 1000.0, 0, 'f', 1));
            m_geburt.start(pause);
        }
        return;
    }
    const QString knopfAnfang = MqttThemen::knopf(m_e.praefix, QString());
    // knopfAnfang is the part all button topics share, made with an empty name; what follows it is
    // the button's name. This has to come before befehl(), which would otherwise be given button
    // topics too.
    if (thema.startsWith(knopfAnfang)) {
        knopfGedrueckt(thema.mid(knopfAnfang.size()), inhalt, retained);
        return;
    }
    QString grund;
    const auto b = MqttThemen::befehl(m_e.praefix, thema, inhalt, &grund);
    // Only well-formed commands count as arriving too late. Malformed ones still go on to
    // abgelehnt() below.
    if (b && (m_gesperrt || m_beenden)) {
        ++m_nachSperre;
        return;
    }
    if (b && retained)
        grund = QStringLiteral("eine gespeicherte (retained) Nachricht ist kein neuer Befehl");
    else if (b && !m_e.schreiben)
        grund = QStringLiteral("MQTT/Schreiben ist aus");
    // Holds either the parser's reason or one of the two above. Below this point b is used
    // unchecked, so befehl() has to give a reason whenever it returns nothing.
    if (!grund.isEmpty()) {
        abgelehnt(thema, grund);
        return;
    }
    melde(Stufe::Info, QStringLiteral("MQTT: Befehl %1 %2")
                           .arg(MqttThemen::spurName(b->spur))
                           .arg(b->ein ? QStringLiteral("ein") : QStringLiteral("aus")));
    emit schaltbefehl(b->spur, b->ein);
}

bool MqttBruecke::abgelehnt(const QString& thema, const QString& grund)
{
    ++m_abgelehntGesamt;
    // An empty result means the message is held back. Otherwise it is the number held back on this
    // topic since, so 0 adds no remark and 7 is named in the line.
    const auto zurueck = m_bremse.durchlassen(thema, m_uhr.elapsed());
    if (!zurueck) {
        const qint64 ende = m_bremse.fensterEndeMs();
        // Without this timer, messages held back would go unreported if no further one arrived on
        // their topic.
        if (ende >= 0 && !m_bremsTimer.isActive())
            m_bremsTimer.start(int(std::max<qint64>(0, ende - m_uhr.elapsed())));
        return false;
    }
    const QString dazu = *zurueck > 0
                             ? QStringLiteral(" (%1 weitere auf diesem Thema in der letzten Minute nicht gemeldet)")
                                   .arg(*zurueck)
                             : QString();
    melde(Stufe::Warnung,
          QStringLiteral("MQTT: Nachricht auf \"%1\" ignoriert: %2%3").arg(zeigbar(thema), grund, dazu));
    return true;
}

void MqttBruecke::zurueckgehaltenMelden()
{
    // Runs when a brake window ends and once more from fertig(), which has stopped the timer by
    // then.
    const int n = m_bremse.nochZuMelden(m_uhr.elapsed(), m_beenden);
    if (n > 0)
        melde(Stufe::Warnung, QStringLiteral("MQTT: %1 weitere Nachrichten auf Befehlsthemen ignoriert, nicht einzeln "
                                             "gemeldet")
                                  .arg(n));
}

void MqttBruecke::befehleSperren()
{
    if (m_gesperrt)
        return;
    // Set before unsubscribing, because messages already on their way can still arrive and must
    // then be counted and not carried out.
    m_gesperrt = true;
    if (verbunden() && m_e.schreiben)
        m_verbindung->abbestellen(MqttThemen::befehle(m_e.praefix));
    if (verbunden())
        m_verbindung->abbestellen(MqttThemen::knoepfe(m_e.praefix));
}

void MqttBruecke::beenden(int fristMs)
{
    if (m_beenden)
        return;
    befehleSperren();
    m_beenden = true;
    m_frische.stop();
    m_geburt.stop();
    m_discoveryKnopf.stop();
    // Sent directly, since the message's id is needed: beiZugestellt() waits for exactly this one.
    // The commands are locked before it, while the connection still takes the unsubscribing.
    if (verbunden())
        m_offlineMid = m_verbindung->senden(MqttThemen::status(m_e.praefix), MqttThemen::Offline, QoS, true);
    if (m_offlineMid < 0) {
        if (m_verbindung)
            m_verbindung->trennen();
        // Queued, so that this call returns to its caller before fertig() runs from the event
        // loop.
        QMetaObject::invokeMethod(this, &MqttBruecke::fertig, Qt::QueuedConnection);
        return;
    }
    m_frist.start(fristMs);
}

void MqttBruecke::beiZugestellt(int mid)
{
    // Confirmations of earlier messages also arrive here and are passed over. Disconnecting on one
    // of them could cut off "offline" before the broker has it.
    if (m_beenden && mid == m_offlineMid && !m_fertig)
        m_verbindung->trennen(); // getrennt() follows and ends it
}

void MqttBruecke::fertig()
{
    // Delivery with disconnect, the time limit and the queued call can all lead here; whichever is
    // first wins, so beendet is emitted once.
    if (m_fertig)
        return;
    m_fertig = true;
    m_frist.stop();
    // Stopped before the last report, so that it cannot fire afterwards and log a line behind the
    // end.
    m_bremsTimer.stop();
    zurueckgehaltenMelden();
    if (m_nachSperre > 0)
        melde(Stufe::Warnung,
              QStringLiteral("MQTT: %1 Befehle kamen nach dem Ende der Befehle und wurden nicht ausgeführt")
                  .arg(m_nachSperre));
    if (m_offlineMid >= 0)
        melde(Stufe::Info, QStringLiteral("MQTT: \"offline\" gemeldet, abgemeldet von %1").arg(ziel()));
    emit beendet();
}
