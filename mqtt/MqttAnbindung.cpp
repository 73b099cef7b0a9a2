// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/MqttAnbindung.h"

#include "messung/Frische.h"
#include "messung/Messkern.h"
#include "mqtt/MqttThemen.h"
#include "plc/LinkClient.h"
#include "plc/LinkDienst.h"

#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <utility>

// Connects the poll results, a link client of its own and the MQTT bridge. Poll signals run
// straight into m_bruecke, while two timers start reads through m_sps whose reply callbacks hand
// good values to the bridge. In the other direction the bridge's signals become PLC writes: track
// commands wait in m_befehle and befehlWeiter() sends them one at a time, and clock settings go
// out from uhrStellen(). starten() begins the reading, anhalten() sets m_angehalten, which every
// read checks, and beenden() calls anhalten() itself before it ends the bridge.
MqttAnbindung::MqttAnbindung(Messkern& kern, MqttEinstellungen einstellungen, QObject* parent)
    : QObject(parent)
    , m_bruecke(std::move(einstellungen))
    , m_sps(new LinkClient(kern.sps().link(), this))
    , m_eigenerAnteil(m_bruecke.einstellungen().fernAnteil)
    , m_anteil(&m_eigenerAnteil)
{
    m_anteilTakt.setSingleShot(true);
    connect(&m_anteilTakt, &QTimer::timeout, this, &MqttAnbindung::befehlWeiter);
    m_bruecke.setzeFrischeMs(Frische::Perioden * Messkern::TaktMs);
    // Among the program's own files: which discovery topics it published.
    m_bruecke.setzeThemenDatei(QDir(Einstellungen::zustandsOrdner()).filePath(QStringLiteral("Korvane-mqtt-discovery.txt")));
    // This gives the bridge a new counter bound to the file, so it has to come before the first
    // run times are handed over.
    m_bruecke.setzeEnergieDatei(QDir(Einstellungen::zustandsOrdner()).filePath(QStringLiteral("Korvane-energie.json")));
    m_bruecke.setzeSchaetzung(schaetzung(Einstellungen::anlage()));
    connect(&kern, &Messkern::zustand, &m_bruecke, &MqttBruecke::zustand);
    // The bridge hears the outcome first, because minutenLesen() asks it whether the PLC answers.
    // The first good poll thus brings the run times at once instead of up to a minute later.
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
    // Any other asker's good write is news: a window's, a remote desktop's.
    connect(&kern.sps().link(), &Link::ergebnis, this, [this](const Ergebnis& e) {
        // This object's own writes are left out: their reply callbacks already arrange the
        // read-back, and a track would otherwise be read twice.
        if (e.ok() && !e.anfrage.istLesen() && e.anfrage.wer != m_sps->wer())
            geschrieben(e.anfrage.db, e.anfrage.dw, e.anfrage.wortzahl());
    });
    connect(&m_bruecke, &MqttBruecke::meldung, this, &MqttAnbindung::meldung);
    connect(&m_bruecke, &MqttBruecke::schaltbefehl, this, &MqttAnbindung::schalten);
    connect(&m_bruecke, &MqttBruecke::uhrStellen, this, &MqttAnbindung::uhrStellen);
    m_spurenTakt.setInterval(SpurenTaktMs);
    connect(&m_spurenTakt, &QTimer::timeout, this, &MqttAnbindung::spurenLesen);
    m_minutenTakt.setInterval(MinutenTaktMs);
    connect(&m_minutenTakt, &QTimer::timeout, this, &MqttAnbindung::minutenLesen);
}

MqttAnbindung::~MqttAnbindung() = default;

void MqttAnbindung::starten()
{
    m_bruecke.starten();
    // Only the tracks are read here. The minute values wait for the first good poll, which the
    // constructor's handler watches for.
    spurenLesen();
    m_spurenTakt.start();
    m_minutenTakt.start();
}

void MqttAnbindung::konfigurieren(MqttEinstellungen einstellungen)
{
    m_bruecke.konfigurieren(std::move(einstellungen));
}

MqttThemen::Schaetzung MqttAnbindung::schaetzung(const Anlageneinstellungen& a)
{
    MqttThemen::Schaetzung s;
    s.leistungKw = a.brennerleistung;
    s.heizwert = a.heizwert;
    s.oel = a.brennstoff == Anlageneinstellungen::Brennstoff::Oel;
    return s;
}

void MqttAnbindung::setzeAnlage(const Anlageneinstellungen& a)
{
    m_bruecke.setzeSchaetzung(schaetzung(a));
}

void MqttAnbindung::anhalten()
{
    // Set before befehlWeiter() runs, which then no longer asks the share. With three tracks
    // waiting, the first write goes out now and each of the others from the reply before it.
    m_angehalten = true;
    m_spurenTakt.stop();
    m_minutenTakt.stop();
    m_bruecke.befehleSperren();
    // The commands taken still go out, without waiting for the share.
    m_anteilTakt.stop();
    befehlWeiter();
}

void MqttAnbindung::beenden(std::function<void()> weiter)
{
    anhalten();
    // Writes already asked for may still go out while the broker is told
    // "offline"; what has not when that is done is lost with the program.
    connect(&m_bruecke, &MqttBruecke::beendet, this, [this, weiter] {
        // Counts both the track commands overwritten while they waited and the clock presses that
        // came during a running clock setting.
        if (m_ersetzt > 0)
            Q_EMIT meldung(MqttBruecke::Stufe::Info,
                           QStringLiteral("MQTT: %1 Befehle durch einen neueren für dieselbe Spur oder die Uhr ersetzt")
                               .arg(m_ersetzt));
        if (offeneBefehle() > 0)
            Q_EMIT meldung(MqttBruecke::Stufe::Warnung,
                           QStringLiteral("MQTT: %1 angenommene Befehle beim Ende nicht mehr geschrieben (verworfen)")
                               .arg(offeneBefehle()));
        weiter();
    }, Qt::SingleShotConnection);
    m_bruecke.beenden();
}

void MqttAnbindung::spurenLesen()
{
    // Any request of this client that is still open, a write included, makes the round drop out.
    // The next timer tick tries again.
    if (m_angehalten || m_sps->offen() > 0)
        return;
    for (int p = 0; p < Anlagenadressen::SchaltuhrSpuren; ++p)
        spurLesen(p);
}

void MqttAnbindung::spurLesen(int p)
{
    // Checked here as well as in spurenLesen(), since the delayed read-back and geschrieben() come
    // here directly and may do so after anhalten().
    if (m_angehalten)
        return;
    const LinkClient::Protokoll log{QStringLiteral("Schaltzustand Spur %1 Hex:").arg(p), 1, true};
    // A failed read or a reply of another length than two bytes reports nothing, so the bridge
    // keeps the last state it knew.
    m_sps->lesen(Anlagenadressen::SchaltuhrDB(p), ZustandDW, 1, NrLesen, log,
                 [this, p](const Ergebnis& a) {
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
                 [this](const Ergebnis& a) {
                     if (!a.ok())
                         return;
                     if (const auto l = MqttThemen::laufzeitenAus(a.daten))
                         m_bruecke.laufzeiten(*l);
                 });
    // Asked without waiting for the run times' reply, so an error there does not cost the clock
    // reading.
    uhrLesen();
}

void MqttAnbindung::schalten(int p, bool ein)
{
    // A newer command for the same track replaces one that still waits.
    if (m_befehle.contains(p))
        ++m_ersetzt;
    // Overwrites a waiting entry: "ein" and then "aus" for track 2 leaves just "aus" and m_ersetzt
    // one higher. A command already with the link has left the map, so a newer one is written
    // after it.
    m_befehle.insert(p, ein);
    befehlWeiter();
}

void MqttAnbindung::befehlWeiter()
{
    // One track write at a time. Whoever calls during a write can leave, because its reply
    // callback calls this method again.
    if (m_schreibt || m_befehle.isEmpty())
        return;
    if (!m_angehalten) {
        const qint64 warten = m_anteil->wartenMs();
        if (warten > 0) {
            // A running timer is left alone. The wait is cut to one window at most, and when it
            // ends this method asks the share anew, so too short a wait does no harm.
            if (!m_anteilTakt.isActive())
                m_anteilTakt.start(int(std::min<qint64>(warten, Leitungsanteil::FensterMs)));
            return;
        }
    }
    // The map is sorted by track, so the lowest track goes first and not the oldest command: with
    // 5 and then 2 waiting, 2 is written first.
    const int p = m_befehle.firstKey();
    const bool ein = m_befehle.take(p);
    QByteArray wort(2, '\0');
    // The second byte is the low one, the same that spurLesen() tests; the high byte stays zero.
    wort[1] = ein ? '\x01' : '\x00';
    const LinkClient::Protokoll log{QStringLiteral("Schaltzustand Spur %1 schreiben Hex:").arg(p), 0, false};
    m_schreibt = true;
    // Runs from the request to its reply, so time spent waiting for a turn on the link is charged
    // too. The lambda's copy keeps the start time.
    QElapsedTimer seit;
    seit.start();
    m_sps->schreiben(Anlagenadressen::SchaltuhrDB(p), ZustandDW, NrSchreiben, wort, log,
                     [this, p, ein, seit](const Ergebnis& a) {
                         // Cleared first, or the befehlWeiter() at the end of this callback would
                         // return at once and the queue would stand still.
                         m_schreibt = false;
                         m_anteil->belegt(seit.elapsed());
                         const QString befehl = QStringLiteral("schaltuhr_%1").arg(p);
                         if (!a.ok()) {
                             m_bruecke.befehlsergebnis(befehl, false,
                                                       QStringLiteral("%1 nicht %2geschaltet, Fehler %3")
                                                           .arg(MqttThemen::spurName(p))
                                                           .arg(ein ? QStringLiteral("ein") : QStringLiteral("aus"))
                                                           .arg(a.fehlerNr()));
                         } else {
                             m_bruecke.befehlsergebnis(befehl, true,
                                                       QStringLiteral("%1 %2geschaltet")
                                                           .arg(MqttThemen::spurName(p))
                                                           .arg(ein ? QStringLiteral("ein") : QStringLiteral("aus")));
                             QTimer::singleShot(RueckleseMs, this, [this, p] { spurLesen(p); });
                         }
                         // Runs after a failure as well, so one track that cannot be written does
                         // not hold up the others.
                         befehlWeiter();
                     });
}

void MqttAnbindung::geschrieben(qint16 db, qint16 dw, int worte)
{
    if (m_angehalten)
        return;
    // Last word written, inclusive. Three words from DW 1 give 3 and touch the switch word DW 3;
    // two words from DW 1 give 2 and do not.
    const int bis = dw + worte - 1;
    for (int p = 0; p < Anlagenadressen::SchaltuhrSpuren; ++p)
        if (db == Anlagenadressen::SchaltuhrDB(p) && dw <= ZustandDW && bis >= ZustandDW)
            spurLesen(p);
    // The PLC takes a clock setting over in its next cycles.
    if (db == UhrDB && dw <= StellDW + StellWorte - 1 && bis >= StellDW)
        QTimer::singleShot(RueckleseMs, this, &MqttAnbindung::uhrLesen);
}

void MqttAnbindung::uhrStellen()
{
    // The program's clock to the second it is written; the PLC takes the
    // record over from DB 9 DW 33 in its next cycles.
    // One at a time: presses while one waits add nothing to the line.
    if (m_offeneBefehle > 0) {
        ++m_ersetzt;
        return;
    }
    // Taken once, so that the record and the message about it name the same time.
    const QDateTime jetzt = QDateTime::currentDateTime();
    const QByteArray satz = MqttThemen::uhrStellsatz(jetzt);
    ++m_offeneBefehle;
    m_sps->schreiben(UhrDB, StellDW, NrStellen, satz, {QStringLiteral("StellZeit in Hex: "), 0, false},
                     [this, jetzt](const Ergebnis& a) {
                         // Lowered before the error check, so a failed setting also makes room for
                         // the next press.
                         --m_offeneBefehle;
                         if (!a.ok()) {
                             m_bruecke.befehlsergebnis(MqttThemen::KnopfUhr, false,
                                                       QStringLiteral("SPS-Uhr nicht gestellt, Fehler %1")
                                                           .arg(a.fehlerNr()));
                             return;
                         }
                         m_bruecke.befehlsergebnis(MqttThemen::KnopfUhr, true,
                                                   QStringLiteral("SPS-Uhr gestellt auf %1")
                                                       .arg(jetzt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
                         // What the PLC holds then, in the diagnostics.
                         QTimer::singleShot(RueckleseMs, this, [this] { uhrLesen(); });
                     });
}

void MqttAnbindung::uhrLesen()
{
    // Needed here too, because the read-back timers may fire after anhalten().
    if (m_angehalten)
        return;
    m_sps->lesen(UhrDB, UhrAbDW, UhrWorte, NrUhr, {QStringLiteral("SPS-Uhr Hex:"), 1, true},
                 [this](const Ergebnis& a) {
                     if (!a.ok())
                         return;
                     if (const auto u = MqttThemen::spsUhrAus(a.daten))
                         m_bruecke.spsUhr(*u);
                 });
}
