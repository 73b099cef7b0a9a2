// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/PlcLink.h"

#include "convert/ModBasis.h"

#include <QDeadlineTimer>

namespace {
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr char ACK = 0x06;
constexpr char DLE = 0x10;
constexpr char DC2 = 0x12;
constexpr char NAK = 0x15;
constexpr char SYN = 0x16;

// Function codes.
constexpr char FunktionBaustein = 0x1A; // address and length of a block
constexpr char FunktionLesen = 0x04;
constexpr char FunktionSchreiben = 0x03;

// No reply of this program's requests comes near this; a line that floods
// bytes beyond it cannot be sending a valid reply, so the rest is dropped.
constexpr qsizetype MaxEmpfang = 64 * 1024;

QByteArray bytes(std::initializer_list<char> liste)
{
    return QByteArray(liste.begin(), static_cast<qsizetype>(liste.size()));
}

const QByteArray kStx = bytes({STX});
const QByteArray kDleAck = bytes({DLE, ACK});
const QByteArray kDleAckStx = bytes({DLE, ACK, STX});
const QByteArray kSynDleEtx = bytes({SYN, DLE, ETX});
const QByteArray kDc2DleEtx = bytes({DC2, DLE, ETX});

QByteArray wortBytes(qint32 wert)
{
    return bytes({static_cast<char>((wert >> 8) & 0xFF), static_cast<char>(wert & 0xFF)});
}

int byteAt(const QByteArray& b, qsizetype i)
{
    return static_cast<quint8>(b[i]);
}

// A reply ends with DLE ETX. Data that end in a DLE travel as DLE DLE ETX,
// so the closing DLE is a real one only when the run of DLEs before the ETX
// has odd length; otherwise the buffer stops inside the data.
bool endetMitDleEtx(const QByteArray& r)
{
    if (r.size() < 2 || r.back() != ETX)
        return false;
    qsizetype run = 0;
    for (qsizetype i = r.size() - 2; i >= 0 && r[i] == DLE; --i)
        ++run;
    return run % 2 == 1;
}

// Words of a write: the bytes halved, halves rounded to the even neighbour
// (39 bytes → 20 words, 41 → 20, 3 → 2, 1 → 0).
qint16 worteAusBytes(qsizetype n)
{
    qsizetype half = n / 2;
    if (n % 2 == 1 && half % 2 == 1)
        ++half;
    return static_cast<qint16>(qMin<qsizetype>(half, 32767));
}
} // namespace

QString mitVorzeichenstelle(qint64 wert)
{
    return wert < 0 ? QString::number(wert) : QLatin1Char(' ') + QString::number(wert);
}

PlcLink::PlcLink(Transport& leitung, ProtocolLog& protokoll, QObject* parent)
    : QObject(parent)
    , m_leitung(leitung)
    , m_protokoll(protokoll)
{
    m_schrittTakt.setSingleShot(true);
    m_schrittTakt.setInterval(0);
    connect(&m_schrittTakt, &QTimer::timeout, this, [this] { treiben(true); });
    Timer1.setSingleShot(true);
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(m_zeitlimitMs);
    // Each event of the line, and the time-out, is followed by the next
    // step of the request that waits for it.
    connect(&Timer1, &QTimer::timeout, this, [this] {
        Timer1_Timer();
        nachEreignis();
    });
    connect(&m_leitung, &Transport::readyRead, this, [this] {
        empfangen();
        // A transport that says when the read has settled gets the step
        // then, in the same wake-up; otherwise after the event's handlers,
        // in the next pass of the event loop.
        if (m_leitung.settlesReads())
            m_nachLesen = true;
        else
            nachEreignis();
    });
    connect(&m_leitung, &Transport::readSettled, this, [this] {
        if (!m_nachLesen)
            return;
        m_nachLesen = false;
        if (m_belegt && !m_schrittGeplant && !m_imSchritt)
            treiben(true);
    });
    connect(&m_leitung, &Transport::lineEvent, this, [this](int ereignis) {
        leitungsereignis(ereignis);
        nachEreignis();
    });
    connect(&m_leitung, &Transport::deviceLost, this, [this] {
        geraetVerloren();
        nachEreignis();
    });
    connect(&m_leitung, &Transport::notSent, this, [this](int bytes) {
        nichtGesendet(bytes);
        nachEreignis();
    });
    connect(&m_leitung, &Transport::logLine, this, [this](int stufe, const QString& text) {
        if (DebugInfo <= stufe)
            Schreib_MyString(text);
    });
}

PlcLink::~PlcLink()
{
    Timer1.stop();
    if (m_leitung.isOpen())
        m_leitung.close();
}

// ---- request interface -------------------------------------------------------

bool PlcLink::beginnen(const Anfrage& anfrage, const Protokollvorspann& vorspann)
{
    if (State != Ruhe || m_belegt)
        return false;
    if (DebugInfo == 3 && !vorspann.zeile.isEmpty()) {
        Schreib_MyString(vorspann.zeile);
        Schreib_MyHex(vorspann.hex);
    }
    m_anfrage = anfrage;
    m_platz.DB_Akt = anfrage.db;
    m_platz.DW_Akt = anfrage.dw;
    if (anfrage.istLesen()) {
        m_platz.Auftrag = 1;
        m_platz.Länge_Akt = anfrage.worte;
        m_platz.Gelesen.clear();
    } else {
        m_platz.Auftrag = 2;
        m_platz.Länge_Akt = worteAusBytes(anfrage.daten.size());
        m_platz.Schreibdaten = anfrage.daten;
    }
    Nummer_Akt = anfrage.nummer;
    m_platz.Fertig = false;
    m_belegt = true;
    Q_EMIT auftragBegonnen(Nummer_Akt);
    // Pending events run before the first step.
    schrittPlanen();
    return true;
}

// Steps run one after the other while each does something. Pending events
// (received bytes, the time-out) run between steps, except where none can
// be pending: after a step that sent a telegram (no reply can have come)
// and after the step that followed an event (its events have just run). A
// step that found nothing to do ends the pass: the next event (bytes, a line
// event, the time-out, which always runs then) steps on.
void PlcLink::treiben(bool ereignisseVorher)
{
    m_schrittGeplant = false;
    m_nachLesen = false;
    if (!m_belegt)
        return;
    m_imSchritt = true;
    for (;;) {
        m_gesendet = false;
        const bool getan = as511(ComNummer);
        if (m_platz.Fertig) {
            m_imSchritt = false;
            abschliessen();
            return;
        }
        if (!getan) {
            if (!Timer1.isActive())
                Timer1.start(m_zeitlimitMs); // never wait without a time-out
            break;
        }
        const bool laufenLassen = !m_gesendet && !ereignisseVorher;
        ereignisseVorher = false;
        if (laufenLassen) {
            schrittPlanen();
            break;
        }
    }
    m_imSchritt = false;
}

void PlcLink::schrittPlanen()
{
    if (m_schrittGeplant)
        return;
    m_schrittGeplant = true;
    // A zero timer, not a posted call: the event loop looks at the line (and
    // takes bytes that have come) before it runs timers, as it runs every
    // pending event before the step.
    m_schrittTakt.start();
}

void PlcLink::nachEreignis()
{
    // The step runs once the event's handler has returned, never inside the
    // transport's signal (whose handler may not have settled the device's
    // state yet); a step already waiting comes after this event anyway. By
    // the zero timer, as every other step: a posted call would wake the
    // link's own event loop through its wake-up file each time.
    if (!m_belegt || m_schrittGeplant || m_imSchritt)
        return;
    schrittPlanen();
}

void PlcLink::abschliessen()
{
    const Linkfehler f = linkfehlerAus(m_platz.FehlerNr);
    Ergebnis e;
    if (f == Linkfehler::Keiner) {
        e = Ergebnis::gut(m_anfrage, m_platz.Gelesen);
    } else {
        // A failed read carries no data, even when its data had come before
        // the failure (a time-out or a lost adapter after the last reply).
        const QString grund = f == Linkfehler::PortNichtOffen && !m_portFehler.isEmpty()
            ? linkfehlerText(f) + QStringLiteral(": ") + m_portFehler
            : QString();
        e = Ergebnis::fehlgeschlagen(m_anfrage, f, grund);
    }
    Q_EMIT beendet(e);
}

// ---- engine ------------------------------------------------------------------

bool PlcLink::sendeSchritt(const QByteArray& telegramm, Zustand naechster, bool pufferLeeren)
{
    m_platz.SendeStr = telegramm;
    // The line is quiet now, the PLC having answered the last telegram, so
    // the device's settings may change: the threshold for the reply is set
    // before the telegram goes out, never while it is on the line.
    schwelleVorSenden(naechster);
    Sende_Str(m_platz.SendeStr);
    State = naechster;
    if (pufferLeeren)
        m_platz.Empfangspuffer.clear();
    return true;
}

void PlcLink::schwelleVorSenden(int wartend)
{
    // The reply wakes the engine once its first bytes are in, not at each of
    // them: at two bytes for a reply of two or more, so that a NAK (10 15)
    // in its place is seen at once; then the rest of it (leseSchwelle). A
    // state that awaits no reply leaves the threshold as it is.
    const qsizetype laenge = antwortLaenge(wartend);
    if (laenge > 0)
        m_leitung.setReadThreshold(static_cast<int>(qMin(laenge, qsizetype(2))));
}

// The bytes the reply awaited in `zustand` has at least; 0 when that state
// awaits none.
qsizetype PlcLink::antwortLaenge(int zustand) const
{
    switch (zustand) {
    case AdrWarteStx:
    case AdrWarteStx2:
    case LesWarteStx:
    case LesWarteStx2:
    case SchrWarteStx:
        return kStx.size();
    case AdrWarteVerbunden:
    case LesWarteVerbunden:
    case SchrWarteVerbunden:
        return kDleAck.size();
    case AdrWarteFunktionQuittung:
    case LesWarteFunktionQuittung:
    case SchrWarteFunktionQuittung:
        return kSynDleEtx.size();
    case AdrWarteAntwortStx:
    case LesWarteAntwortStx:
    case SchrWarteAntwortStx:
        return kDleAckStx.size();
    case AdrWarteEnde:
    case LesWarteEnde:
        return kDc2DleEtx.size();
    case AdrEmpfangeAdresse:
        return 15;
    case LesEmpfangeDaten:
        return 2 * static_cast<qsizetype>(qMax<qint16>(0, m_platz.Länge_Akt)) + 7; // five bytes, the data, DLE ETX
    default:
        return 0;
    }
}

void PlcLink::leseSchwelle()
{
    // The device may report part of a reply before the threshold (a
    // pseudo-terminal does, in pieces of 128): the rest is then awaited.
    // The block address and data replies are longer when their data hold
    // DLEs: once their shortest length is in, the rest comes byte by byte.
    const qsizetype laenge = antwortLaenge(State);
    const qsizetype rest = laenge - m_platz.Empfangspuffer.size();
    if (rest > 0)
        m_leitung.setReadThreshold(static_cast<int>(qMin(rest, qsizetype(255))));
    else if (State == AdrEmpfangeAdresse || State == LesEmpfangeDaten)
        m_leitung.setReadThreshold(1);
}

bool PlcLink::warteSchritt(const QByteArray& antwort, Zustand naechster)
{
    m_platz.WarteStr = antwort;
    if (Warte_auf_Str(m_platz.WarteStr) != 0)
        return false;
    State = naechster;
    return true;
}

bool PlcLink::as511(qint16 comNummer)
{
    bool getan = false;
    switch (State) {
    case Ruhe:
        if (m_platz.Auftrag == 1 || m_platz.Auftrag == 2) {
            Timer1.stop();
            m_platz.Fertig = false;
            State = PortOeffnen;
            getan = true;
        } else if (m_platz.Auftrag != 0) {
            m_platz.FehlerNr = UngueltigerAuftrag;
        }
        break;

    case PortOeffnen:
        m_platz.FehlerNr = KeinFehler;
        m_seitSchlussantwort.invalidate();
        if (!m_leitung.isOpen() && !m_leitung.open(comNummer)) {
            portNichtGeoeffnet(m_leitung.openError());
            State = Ruhe;
            m_platz.Auftrag = 0;
            m_platz.FehlerNr = PortNichtOffen;
            m_platz.Fertig = true;
            freigeben();
            getan = true;
            break;
        }
        portGeoeffnet();
        State = AdrVerbinden;
        Timer1.setInterval(m_zeitlimitMs);
        getan = true;
        break;

    // Connection and block address phase.
    case AdrVerbinden:
        getan = sendeSchritt(kStx, AdrWarteVerbunden);
        m_platz.RThreshold = 2;
        break;
    case AdrWarteVerbunden: getan = warteSchritt(kDleAck, AdrSendeFunktion); break;
    case AdrSendeFunktion:
        getan = sendeSchritt(bytes({FunktionBaustein}), AdrWarteStx);
        m_platz.RThreshold = 1;
        break;
    case AdrWarteStx: getan = warteSchritt(kStx, AdrQuittung1); break;
    case AdrQuittung1: getan = sendeSchritt(kDleAck, AdrWarteFunktionQuittung); break;
    case AdrWarteFunktionQuittung: getan = warteSchritt(kSynDleEtx, AdrSendeAnfrage); break;
    case AdrSendeAnfrage:
        getan = sendeSchritt(kDleAck + bytes({0x01, static_cast<char>(m_platz.DB_Akt & 0xFF), DLE, EOT}), AdrWarteAntwortStx);
        break;
    case AdrWarteAntwortStx:
        getan = warteSchritt(kDleAckStx, AdrQuittung2);
        if (getan)
            m_platz.Empfangspuffer.clear();
        break;
    case AdrQuittung2: getan = sendeSchritt(kDleAck, AdrEmpfangeAdresse); break;
    case AdrEmpfangeAdresse: getan = blockAdresse(); break;
    case AdrQuittung3: getan = sendeSchritt(kDleAck, AdrWarteStx2); break;
    case AdrWarteStx2: getan = warteSchritt(kStx, AdrQuittung4); break;
    case AdrQuittung4: getan = sendeSchritt(kDleAck, AdrWarteEnde); break;
    case AdrWarteEnde: getan = warteSchritt(kDc2DleEtx, AdrSchluss); break;
    case AdrSchluss:
        // The next telegram (02 of the read or write) follows this one with
        // no reply between: the threshold for the reply to it is set now,
        // before 10 06 goes out, as nothing may change while it is on the line.
        if (m_platz.Auftrag == 1)
            schwelleVorSenden(LesWarteVerbunden);
        else if (m_platz.Auftrag == 2)
            schwelleVorSenden(SchrWarteVerbunden);
        m_platz.SendeStr = kDleAck;
        Sende_Str(m_platz.SendeStr);
        if (m_platz.Auftrag == 1) {
            State = LesVerbinden;
        } else if (m_platz.Auftrag == 2) {
            State = SchrVerbinden;
        } else {
            State = Ende;
            m_platz.FehlerNr = FalscherAuftrag;
        }
        getan = true;
        break;

    // Read phase.
    case LesVerbinden: getan = sendeSchritt(kStx, LesWarteVerbunden); break;
    case LesWarteVerbunden: getan = warteSchritt(kDleAck, LesSendeFunktion); break;
    case LesSendeFunktion: getan = sendeSchritt(bytes({FunktionLesen}), LesWarteStx); break;
    case LesWarteStx: getan = warteSchritt(kStx, LesQuittung1); break;
    case LesQuittung1: getan = sendeSchritt(kDleAck, LesWarteFunktionQuittung); break;
    case LesWarteFunktionQuittung: getan = warteSchritt(kSynDleEtx, LesSendeBereich); break;
    case LesSendeBereich:
        getan = sendeSchritt(kDleAck + m_platz.AnfangsAdresse + m_platz.EndAdresse + bytes({DLE, EOT}), LesWarteAntwortStx);
        break;
    case LesWarteAntwortStx: getan = warteSchritt(kDleAckStx, LesQuittung2); break;
    case LesQuittung2: getan = sendeSchritt(kDleAck, LesEmpfangeDaten); break;
    case LesEmpfangeDaten: getan = datenAntwort(); break;
    case LesQuittung3:
        m_platz.Empfangspuffer.clear();
        getan = sendeSchritt(kDleAck, LesWarteStx2, false);
        break;
    case LesWarteStx2: getan = warteSchritt(kStx, LesQuittung4); break;
    case LesQuittung4: getan = sendeSchritt(kDleAck, LesWarteEnde); break;
    case LesWarteEnde:
        getan = warteSchritt(kDc2DleEtx, LesSchluss);
        if (getan)
            schlussantwortGekommen();
        break;
    case LesSchluss:
        if (!schlussantwortPruefen()) {
            getan = true;
            break;
        }
        getan = sendeSchritt(kDleAck, Ende, false);
        m_platz.Gelesen = DLE_Entdoppeln(m_platz.Rohdaten);
        if (DebugInfo < 3) {
            Schreib_MyString(QStringLiteral("DB") + mitVorzeichenstelle(m_platz.DB_Akt) + QStringLiteral(" ab DW")
                             + mitVorzeichenstelle(m_platz.DW_Akt) + QStringLiteral(" in Hex: "));
            Schreib_MyHex(m_platz.Gelesen);
        }
        m_platz.Auftrag = 0;
        break;

    // Write phase.
    case SchrVerbinden: getan = sendeSchritt(kStx, SchrWarteVerbunden); break;
    case SchrWarteVerbunden: getan = warteSchritt(kDleAck, SchrSendeFunktion); break;
    case SchrSendeFunktion: getan = sendeSchritt(bytes({FunktionSchreiben}), SchrWarteStx); break;
    case SchrWarteStx: getan = warteSchritt(kStx, SchrQuittung1); break;
    case SchrQuittung1: getan = sendeSchritt(kDleAck, SchrWarteFunktionQuittung); break;
    case SchrWarteFunktionQuittung: getan = warteSchritt(kSynDleEtx, SchrSendeDaten); break;
    case SchrSendeDaten: {
        const qsizetype n = qMax<qsizetype>(0, 2 * static_cast<qsizetype>(m_platz.Länge_Akt));
        const QByteArray daten = DLE_Verdoppeln(m_platz.Schreibdaten.left(n));
        getan = sendeSchritt(kDleAck + m_platz.AnfangsAdresse + daten + bytes({DLE, EOT}), SchrWarteAntwortStx);
        break;
    }
    case SchrWarteAntwortStx:
        getan = warteSchritt(kDleAckStx, SchrSchluss);
        if (getan)
            schlussantwortGekommen();
        break;
    case SchrSchluss:
        if (!schlussantwortPruefen()) {
            getan = true;
            break;
        }
        getan = sendeSchritt(kDleAck, Ende, false);
        m_platz.Auftrag = 0;
        break;

    case Ende:
        if (m_leitung.isOpen()) {
            if (m_seitSchlussantwort.isValid() && !nachlaufPruefen())
                break; // woken again by Timer1 when the time has passed
            m_leitung.close();
        }
        m_seitSchlussantwort.invalidate();
        m_platz.Auftrag = 0;
        State = Ruhe;
        Timer1.stop();
        m_platz.Fertig = true;
        freigeben();
        getan = true;
        break;

    default:
        break;
    }
    Q_EMIT schritt(State, m_platz.FehlerNr);
    return getan;
}

// A byte after the closing reply (12 10 03 of a read, 10 06 02 of a
// write) means the reply was not the one awaited: the request ends with
// error 4, as for any reply with bytes beyond the awaited ones. Such a byte
// can come before the last acknowledgement goes out (it would be discarded
// with the input then) ...
void PlcLink::schlussantwortGekommen()
{
    m_seitSchlussantwort.start();
    m_nachlaufVorbei = false;
}

bool PlcLink::schlussantwortPruefen()
{
    if (m_leitung.bytesAvailable() == 0)
        return true;
    ueberzaehligeBytes();
    return false;
}

// ... or up to a character after the reply, while the acknowledgement is on
// the line (the receive event takes it then). So the port closes only once
// the acknowledgement has left the line and two characters' time has passed
// since the reply: on a real line the acknowledgement's own 2.3 ms; a
// pseudo-terminal sends at once, and the engine waits for the rest, letting
// events run. False while it waits.
bool PlcLink::nachlaufPruefen()
{
    m_leitung.drain();
    const qint64 restNs = NachlaufNs - m_seitSchlussantwort.nsecsElapsed();
    if (restNs > 0 && !m_nachlaufVorbei) {
        Timer1.start(static_cast<int>((restNs + 999999) / 1000000));
        return false;
    }
    if (m_leitung.bytesAvailable() > 0)
        ueberzaehligeBytes();
    return true;
}

void PlcLink::ueberzaehligeBytes()
{
    aufnehmen(m_leitung.readAll());
    if (DebugInfo <= 1)
        empfangsZeile();
    if (DebugInfo < 10)
        Schreib_MyString(QStringLiteral("Antwort mit überzähligen Bytes"));
    m_seitSchlussantwort.invalidate();
    alsZeitueberschreitungBeenden();
}

// Bytes taken into the receive buffer, which keeps at most MaxEmpfang.
void PlcLink::aufnehmen(const QByteArray& eingang)
{
    if (m_platz.Empfangspuffer.size() < MaxEmpfang)
        m_platz.Empfangspuffer += eingang.left(MaxEmpfang - m_platz.Empfangspuffer.size());
}

// The receive buffer in the log, as at level 1 after every reception.
void PlcLink::empfangsZeile()
{
    Schreib_MyString(QStringLiteral("Empfange Zeit") + mitVorzeichenstelle(GetTickCount()) + QStringLiteral(" Hex:"));
    Schreib_MyHex(m_platz.Empfangspuffer);
}

// The running request ends as at a time-out (error 4), with the next step.
void PlcLink::alsZeitueberschreitungBeenden()
{
    Timer1.stop();
    State = Ende;
    m_platz.FehlerNr = ZeitUeberschritten;
}

void PlcLink::freigeben()
{
    m_belegt = false;
}

bool PlcLink::blockAdresse()
{
    const QByteArray& R = m_platz.Empfangspuffer;
    if (R.size() < 15 || !endetMitDleEtx(R))
        return false;
    const QByteArray U = DLE_Entdoppeln(R);
    // Un-doubled, the reply still has its 13 leading bytes and DLE ETX;
    // fewer means the buffer holds only part of it.
    if (U.size() < 15)
        return false;
    if (DebugInfo < 2) {
        Schreib_MyString(QStringLiteral(" Empfange Adresse  Hex:"));
        Schreib_MyHex(U);
    }
    Timer1.stop();
    m_platz.DB_Anfang = 256 * byteAt(U, 1) + byteAt(U, 2);
    m_platz.DB_Länge = static_cast<quint16>(256 * byteAt(U, 11) + byteAt(U, 12));
    if (static_cast<int>(m_platz.DB_Länge) - 5 >= static_cast<int>(m_platz.DW_Akt) + static_cast<int>(m_platz.Länge_Akt)) {
        State = AdrQuittung3;
    } else {
        State = Ende;
        m_platz.FehlerNr = DBZuKurz;
    }
    m_platz.Adr_Anfang = m_platz.DB_Anfang + 2 * m_platz.DW_Akt;
    m_platz.Adr_Ende = m_platz.Adr_Anfang + 2 * m_platz.Länge_Akt - 1;
    m_platz.AnfangsAdresse = wortBytes(m_platz.Adr_Anfang);
    m_platz.EndAdresse = wortBytes(m_platz.Adr_Ende);
    if (DebugInfo < 2) {
        Schreib_MyString(QStringLiteral("DBAnfangsAdresse  Hex:"));
        Schreib_MyHex(U.mid(1, 2));
        Schreib_MyString(QStringLiteral("DBLänge in Worten  Hex:"));
        Schreib_MyHex(U.mid(11, 2));
        Schreib_MyString(QStringLiteral("AnfangsAdresse  Hex:"));
        Schreib_MyHex(m_platz.AnfangsAdresse);
        Schreib_MyString(QStringLiteral("EndAdresse  Hex:"));
        Schreib_MyHex(m_platz.EndAdresse);
    }
    return true;
}

bool PlcLink::datenAntwort()
{
    const QByteArray& R = m_platz.Empfangspuffer;
    if (R.size() <= 7 || !endetMitDleEtx(R))
        return false;
    // Five leading bytes, the doubled data, DLE ETX.
    QByteArray roh = R.mid(5, R.size() - 7);
    // A reply that carries other than the words asked for is not this
    // request's data: it is never taken as a successful read.
    if (DLE_Entdoppeln(roh).size() != 2 * static_cast<qsizetype>(m_platz.Länge_Akt))
        return false;
    Timer1.stop();
    m_platz.Rohdaten = std::move(roh);
    State = LesQuittung3;
    return true;
}

// ---- serial layer --------------------------------------------------------------

qint16 PlcLink::Sende_Str(const QByteArray& Stri)
{
    if (DebugInfo <= 1) {
        Schreib_MyString(QStringLiteral("Sende      Zeit:") + QString(12, QLatin1Char(' ')) + QStringLiteral(" Hex:"));
        Schreib_MyHex(Stri);
    }
    // What waits in the input is discarded, as before every telegram; but
    // after the closing reply only a byte too many can come, and it is kept
    // for the check before the port closes.
    if (!m_seitSchlussantwort.isValid())
        m_leitung.discardInput();
    m_leitung.write(Stri);
    Timer1.start(m_zeitlimitMs);
    m_gesendet = true;
    return 0;
}

qint16 PlcLink::Warte_auf_Str(const QByteArray& Str)
{
    if (!m_platz.Empfangspuffer.isEmpty() && m_platz.Empfangspuffer == Str) {
        Timer1.stop();
        return 0;
    }
    return -1;
}

void PlcLink::empfangen()
{
    if (m_leitung.bytesAvailable() < m_platz.RThreshold)
        return;
    if (m_seitSchlussantwort.isValid()) {
        // After the closing reply nothing more is to come.
        ueberzaehligeBytes();
        return;
    }
    aufnehmen(m_leitung.readAll());
    if (m_platz.Empfangspuffer.size() >= 2 && m_platz.Empfangspuffer[0] == DLE && m_platz.Empfangspuffer[1] == NAK)
        Schreib_MyString(QStringLiteral("Empfange Zeit") + mitVorzeichenstelle(GetTickCount()) + QStringLiteral("SPS sagt NAK!!!"));
    if (DebugInfo <= 1)
        empfangsZeile();
    leseSchwelle();
}

void PlcLink::leitungsereignis(int ereignis)
{
    const QString kopf = QStringLiteral("\r\n");
    switch (ereignis) {
    case CommEvent::Break:
        anhaengen(kopf + QStringLiteral("State") + mitVorzeichenstelle(State) + QStringLiteral("comEventBreak"));
        break;
    case CommEvent::Frame:
        anhaengen(kopf + QStringLiteral("State") + mitVorzeichenstelle(State) + QStringLiteral("comEventFrame"));
        break;
    case CommEvent::Overrun: anhaengen(kopf + QStringLiteral("comEventOverrun")); break;
    case CommEvent::RxOver: anhaengen(kopf + QStringLiteral("comEventRxOver")); break;
    case CommEvent::RxParity: anhaengen(kopf + QStringLiteral("comEventRxParity")); break;
    case CommEvent::TxFull: anhaengen(kopf + QStringLiteral("comEventTxFull")); break;
    case CommEvent::DCB: anhaengen(kopf + QStringLiteral("comEventDCB")); break;
    default: break;
    }
    // A byte received with a break, framing, overrun, buffer-overflow or
    // parity error is known to be wrong, or bytes are known to be lost: the
    // request it came in ends as a time-out does, so that nothing of it is
    // shown, saved or written back. The next request is tried as usual.
    switch (ereignis) {
    case CommEvent::Break:
    case CommEvent::Frame:
    case CommEvent::Overrun:
    case CommEvent::RxOver:
    case CommEvent::RxParity:
        if (m_belegt && State != Ruhe)
            alsZeitueberschreitungBeenden();
        break;
    default: break;
    }
}

void PlcLink::nichtGesendet(int bytes)
{
    Schreib_MyString(QStringLiteral("Schnittstelle sendet nicht: %1 Bytes verworfen").arg(bytes));
}

void PlcLink::Timer1_Timer()
{
    Timer1.stop();
    if (State == Ende && m_seitSchlussantwort.isValid())
        m_nachlaufVorbei = true; // the wait after the closing reply is over
    if (!m_belegt || State == Ende)
        return; // no request is waiting; or it has done its exchange and ends with the next step
    // Bytes of a reply that stopped short may wait below the read
    // threshold: they are received (and logged) before the request ends.
    empfangen();
    if (DebugInfo < 10) {
        anhaengen(QStringLiteral("\r\nState ") + mitVorzeichenstelle(State) + QStringLiteral(" Timer         Zeit:")
                  + mitVorzeichenstelle(GetTickCount()));
    }
    alsZeitueberschreitungBeenden();
}

void PlcLink::abbrechen()
{
    if (!m_belegt)
        return;
    alsZeitueberschreitungBeenden();
    nachEreignis();
}

// A port that fails to open, and the device that goes away, are logged once
// at every level, not at every request; so is the port that opens again.
void PlcLink::portNichtGeoeffnet(const QString& grund)
{
    if (grund == m_portFehler)
        return;
    m_portFehler = grund;
    Schreib_MyString(QStringLiteral("Schnittstelle nicht geöffnet: ") + grund);
    Q_EMIT portFehlerGeaendert(m_portFehler);
}

void PlcLink::portGeoeffnet()
{
    if (m_portFehler.isEmpty() && !m_verloren)
        return;
    m_verloren = false;
    Schreib_MyString(QStringLiteral("Schnittstelle wieder geöffnet"));
    if (!m_portFehler.isEmpty()) {
        m_portFehler.clear();
        Q_EMIT portFehlerGeaendert(m_portFehler);
    }
}

void PlcLink::geraetVerloren()
{
    // The adapter went away under a running request: it ends like a
    // time-out, and the next requests fail to open the port until it is back.
    if (!m_verloren) {
        m_verloren = true;
        Schreib_MyString(QStringLiteral("Schnittstelle verloren"));
    }
    if (m_belegt && State != Ruhe && State != Ende)
        alsZeitueberschreitungBeenden();
}

// ---- protocol log ----------------------------------------------------------------

void PlcLink::anhaengen(const QString& text)
{
    m_protokoll.append(text);
}

void PlcLink::Schreib_MyString(const QString& MyString)
{
    anhaengen(zeilenText(State, MyString));
}

void PlcLink::Schreib_MyHex(const QByteArray& MyString)
{
    if (!MyString.isEmpty())
        anhaengen(hexText(MyString));
}

QString PlcLink::zeilenText(int state, const QString& text)
{
    return QStringLiteral("\r\nState :") + mitVorzeichenstelle(state) + QLatin1Char(' ') + text;
}

QString PlcLink::hexText(const QByteArray& MyString)
{
    // Upper-case digits without a leading zero, each followed by " ; ". At
    // level 1 on a noisy line this runs for every received byte over the
    // whole buffer, so it writes the characters itself.
    static constexpr char kZiffern[] = "0123456789ABCDEF";
    QString hex(MyString.size() * 5, Qt::Uninitialized);
    QChar* out = hex.data();
    for (char c : MyString) {
        const auto b = static_cast<quint8>(c);
        if (b >= 0x10)
            *out++ = QLatin1Char(kZiffern[b >> 4]);
        *out++ = QLatin1Char(kZiffern[b & 0x0F]);
        *out++ = QLatin1Char(' ');
        *out++ = QLatin1Char(';');
        *out++ = QLatin1Char(' ');
    }
    hex.truncate(out - hex.constData());
    return hex;
}

qint32 PlcLink::GetTickCount()
{
    return static_cast<qint32>(static_cast<quint32>(QDeadlineTimer::current().deadline()));
}
