#include "plc/PlcLink.h"

#include "convert/ModBasis.h"

#include <QCoreApplication>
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

QByteArray bytes(std::initializer_list<char> list)
{
    return QByteArray(list.begin(), static_cast<qsizetype>(list.size()));
}

const QByteArray kStx = bytes({STX});
const QByteArray kDleAck = bytes({DLE, ACK});
const QByteArray kDleAckStx = bytes({DLE, ACK, STX});
const QByteArray kSynDleEtx = bytes({SYN, DLE, ETX});
const QByteArray kDc2DleEtx = bytes({DC2, DLE, ETX});

QByteArray wortBytes(qint32 value)
{
    return bytes({static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)});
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

QString mitVorzeichenstelle(qint64 value)
{
    return value < 0 ? QString::number(value) : QLatin1Char(' ') + QString::number(value);
}

PlcLink::PlcLink(Transport& transport, ProtocolLog& log, QObject* parent)
    : Link(parent)
    , m_transport(transport)
    , m_log(log)
{
    Timer1.setSingleShot(true);
    Timer1.setTimerType(Qt::PreciseTimer);
    Timer1.setInterval(m_timeoutMs);
    connect(&Timer1, &QTimer::timeout, this, &PlcLink::onTimeout);
    connect(&m_transport, &Transport::readyRead, this, &PlcLink::onReceive);
    connect(&m_transport, &Transport::lineEvent, this, &PlcLink::onLineEvent);
    connect(&m_transport, &Transport::deviceLost, this, &PlcLink::onDeviceLost);
}

PlcLink::~PlcLink()
{
    Timer1.stop();
    if (m_transport.isOpen())
        m_transport.close();
}

// ---- request interface -------------------------------------------------------

QByteArray PlcLink::FetchFromDB(qint16 DB_NO, qint16 AB_DW, qint16 Länge_W, qint16 Nummer)
{
    // A call made while a request holds the slot (also one that has filled
    // it but not yet stepped) starts nothing: it drives the running request
    // to its end and returns that one's outcome.
    if (State == Ruhe && !m_belegt) {
        DB_Akt = DB_NO;
        Länge_Akt = Länge_W;
        DW_Akt = AB_DW;
        Auftrag = 1;
        Nummer_Akt = Nummer;
        Fertig = false;
        Gelesen.clear();
        m_belegt = true;
        Q_EMIT requestStarted(Nummer_Akt);
    }
    warteBisFertig();
    // A failed read carries no data, even when its data had come before the
    // failure (a time-out or a lost adapter after the last reply).
    const QByteArray daten = FehlerNr == KeinFehler ? Gelesen : QByteArray();
    return QByteArray::number(FehlerNr) + daten + QByteArray::number(Nummer_Akt).rightJustified(4, '0');
}

qint16 PlcLink::WriteToDB(qint16 DB_NO, qint16 AB_DW, qint16 Nummer, const QByteArray& ZuSchreib)
{
    if (State == Ruhe && !m_belegt) {
        DB_Akt = DB_NO;
        DW_Akt = AB_DW;
        Auftrag = 2;
        Länge_Akt = worteAusBytes(ZuSchreib.size());
        Schreibdaten = ZuSchreib;
        Nummer_Akt = Nummer;
        Fertig = false;
        m_belegt = true;
        Q_EMIT requestStarted(Nummer_Akt);
    }
    warteBisFertig();
    return static_cast<qint16>(FehlerNr + Nummer_Akt);
}

void PlcLink::warteBisFertig()
{
    // Pending events (received bytes, the time-out, other windows) run
    // between engine steps. A step that found nothing to do sleeps until the
    // next event instead of spinning (the time-out guarantees there is one).
    // No pass of the event loop is spent where nothing can be pending: after
    // a step that sent a telegram (no reply can have come) and after the
    // step that followed a wait (its events have just run).
    bool laufenLassen = true;     // let pending events run before the next step
    bool ereignisseVorher = false; // events ran right before the next step
    for (;;) {
        if (laufenLassen) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            ereignisseVorher = true;
        }
        m_gesendet = false;
        const bool acted = as511(ComNummer);
        if (Fertig)
            return;
        if (!acted) {
            if (!Timer1.isActive())
                Timer1.start(m_timeoutMs); // never wait without a time-out
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            laufenLassen = false;
            ereignisseVorher = true;
            continue;
        }
        laufenLassen = !m_gesendet && !ereignisseVorher;
        ereignisseVorher = false;
    }
}

// ---- engine ------------------------------------------------------------------

bool PlcLink::sendStep(const QByteArray& telegram, Zustand next, bool emptyBuffer)
{
    SendeStr = telegram;
    // The reply wakes the engine once it can be whole, not at each of its
    // bytes. A reply that stops short, a NAK among them, is taken by the
    // time-out. The line is quiet now, the PLC having answered the last
    // telegram, so the device's settings may change.
    m_transport.setReadThreshold(static_cast<int>(qBound(qsizetype(1), antwortLaenge(next), qsizetype(255))));
    Sende_Str(SendeStr);
    State = next;
    if (emptyBuffer)
        Empfangspuffer.clear();
    return true;
}

// The bytes the reply awaited in `state` has at least; 0 when the state
// awaits none.
qsizetype PlcLink::antwortLaenge(int state) const
{
    switch (state) {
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
        return 2 * static_cast<qsizetype>(qMax<qint16>(0, Länge_Akt)) + 7; // five bytes, the data, DLE ETX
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
    const qsizetype rest = laenge - Empfangspuffer.size();
    if (rest > 0)
        m_transport.setReadThreshold(static_cast<int>(qMin(rest, qsizetype(255))));
    else if (State == AdrEmpfangeAdresse || State == LesEmpfangeDaten)
        m_transport.setReadThreshold(1);
}

bool PlcLink::waitStep(const QByteArray& reply, Zustand next)
{
    WarteStr = reply;
    if (Warte_auf_Str(WarteStr) != 0)
        return false;
    State = next;
    return true;
}

bool PlcLink::as511(qint16 comNummer)
{
    bool acted = false;
    switch (State) {
    case Ruhe:
        if (Auftrag == 1 || Auftrag == 2) {
            Timer1.stop();
            Fertig = false;
            State = PortOeffnen;
            acted = true;
        } else if (Auftrag != 0) {
            FehlerNr = UngueltigerAuftrag;
        }
        break;

    case PortOeffnen:
        FehlerNr = KeinFehler;
        if (!m_transport.isOpen() && !m_transport.open(comNummer)) {
            portNichtGeoeffnet(m_transport.openError());
            State = Ruhe;
            Auftrag = 0;
            FehlerNr = PortNichtOffen;
            Fertig = true;
            freigeben();
            acted = true;
            break;
        }
        portGeoeffnet();
        State = AdrVerbinden;
        Timer1.setInterval(m_timeoutMs);
        acted = true;
        break;

    // Connection and block address phase.
    case AdrVerbinden:
        acted = sendStep(kStx, AdrWarteVerbunden);
        RThreshold = 2;
        break;
    case AdrWarteVerbunden: acted = waitStep(kDleAck, AdrSendeFunktion); break;
    case AdrSendeFunktion:
        acted = sendStep(bytes({FunktionBaustein}), AdrWarteStx);
        RThreshold = 1;
        break;
    case AdrWarteStx: acted = waitStep(kStx, AdrQuittung1); break;
    case AdrQuittung1: acted = sendStep(kDleAck, AdrWarteFunktionQuittung); break;
    case AdrWarteFunktionQuittung: acted = waitStep(kSynDleEtx, AdrSendeAnfrage); break;
    case AdrSendeAnfrage:
        acted = sendStep(kDleAck + bytes({0x01, static_cast<char>(DB_Akt & 0xFF), DLE, EOT}), AdrWarteAntwortStx);
        break;
    case AdrWarteAntwortStx:
        acted = waitStep(kDleAckStx, AdrQuittung2);
        if (acted)
            Empfangspuffer.clear();
        break;
    case AdrQuittung2: acted = sendStep(kDleAck, AdrEmpfangeAdresse); break;
    case AdrEmpfangeAdresse: acted = blockAdresse(); break;
    case AdrQuittung3: acted = sendStep(kDleAck, AdrWarteStx2); break;
    case AdrWarteStx2: acted = waitStep(kStx, AdrQuittung4); break;
    case AdrQuittung4: acted = sendStep(kDleAck, AdrWarteEnde); break;
    case AdrWarteEnde: acted = waitStep(kDc2DleEtx, AdrSchluss); break;
    case AdrSchluss:
        SendeStr = kDleAck;
        Sende_Str(SendeStr);
        if (Auftrag == 1) {
            State = LesVerbinden;
        } else if (Auftrag == 2) {
            State = SchrVerbinden;
        } else {
            State = Ende;
            FehlerNr = FalscherAuftrag;
        }
        acted = true;
        break;

    // Read phase.
    case LesVerbinden: acted = sendStep(kStx, LesWarteVerbunden); break;
    case LesWarteVerbunden: acted = waitStep(kDleAck, LesSendeFunktion); break;
    case LesSendeFunktion: acted = sendStep(bytes({FunktionLesen}), LesWarteStx); break;
    case LesWarteStx: acted = waitStep(kStx, LesQuittung1); break;
    case LesQuittung1: acted = sendStep(kDleAck, LesWarteFunktionQuittung); break;
    case LesWarteFunktionQuittung: acted = waitStep(kSynDleEtx, LesSendeBereich); break;
    case LesSendeBereich:
        acted = sendStep(kDleAck + AnfangsAdresse + EndAdresse + bytes({DLE, EOT}), LesWarteAntwortStx);
        break;
    case LesWarteAntwortStx: acted = waitStep(kDleAckStx, LesQuittung2); break;
    case LesQuittung2: acted = sendStep(kDleAck, LesEmpfangeDaten); break;
    case LesEmpfangeDaten: acted = datenAntwort(); break;
    case LesQuittung3:
        Empfangspuffer.clear();
        acted = sendStep(kDleAck, LesWarteStx2, false);
        break;
    case LesWarteStx2: acted = waitStep(kStx, LesQuittung4); break;
    case LesQuittung4: acted = sendStep(kDleAck, LesWarteEnde); break;
    case LesWarteEnde: acted = waitStep(kDc2DleEtx, LesSchluss); break;
    case LesSchluss:
        acted = sendStep(kDleAck, Ende, false);
        Gelesen = DLE_Entdoppeln(Rohdaten);
        if (DebugInfo < 3) {
            Schreib_MyString(QStringLiteral("DB") + mitVorzeichenstelle(DB_Akt) + QStringLiteral(" ab DW")
                             + mitVorzeichenstelle(DW_Akt) + QStringLiteral(" in Hex: "));
            Schreib_MyHex(Gelesen);
        }
        Auftrag = 0;
        break;

    // Write phase.
    case SchrVerbinden: acted = sendStep(kStx, SchrWarteVerbunden); break;
    case SchrWarteVerbunden: acted = waitStep(kDleAck, SchrSendeFunktion); break;
    case SchrSendeFunktion: acted = sendStep(bytes({FunktionSchreiben}), SchrWarteStx); break;
    case SchrWarteStx: acted = waitStep(kStx, SchrQuittung1); break;
    case SchrQuittung1: acted = sendStep(kDleAck, SchrWarteFunktionQuittung); break;
    case SchrWarteFunktionQuittung: acted = waitStep(kSynDleEtx, SchrSendeDaten); break;
    case SchrSendeDaten: {
        const qsizetype n = qMax<qsizetype>(0, 2 * static_cast<qsizetype>(Länge_Akt));
        const QByteArray daten = DLE_Verdoppeln(Schreibdaten.left(n));
        acted = sendStep(kDleAck + AnfangsAdresse + daten + bytes({DLE, EOT}), SchrWarteAntwortStx);
        break;
    }
    case SchrWarteAntwortStx: acted = waitStep(kDleAckStx, SchrSchluss); break;
    case SchrSchluss:
        acted = sendStep(kDleAck, Ende, false);
        Auftrag = 0;
        break;

    case Ende:
        if (m_transport.isOpen())
            m_transport.close();
        Auftrag = 0;
        State = Ruhe;
        Timer1.stop();
        Fertig = true;
        freigeben();
        acted = true;
        break;

    default:
        break;
    }
    Q_EMIT stepped(State, FehlerNr);
    return acted;
}

void PlcLink::freigeben()
{
    m_belegt = false;
    Q_EMIT frei();
}

bool PlcLink::blockAdresse()
{
    const QByteArray& R = Empfangspuffer;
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
    DB_Anfang = 256 * byteAt(U, 1) + byteAt(U, 2);
    DB_Länge = static_cast<quint16>(256 * byteAt(U, 11) + byteAt(U, 12));
    if (static_cast<int>(DB_Länge) - 5 >= static_cast<int>(DW_Akt) + static_cast<int>(Länge_Akt)) {
        State = AdrQuittung3;
    } else {
        State = Ende;
        FehlerNr = DBZuKurz;
    }
    Adr_Anfang = DB_Anfang + 2 * DW_Akt;
    Adr_Ende = Adr_Anfang + 2 * Länge_Akt - 1;
    AnfangsAdresse = wortBytes(Adr_Anfang);
    EndAdresse = wortBytes(Adr_Ende);
    if (DebugInfo < 2) {
        Schreib_MyString(QStringLiteral("DBAnfangsAdresse  Hex:"));
        Schreib_MyHex(U.mid(1, 2));
        Schreib_MyString(QStringLiteral("DBLänge in Worten  Hex:"));
        Schreib_MyHex(U.mid(11, 2));
        Schreib_MyString(QStringLiteral("AnfangsAdresse  Hex:"));
        Schreib_MyHex(AnfangsAdresse);
        Schreib_MyString(QStringLiteral("EndAdresse  Hex:"));
        Schreib_MyHex(EndAdresse);
    }
    return true;
}

bool PlcLink::datenAntwort()
{
    const QByteArray& R = Empfangspuffer;
    if (R.size() <= 7 || !endetMitDleEtx(R))
        return false;
    // Five leading bytes, the doubled data, DLE ETX.
    QByteArray roh = R.mid(5, R.size() - 7);
    // A reply that carries other than the words asked for is not this
    // request's data: it is never taken as a successful read.
    if (DLE_Entdoppeln(roh).size() != 2 * static_cast<qsizetype>(Länge_Akt))
        return false;
    Timer1.stop();
    Rohdaten = std::move(roh);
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
    m_transport.discardInput();
    m_transport.write(Stri);
    Timer1.start(m_timeoutMs);
    m_gesendet = true;
    return 0;
}

qint16 PlcLink::Warte_auf_Str(const QByteArray& Str)
{
    if (!Empfangspuffer.isEmpty() && Empfangspuffer == Str) {
        Timer1.stop();
        return 0;
    }
    return -1;
}

void PlcLink::onReceive()
{
    if (m_transport.bytesAvailable() < RThreshold)
        return;
    const QByteArray input = m_transport.readAll();
    if (Empfangspuffer.size() < MaxEmpfang)
        Empfangspuffer += input.left(MaxEmpfang - Empfangspuffer.size());
    if (Empfangspuffer.size() >= 2 && Empfangspuffer[0] == DLE && Empfangspuffer[1] == NAK)
        Schreib_MyString(QStringLiteral("Empfange Zeit") + mitVorzeichenstelle(tickCount()) + QStringLiteral("SPS sagt NAK!!!"));
    if (DebugInfo <= 1) {
        Schreib_MyString(QStringLiteral("Empfange Zeit") + mitVorzeichenstelle(tickCount()) + QStringLiteral(" Hex:"));
        Schreib_MyHex(Empfangspuffer);
    }
    leseSchwelle();
}

void PlcLink::onLineEvent(int commEvent)
{
    const QString head = QStringLiteral("\r\n");
    switch (commEvent) {
    case CommEvent::Break:
        appendLog(head + QStringLiteral("State") + mitVorzeichenstelle(State) + QStringLiteral("comEventBreak"));
        break;
    case CommEvent::Frame:
        appendLog(head + QStringLiteral("State") + mitVorzeichenstelle(State) + QStringLiteral("comEventFrame"));
        break;
    case CommEvent::Overrun: appendLog(head + QStringLiteral("comEventOverrun")); break;
    case CommEvent::RxOver: appendLog(head + QStringLiteral("comEventRxOver")); break;
    case CommEvent::RxParity: appendLog(head + QStringLiteral("comEventRxParity")); break;
    case CommEvent::TxFull: appendLog(head + QStringLiteral("comEventTxFull")); break;
    case CommEvent::DCB: appendLog(head + QStringLiteral("comEventDCB")); break;
    default: break;
    }
}

void PlcLink::onTimeout()
{
    Timer1.stop();
    if (!m_belegt || State == Ende)
        return; // no request is waiting; or it has done its exchange and ends with the next step
    // Bytes of a reply that stopped short may wait below the read
    // threshold: they are received (and logged) before the request ends.
    onReceive();
    if (DebugInfo < 10) {
        appendLog(QStringLiteral("\r\nState ") + mitVorzeichenstelle(State) + QStringLiteral(" Timer         Zeit:")
                  + mitVorzeichenstelle(tickCount()));
    }
    State = Ende;
    FehlerNr = ZeitUeberschritten;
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

void PlcLink::onDeviceLost()
{
    // The adapter went away under a running request: it ends like a
    // time-out, and the next requests fail to open the port until it is back.
    if (!m_verloren) {
        m_verloren = true;
        Schreib_MyString(QStringLiteral("Schnittstelle verloren"));
    }
    if (!m_belegt || State == Ruhe || State == Ende)
        return;
    Timer1.stop();
    State = Ende;
    FehlerNr = ZeitUeberschritten;
}

// ---- protocol log ----------------------------------------------------------------

void PlcLink::appendLog(const QString& text)
{
    m_log.append(text);
}

void PlcLink::Schreib_MyString(const QString& MyString)
{
    appendLog(QStringLiteral("\r\nState :") + mitVorzeichenstelle(State) + QLatin1Char(' ') + MyString);
}

void PlcLink::Schreib_MyHex(const QByteArray& MyString)
{
    if (MyString.isEmpty())
        return;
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
    appendLog(hex);
}

qint32 PlcLink::tickCount()
{
    return static_cast<qint32>(static_cast<quint32>(QDeadlineTimer::current().deadline()));
}
