// SPDX-License-Identifier: GPL-3.0-or-later
#include "fern/Fernzugriff.h"

#include "mqtt/MqttThemen.h"
#include "plc/Link.h"
#include "plc/LinkClient.h"

#include <algorithm>


namespace {
// A name from outside fit for one log line: no control characters, not endless.
QString zeigbar(const QString& text)
{
    // Cutting comes first, so the loop runs over at most 80 characters however long the name is.
    // Line breaks and tabs are control characters and become "?", which keeps the log entry on one
    // line.
    constexpr int kLaengste = 80;
    QString t = text.left(kLaengste);
    for (QChar& c : t)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    if (text.size() > kLaengste)
        t += QStringLiteral("…");
    return t;
}

// These texts are both the keys under which gebremst() counts messages and the words
// zurueckgehaltenMelden() prints. They contain no asker's name, so all askers share one brake per
// kind.
const QString kFragt = QStringLiteral("fragt");
const QString kWeg = QStringLiteral("ist weg");
const QString kAbgelehnt = QStringLiteral("abgelehnt");
} // namespace

// The line share is either the caller's, which must then outlive its use here, or the object's
// own, built from the settings. That one reads `m_e`, not the parameter, which has been moved from
// by then; `m_e` must therefore be initialised first.
Fernzugriff::Fernzugriff(Link& link, MqttEinstellungen einstellungen, Leitungsanteil* anteil, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_e(std::move(einstellungen))
    , m_sps(new LinkClient(link, this, Vorrang::Fern, QStringLiteral("Fernzugriff")))
    , m_eigenerAnteil(m_e.fernAnteil)
    , m_anteil(anteil ? anteil : &m_eigenerAnteil)
{
    // Every time kept here (last sign of an asker, start of waiting, start of a job, the brake's
    // window) is read from this one clock, so the differences are comparable.
    m_uhr.start();
    connect(&m_verbindung, &MqttVerbindung::verbundenMit, this, &Fernzugriff::beiVerbunden);
    connect(&m_verbindung, &MqttVerbindung::abonniert, this, &Fernzugriff::beiAbonniert);
    connect(&m_verbindung, &MqttVerbindung::getrennt, this, &Fernzugriff::beiGetrennt);
    connect(&m_verbindung, &MqttVerbindung::nachricht, this, &Fernzugriff::beiNachricht);
    // Wakes weiter() once when the share is expected to have room again.
    m_anteilTakt.setSingleShot(true);
    connect(&m_anteilTakt, &QTimer::timeout, this, &Fernzugriff::weiter);
    // Runs only while askers are known: anfrage() starts it with the first one, aufraeumen() stops
    // it after the last.
    m_aufraeumen.setInterval(1000);
    connect(&m_aufraeumen, &QTimer::timeout, this, [this] {
        aufraeumen();
        weiter();
    });
    m_bremsTakt.setSingleShot(true);
    connect(&m_bremsTakt, &QTimer::timeout, this, &Fernzugriff::zurueckgehaltenMelden);
}

Fernzugriff::~Fernzugriff()
{
    anhalten();
}

// Counts the queued requests only; the one already handed to the link has left its queue.
int Fernzugriff::wartend() const
{
    int n = 0;
    for (const auto& [name, f] : m_frager)
        n += int(f.wartend.size());
    return n;
}

// Works once per object. The flag is set before the attempt, so a second call does nothing even if
// the first one failed.
void Fernzugriff::starten()
{
    if (m_gestartet || !m_e.aktiv())
        return;
    m_gestartet = true;
    MqttVerbindung::Ziel z = MqttVerbindung::Ziel::aus(m_e);
    z.sofort = true;
    // The broker publishes this will if the connection breaks without a goodbye, replacing the
    // retained "online" that beiAbonniert() sent.
    z.willeThema = Fernprotokoll::bereitThema(m_e.praefix);
    z.willeInhalt = MqttThemen::Offline;
    z.willeRetained = true;
    QString fehler;
    if (!m_verbindung.starten(z, &fehler))
        melde(MqttBruecke::Stufe::Fehler, QStringLiteral("Fernzugriff: keine Verbindung möglich: %1").arg(fehler));
}

void Fernzugriff::anhalten()
{
    // The destructor calls this as well, so a second run must change nothing.
    if (m_angehalten)
        return;
    // Set before anything else, because weiter() and the connection's slots return early on it: no
    // new request is taken in or started during the shutdown.
    m_angehalten = true;
    // The writes that wait still go out, as a closed window's do; the
    // reads are dropped, and no answer goes out any more.
    for (auto& [name, f] : m_frager)
        for (const Auftrag& a : f.wartend)
            if (a.anfrage.art == Fernprotokoll::Anfrage::Art::Schreiben)
                m_sps->schreiben(a.anfrage.db, a.anfrage.dw, a.anfrage.nummer, a.anfrage.daten, {});
    m_sps->fensterZu();
    // Cleared only now, since the loop above still needed the queued writes. Those went straight
    // to the link client, past the turn order and the line share.
    m_frager.clear();
    m_reihe.clear();
    m_anteilTakt.stop();
    m_aufraeumen.stop();
    m_bremsTakt.stop();
    // A clean goodbye sends no last will: the askers are told here.
    if (m_verbindung.verbunden())
        m_verbindung.senden(Fernprotokoll::bereitThema(m_e.praefix), MqttThemen::Offline, QoS, true);
    // Comes last, as the "offline" message above needs the connection that ends here.
    m_verbindung.trennen();
}

// Subscribes anew on each connection. The departures are requested before the requests, and only
// the message id of the latter is kept, because its confirmation is what makes the service
// available. -1 means that no confirmation is awaited.
void Fernzugriff::beiVerbunden()
{
    m_anfragenMid = -1;
    m_verbindung.abonnieren(Fernprotokoll::alleWeg(m_e.praefix), QoS);
    if (!m_verbindung.abonnieren(Fernprotokoll::alleAnfragen(m_e.praefix), QoS, &m_anfragenMid))
        m_anfragenMid = -1;
}

void Fernzugriff::beiAbonniert(int mid)
{
    // Requests reach it from now on: only now may the askers send them.
    if (m_angehalten || m_anfragenMid < 0 || mid != m_anfragenMid)
        return;
    // Reset so that a repeated confirmation with the same id does not announce the service again.
    m_anfragenMid = -1;
    m_verbindung.senden(Fernprotokoll::bereitThema(m_e.praefix), MqttThemen::Online, QoS, true);
    // Logged on the first connection and after a reported loss. A reconnect whose loss left no
    // reason behind stays silent.
    if (!m_warVerbunden || !m_letzterGrund.isEmpty())
        melde(MqttBruecke::Stufe::Info,
              QStringLiteral("Fernzugriff: Anfragen auf %1 (%2, höchstens %3 Frager, %4 % der Leitung)")
                  .arg(Fernprotokoll::alleAnfragen(m_e.praefix),
                       m_e.schreiben ? QStringLiteral("Lesen und Schreiben") : QStringLiteral("nur Lesen"))
                  .arg(m_e.fernFrager)
                  .arg(m_anteil->prozent()));
    m_warVerbunden = true;
    m_letzterGrund.clear();
}

// Repeated failures with an unchanged reason give one warning. A different reason is reported
// again, and beiAbonniert() clears the stored one, so the same fault after a recovery is reported
// too.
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
    // fragerAus() returns an empty name when the topic is not of the given kind, so the two calls
    // also sort the message into request or departure.
    const QString anfragend = Fernprotokoll::fragerAus(m_e.praefix, QStringLiteral("anfrage"), thema);
    if (!anfragend.isEmpty()) {
        anfrage(anfragend, inhalt);
        return;
    }
    const QString weg = Fernprotokoll::fragerAus(m_e.praefix, QStringLiteral("weg"), thema);
    // A departure with an empty payload is ignored.
    if (!weg.isEmpty() && !inhalt.isEmpty())
        gegangen(weg, QStringLiteral("abgemeldet"));
}

// Checks in this order: name, readability, permitted range, room for a new asker, room in its
// queue. Each refusal is answered at once and ends the call; only a request that passes them all
// is queued.
void Fernzugriff::anfrage(const QString& name, const QByteArray& inhalt)
{
    QString grund;
    QJsonValue id;
    // Read before the name is checked, so that even a refusal over the name can repeat the id and,
    // if readable, what was asked.
    const std::optional<Fernprotokoll::Anfrage> a = Fernprotokoll::anfrageAus(inhalt, &grund, &id);
    if (!Fernprotokoll::fragerGueltig(name)) {
        const QString warum = QStringLiteral("\"%1\" ist keine gültige Client-ID (1 bis %2 Zeichen aus A–Z, a–z, "
                                             "0–9, -, _ und .)")
                                  .arg(zeigbar(name))
                                  .arg(Fernprotokoll::LaengsterFrager);
        ablehnen(name, a ? Fernprotokoll::ablehnung(*a, Fernprotokoll::NichtBedient, warum)
                         : Fernprotokoll::unverstanden(id, warum));
        return;
    }
    const qint64 jetzt = m_uhr.elapsed();
    auto it = m_frager.find(name);
    // Any message with a valid name keeps a known asker alive, even a faulty one. An unknown asker
    // is entered only further down, so faulty requests do not use up one of the limited places.
    if (it != m_frager.end())
        it->second.zuletzt = jetzt;
    if (!a) {
        ablehnen(name, Fernprotokoll::unverstanden(id, QStringLiteral("Anfrage unverständlich: ") + grund));
        return;
    }
    if (!Fernprotokoll::erlaubt(*a, m_e.schreiben, &grund)) {
        ablehnen(name, Fernprotokoll::ablehnung(*a, Fernprotokoll::NichtBedient, grund));
        return;
    }
    if (it == m_frager.end()) {
        // Askers marked as gone still count while writes of theirs wait or a request runs, because
        // their entry exists until vergessenWennLeer() removes it.
        if (int(m_frager.size()) >= m_e.fernFrager) {
            ablehnen(name, Fernprotokoll::ablehnung(
                               *a, Fernprotokoll::NichtBedient,
                               QStringLiteral("schon %1 Frager bekannt (MQTT/FernFrager); neue erst, wenn einer "
                                              "gegangen ist")
                                   .arg(m_e.fernFrager)));
            return;
        }
        it = m_frager.emplace(name, Frager{}).first;
        it->second.zuletzt = jetzt;
        gebremst(kFragt, MqttBruecke::Stufe::Info, QStringLiteral("Fernzugriff: %1 fragt").arg(name));
        if (!m_aufraeumen.isActive())
            m_aufraeumen.start();
    }
    Frager& f = it->second;
    // An asker that returns while its old writes are still waiting takes up its existing entry
    // again.
    f.weg = false;
    // The running request counts as well: with a limit of 4, three waiting and one running are
    // enough to refuse the next.
    if (int(f.wartend.size()) + (f.laeuft ? 1 : 0) >= HoechstensWartend) {
        ablehnen(name, Fernprotokoll::ablehnung(*a, Fernprotokoll::NichtBedient,
                                                QStringLiteral("schon %1 Anfragen warten").arg(HoechstensWartend)));
        return;
    }
    f.wartend.push_back({*a, jetzt});
    // A name stands in the turn order at most once, however many requests it has waiting; weiter()
    // relies on this for taking turns.
    if (std::find(m_reihe.cbegin(), m_reihe.cend(), name) == m_reihe.cend())
        m_reihe.push_back(name);
    weiter();
}

// Starts the next request, at most one at a time. It is called after each queued request, after
// each result and by two timers, so it must cope with having nothing to do.
void Fernzugriff::weiter()
{
    if (m_laeuft || m_angehalten)
        return;
    // Expired requests are refused first, so that none of them is still sent to the link.
    // aufraeumen() does not call back into weiter().
    aufraeumen();
    while (!m_reihe.empty()) {
        // With the share used up, everything stays queued and the timer tries again. A timer
        // already running is left alone, so new requests do not push its end back.
        const qint64 warten = m_anteil->wartenMs();
        if (warten > 0) {
            if (!m_anteilTakt.isActive())
                m_anteilTakt.start(int(std::min<qint64>(warten, Leitungsanteil::FensterMs)));
            return;
        }
        // If A has two requests waiting and B one, the order is A, B, A: a name with more work
        // goes to the back again.
        const QString name = m_reihe.front();
        m_reihe.pop_front();
        auto it = m_frager.find(name);
        // Names are not removed from the turn order when an asker is forgotten or its requests are
        // dropped or expire, so a stale one is skipped here.
        if (it == m_frager.end() || it->second.wartend.empty())
            continue;
        Frager& f = it->second;
        // Copied, because pop_front() destroys the queued original.
        const Fernprotokoll::Anfrage a = f.wartend.front().anfrage;
        f.wartend.pop_front();
        // One request a turn: the others' go first before its next.
        if (!f.wartend.empty())
            m_reihe.push_back(name);
        // Both marks are set before the job is handed over, and fertig() clears them. Until then
        // `m_laeuft` blocks the next start and `laeuft` keeps the asker's entry from being
        // forgotten.
        f.laeuft = true;
        m_laeuft = true;
        const qint64 ab = m_uhr.elapsed();
        const LinkClient::Protokoll protokoll{
            QStringLiteral("Fernanfrage von %1, DB %2 ab DW %3 Hex:").arg(name).arg(a.db).arg(a.dw)};
        // Name and request are captured by value, since the locals are gone when the result
        // arrives later.
        auto ende = [this, name, a, ab](const Ergebnis& e) { fertig(name, a, ab, e); };
        if (a.art == Fernprotokoll::Anfrage::Art::Lesen)
            m_sps->lesen(a.db, a.dw, a.worte, a.nummer, protokoll, ende);
        else
            m_sps->schreiben(a.db, a.dw, a.nummer, a.daten, protokoll, ende);
        return;
    }
}

void Fernzugriff::fertig(const QString& name, const Fernprotokoll::Anfrage& a, qint64 ab, const Ergebnis& ergebnis)
{
    m_laeuft = false;
    // Charges the whole time from handing over to the result: started at 10000 ms and answered at
    // 10180 ms counts as 180 ms. This must precede weiter() below, which asks the share whether
    // the next request may start.
    m_anteil->belegt(m_uhr.elapsed() - ab);
    antworten(name, Fernprotokoll::antwortAus(a, ergebnis));
    // Looked up afresh, as the entry may have been removed while the job ran.
    auto it = m_frager.find(name);
    if (it != m_frager.end()) {
        it->second.laeuft = false;
        vergessenWennLeer(name);
    }
    // From the answer: the next request queues behind the others that wait
    // for the line (the poll first).
    weiter();
}

void Fernzugriff::aufraeumen()
{
    const qint64 jetzt = m_uhr.elapsed();
    QStringList still;
    for (auto& [name, f] : m_frager) {
        // What a gone asker still has waiting are writes, and these are to go out without a time
        // limit.
        if (f.weg)
            continue;
        // A request waiting so long gets its refusal before its asker gives up.
        while (!f.wartend.empty() && jetzt - f.wartend.front().seit >= WarteFristMs) {
            // Copied before the removal, as the refusal needs its contents. The queue is in order
            // of arrival, so the loop can stop at the first request that is young enough.
            const Auftrag a = f.wartend.front();
            f.wartend.pop_front();
            ablehnen(name, Fernprotokoll::ablehnung(
                               a.anfrage, Fernprotokoll::NichtBedient,
                               QStringLiteral("%1 s auf die Leitung gewartet: die Fernanfragen haben ihren Anteil "
                                              "(%2 %, MQTT/FernAnteil) ausgeschöpft oder die Leitung ist belegt")
                                   .arg(double(jetzt - a.seit) / 1000.0, 0, 'f', 1)
                                   .arg(m_anteil->prozent())));
        }
        // Silence alone is not enough: an asker with a request waiting or running is kept.
        if (jetzt - f.zuletzt >= m_ruheFristMs && f.wartend.empty() && !f.laeuft)
            still << name;
    }
    // Done after the loop, because gegangen() may erase entries from the map that the loop walks
    // through.
    for (const QString& name : std::as_const(still))
        gegangen(name, QStringLiteral("still"));
    if (m_frager.empty())
        m_aufraeumen.stop();
}

// Not retained, so the broker does not hand an old answer to an asker that subscribes later.
void Fernzugriff::antworten(const QString& frager, const Fernprotokoll::Antwort& antwort)
{
    m_verbindung.senden(Fernprotokoll::antwortThema(m_e.praefix, frager), Fernprotokoll::antwortJson(antwort), QoS,
                        false);
}

// The answer goes out each time; only the log entry is subject to the brake.
void Fernzugriff::ablehnen(const QString& frager, const Fernprotokoll::Antwort& antwort)
{
    antworten(frager, antwort);
    gebremst(kAbgelehnt, MqttBruecke::Stufe::Warnung,
             QStringLiteral("Fernzugriff: Anfrage von %1 abgelehnt: %2").arg(zeigbar(frager), antwort.grund));
}

void Fernzugriff::gegangen(const QString& frager, const QString& warum)
{
    auto it = m_frager.find(frager);
    // A second departure, say a last will after the silence limit, is not logged again.
    if (it == m_frager.end() || it->second.weg)
        return;
    Frager& f = it->second;
    f.weg = true;
    // Its reads that wait are dropped; its writes still go out.
    f.wartend.erase(std::remove_if(f.wartend.begin(), f.wartend.end(),
                                   [](const Auftrag& a) { return a.anfrage.art == Fernprotokoll::Anfrage::Art::Lesen; }),
                    f.wartend.end());
    gebremst(kWeg, MqttBruecke::Stufe::Info, QStringLiteral("Fernzugriff: %1 ist weg (%2)").arg(frager, warum));
    // Removes the entry at once if nothing is left; otherwise fertig() does so after the last
    // write.
    vergessenWennLeer(frager);
}

void Fernzugriff::vergessenWennLeer(const QString& frager)
{
    auto it = m_frager.find(frager);
    if (it != m_frager.end() && it->second.weg && it->second.wartend.empty() && !it->second.laeuft)
        m_frager.erase(it);
}

void Fernzugriff::melde(MqttBruecke::Stufe stufe, const QString& text)
{
    Q_EMIT meldung(stufe, text);
}

// The brake returns nothing when the message must be held back, otherwise the number held back
// before it. Of a held-back message only the kind and whether it was a warning are kept, the
// latest one deciding; the text is lost.
void Fernzugriff::gebremst(const QString& art, MqttBruecke::Stufe stufe, const QString& text)
{
    const std::optional<int> zurueck = m_bremse.durchlassen(art, m_uhr.elapsed());
    if (!zurueck) {
        m_zurueckgehalten[art] = stufe == MqttBruecke::Stufe::Warnung;
        // Makes sure the held-back count is reported even if no further message of that kind
        // follows.
        if (!m_bremsTakt.isActive())
            m_bremsTakt.start(int(Meldebremse::FensterMs));
        return;
    }
    melde(stufe, *zurueck > 0 ? text + QStringLiteral(" (und %1 weitere seit der letzten Meldung)").arg(*zurueck)
                              : text);
}

void Fernzugriff::zurueckgehaltenMelden()
{
    // What the brake held back in the last minute, a line per kind.
    for (auto it = m_zurueckgehalten.begin(); it != m_zurueckgehalten.end();) {
        // A kind that the brake does not release yet stays in the map and is tried again a second
        // later.
        const std::optional<int> n = m_bremse.durchlassen(it->first, m_uhr.elapsed());
        if (!n) {
            ++it;
            continue;
        }
        // Zero means that a message let through in the meantime has already named the count; the
        // entry is then dropped without a line.
        if (*n > 0)
            melde(it->second ? MqttBruecke::Stufe::Warnung : MqttBruecke::Stufe::Info,
                  QStringLiteral("Fernzugriff: %1 weitere Meldungen \"%2\" in der letzten Minute, nicht einzeln "
                                 "gemeldet")
                      .arg(*n)
                      .arg(it->first));
        // erase() returns the next entry, which is why the loop header has no increment and only
        // the branch above advances.
        it = m_zurueckgehalten.erase(it);
    }
    if (!m_zurueckgehalten.empty())
        m_bremsTakt.start(1000);
}
