// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/LinkClient.h"

namespace {
QString eigenerName(QObject* frager)
{
    static quint64 zaehler = 0;
    const char* art = frager ? frager->metaObject()->className() : "LinkClient";
    return QString::fromLatin1(art) + QLatin1Char('#') + QString::number(++zaehler);
}
} // namespace

LinkClient::LinkClient(Link& link, QObject* frager, Vorrang vorrang, const QString& wer)
    : QObject(&link)
    , m_link(link)
    , m_frager(frager)
    , m_vorrang(vorrang)
    , m_wer(wer.isEmpty() ? eigenerName(frager) : wer)
{
    if (frager)
        connect(frager, &QObject::destroyed, this, &LinkClient::fragerWeg);
    connect(&link, &Link::ergebnis, this, &LinkClient::ergebnisDa);
}

LinkClient::~LinkClient() = default;

// ---- requests ------------------------------------------------------------------

void LinkClient::lesen(qint16 db, qint16 abDW, qint16 worte, qint16 nummer, const Protokoll& protokoll,
                       Fertig fertig)
{
    einreihen(Anfrage::lesen(db, abDW, worte, nummer, m_wer, m_vorrang), protokoll, std::move(fertig));
}

void LinkClient::schreiben(qint16 db, qint16 abDW, qint16 nummer, const QByteArray& daten,
                           const Protokoll& protokoll, Fertig fertig)
{
    einreihen(Anfrage::schreiben(db, abDW, daten, nummer, m_wer, m_vorrang), protokoll, std::move(fertig));
}

void LinkClient::einreihen(const Anfrage& anfrage, const Protokoll& protokoll, Fertig fertig)
{
    if (anfrage.istLesen() && !fragerDa())
        return;
    // A write's bytes go into the level-3 log as it starts; a read's result
    // when it has come.
    Protokollvorspann vorspann;
    if (!anfrage.istLesen() && !protokoll.zeile.isEmpty())
        vorspann = {protokoll.zeile, anfrage.daten};
    const quint64 kennung = m_link.anfragen(anfrage, vorspann);
    if (kennung == 0)
        return; // the link has ended
    m_offen[kennung] = {anfrage.istLesen(), protokoll, std::move(fertig)};
    // The period counts from the end: no tick while a request waits or runs.
    if (m_timer)
        m_timer->stop();
}

void LinkClient::ergebnisDa(const Ergebnis& e)
{
    const auto it = m_offen.find(e.kennung);
    if (it == m_offen.end())
        return; // another asker's: news, not an answer
    const Offen o = std::move(it->second);
    m_offen.erase(it);
    const Protokoll& p = o.protokoll;
    if (o.lesen && fragerDa() && m_link.protokollStufe() == 3 && !p.zeile.isEmpty() && (!p.nurGueltig || e.ok())) {
        m_link.Schreib_MyString(p.zeile);
        m_link.Schreib_MyHex(e.alsText().mid(p.ab));
    }
    if (fragerDa() && o.fertig)
        o.fertig(e);
    if (m_offen.empty())
        leerlauf();
}

void LinkClient::verwirfLesenOhneFrager()
{
    if (fragerDa())
        return;
    for (quint64 kennung : m_link.leseVerwerfen(m_wer))
        m_offen.erase(kennung);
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
    // (While its `destroyed` is emitted the guard may not yet know.)
    m_frager = nullptr;
    m_taktAn = false;
    m_tick = nullptr;
    verwirfLesenOhneFrager();
    if (ruhig())
        deleteLater();
    // Otherwise the writes that wait go out, and the client goes after the
    // last of them.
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
