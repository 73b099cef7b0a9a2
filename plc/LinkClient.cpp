#include "plc/LinkClient.h"

#include <QMetaObject>

LinkClient::Antwort LinkClient::pruefe(const QByteArray& ergebnis, qint16 worte, qint16 nummer)
{
    Antwort a;
    a.nummer = nummer;
    a.ergebnis = ergebnis;
    const QByteArray nr = QByteArray::number(nummer).rightJustified(4, '0');
    const char ziffer = ergebnis.isEmpty() ? '\0' : ergebnis.at(0);
    const qsizetype datenBytes = 2 * qsizetype(qMax<qint16>(worte, 0));
    if (ergebnis.endsWith(nr)) {
        if (ziffer == '0' && ergebnis.size() == 1 + datenBytes + nr.size()) {
            a.fehlerNr = 0;
            a.daten = ergebnis.mid(1, datenBytes);
            return a;
        }
        // A failure carries its error digit and no data.
        if (ziffer >= '1' && ziffer <= '9' && ergebnis.size() == 1 + nr.size()) {
            a.fehlerNr = ziffer - '0';
            return a;
        }
    }
    a.fehlerNr = NichtEigen;
    return a;
}

QByteArray LinkClient::schreibErgebnis(qint16 rueckgabe, qint16 nummer)
{
    const int fehler = int(rueckgabe) - int(nummer);
    if (fehler < 0 || fehler > 9)
        return {};
    return QByteArray::number(fehler) + QByteArray::number(nummer).rightJustified(4, '0');
}

LinkClient::LinkClient(Link& link, QObject* frager)
    : QObject(&link)
    , m_link(link)
    , m_frager(frager)
{
    if (frager)
        connect(frager, &QObject::destroyed, this, &LinkClient::fragerWeg);
}

LinkClient::~LinkClient() = default;

// ---- requests ------------------------------------------------------------------

void LinkClient::lesen(qint16 db, qint16 abDW, qint16 worte, qint16 nummer, const Protokoll& protokoll,
                       Fertig fertig)
{
    einreihen({Art::Lesen, db, abDW, worte, nummer, {}, protokoll, std::move(fertig)});
}

void LinkClient::schreiben(qint16 db, qint16 abDW, qint16 nummer, const QByteArray& daten,
                           const Protokoll& protokoll, Fertig fertig)
{
    einreihen({Art::Schreiben, db, abDW, 0, nummer, daten, protokoll, std::move(fertig)});
}

void LinkClient::einreihen(Auftrag auftrag)
{
    if (auftrag.art == Art::Lesen && !fragerDa())
        return;
    m_schlange.push_back(std::move(auftrag));
    // The period counts from the end: no tick while a request waits or runs.
    if (m_timer)
        m_timer->stop();
    anstossen();
}

void LinkClient::anstossen()
{
    // Never inside the asker's handler: the request starts from the event
    // loop, after the handler has returned, and after the turns of those
    // already waiting.
    if (m_laeuft || m_wartet)
        return;
    m_wartet = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_wartet = false;
            naechster();
        },
        Qt::QueuedConnection);
}

void LinkClient::naechster()
{
    if (m_laeuft || m_wartet)
        return;
    verwirfLesenOhneFrager();
    if (m_schlange.empty()) {
        leerlauf();
        return;
    }
    m_wartet = true;
    wennFrei(m_link, this, [this] {
        m_wartet = false;
        ausfuehren();
    });
}

void LinkClient::verwirfLesenOhneFrager()
{
    if (fragerDa())
        return;
    std::deque<Auftrag> bleibt;
    for (Auftrag& a : m_schlange)
        if (a.art == Art::Schreiben)
            bleibt.push_back(std::move(a));
    m_schlange.swap(bleibt);
}

void LinkClient::ausfuehren()
{
    verwirfLesenOhneFrager();
    if (m_schlange.empty()) {
        leerlauf();
        return;
    }
    Auftrag a = std::move(m_schlange.front());
    m_schlange.pop_front();
    m_laeuft = true;

    const Protokoll& p = a.protokoll;
    Antwort antwort;
    if (a.art == Art::Lesen) {
        const QByteArray r = m_link.FetchFromDB(a.db, a.abDW, a.worte, a.nummer);
        antwort = pruefe(r, a.worte, a.nummer);
        if (fragerDa() && m_link.protokollStufe() == 3 && !p.zeile.isEmpty() && (!p.nurGueltig || antwort.ok())) {
            m_link.Schreib_MyString(p.zeile);
            m_link.Schreib_MyHex(r.mid(p.ab));
        }
    } else {
        if (m_link.protokollStufe() == 3 && !p.zeile.isEmpty()) {
            m_link.Schreib_MyString(p.zeile);
            m_link.Schreib_MyHex(a.daten);
        }
        const qint16 r = m_link.WriteToDB(a.db, a.abDW, a.nummer, a.daten);
        antwort = pruefe(schreibErgebnis(r, a.nummer), 0, a.nummer);
    }

    // Still "running" while the answer is handed over: a request the asker
    // makes from its answer queues behind, and goes after the others' turns.
    if (fragerDa() && a.fertig)
        a.fertig(antwort);
    m_laeuft = false;

    if (m_schlange.empty()) {
        leerlauf();
        return;
    }
    // Our next request after the turns of those that wait already: they
    // were called (queued) when our request freed the slot.
    anstossen();
}

void LinkClient::leerlauf()
{
    if (!m_frager) {
        deleteLater();
        return;
    }
    if (m_taktAn && m_timer)
        m_timer->start();
}

void LinkClient::fensterZu()
{
    m_zu = true;
    taktAnhalten();
    verwirfLesenOhneFrager();
}

void LinkClient::fragerWeg()
{
    m_taktAn = false;
    m_tick = nullptr;
    if (ruhig())
        deleteLater();
    // Otherwise the reads waiting are dropped when their turn comes, the
    // writes go out, and the client goes after the last of them.
}

// ---- the periodic tick ------------------------------------------------------------

void LinkClient::takt(QTimer& timer, std::function<void()> tick)
{
    if (m_timer)
        disconnect(m_timer, nullptr, this, nullptr);
    m_timer = &timer;
    m_tick = std::move(tick);
    connect(&timer, &QTimer::timeout, this, &LinkClient::tickt);
}

void LinkClient::taktStarten()
{
    m_taktAn = true;
    if (m_timer && ruhig())
        m_timer->start();
}

void LinkClient::taktAnhalten()
{
    m_taktAn = false;
    if (m_timer)
        m_timer->stop();
}

void LinkClient::tickt()
{
    if (m_timer)
        m_timer->stop();
    if (!m_taktAn || !m_tick)
        return;
    const std::function<void()> tick = m_tick;
    tick();
    // A tick that asked nothing: the next one a period from now. (The
    // asker, and with it its timer, may have gone during the tick.)
    if (m_taktAn && m_timer && ruhig())
        m_timer->start();
}
