// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/Anfrage.h"

// Builds requests and results, gives link errors their numbers and words, and checks that a result
// belongs to a request. A result carries a copy of its request, which beantwortet() compares with
// the one asked. Success means only that `fehler` is Keiner; the payload check and the digit text
// both depend on it. The number form loses detail: Abgelehnt goes out as 2, which linkfehlerAus()
// reads back as DBZuKurz.
int linkfehlerNummer(Linkfehler f)
{
    return f == Linkfehler::Abgelehnt ? int(Linkfehler::DBZuKurz) : int(f);
}

Linkfehler linkfehlerAus(int nummer)
{
    // The upper bound leaves out Abgelehnt, so 6 becomes a time-out just as -1 does.
    if (nummer >= 0 && nummer <= int(Linkfehler::UngueltigerAuftrag))
        return Linkfehler(nummer);
    return Linkfehler::ZeitUeberschritten;
}

QString linkfehlerText(Linkfehler f)
{
    switch (f) {
    case Linkfehler::Keiner:
        return {};
    case Linkfehler::PortNichtOffen:
        return QStringLiteral("Schnittstelle nicht offen");
    case Linkfehler::DBZuKurz:
        return QStringLiteral("Datenbaustein zu kurz");
    case Linkfehler::FalscherAuftrag:
        return QStringLiteral("falsche Auftragsart");
    case Linkfehler::ZeitUeberschritten:
        return QStringLiteral("keine Antwort der SPS");
    case Linkfehler::UngueltigerAuftrag:
        return QStringLiteral("ungültiger Auftrag");
    case Linkfehler::Abgelehnt:
        return QStringLiteral("vom korvane-recorder abgelehnt");
    }
    return {};
}

Anfrage Anfrage::lesen(qint16 db, qint16 dw, qint16 worte, qint16 nummer, const QString& wer, Vorrang vorrang)
{
    Anfrage a;
    a.art = Art::Lesen;
    a.db = db;
    a.dw = dw;
    a.worte = worte;
    a.nummer = nummer;
    a.wer = wer;
    a.vorrang = vorrang;
    return a;
}

Anfrage Anfrage::schreiben(qint16 db, qint16 dw, const QByteArray& daten, qint16 nummer, const QString& wer,
                           Vorrang vorrang)
{
    Anfrage a;
    a.art = Art::Schreiben;
    a.db = db;
    a.dw = dw;
    a.daten = daten;
    a.nummer = nummer;
    a.wer = wer;
    a.vorrang = vorrang;
    return a;
}

QVector<quint16> alsWorte(const QByteArray& daten)
{
    QVector<quint16> w;
    w.reserve((daten.size() + 1) / 2);
    for (qsizetype i = 0; i < daten.size(); i += 2) {
        const quint16 hi = quint8(daten.at(i));
        // Bytes 12 34 56 (hex) give 0x1234 and 0x5600; without quint8 a signed low byte from 0x80
        // up would overwrite the high one.
        const quint16 lo = i + 1 < daten.size() ? quint8(daten.at(i + 1)) : 0;
        w.push_back(quint16(hi << 8 | lo));
    }
    return w;
}

Ergebnis Ergebnis::gut(const Anfrage& a, const QByteArray& daten)
{
    Ergebnis e;
    e.anfrage = a;
    e.nummer = a.nummer;
    e.zeit = QDateTime::currentDateTimeUtc();
    // A write's `daten` is dropped, since beantwortet() accepts a write's result only without
    // bytes.
    if (a.istLesen()) {
        e.daten = daten;
        e.worte = alsWorte(daten);
    }
    return e;
}

Ergebnis Ergebnis::fehlgeschlagen(const Anfrage& a, Linkfehler f, const QString& grund)
{
    Ergebnis e;
    e.anfrage = a;
    e.nummer = a.nummer;
    e.zeit = QDateTime::currentDateTimeUtc();
    e.fehler = f;
    e.grund = grund.isEmpty() ? linkfehlerText(f) : grund;
    return e;
}

bool Ergebnis::beantwortet(const Anfrage& a) const
{
    const Anfrage& g = anfrage;
    // Sizes are compared in words, so writes of 39 and 40 bytes (20 words each) count as alike.
    if (nummer != a.nummer || g.nummer != a.nummer || g.art != a.art || g.db != a.db || g.dw != a.dw
        || g.wortzahl() != a.wortzahl())
        return false;
    if (ok() && a.istLesen())
        return daten.size() == 2 * qsizetype(qMax<qint16>(a.worte, 0));
    return daten.isEmpty();
}

QByteArray Ergebnis::alsText() const
{
    // A good read 101 of the bytes "AB" gives "0AB0101"; rightJustified() only pads here, so 12345
    // keeps its five digits.
    return QByteArray::number(fehlerNr()) + (ok() ? daten : QByteArray())
        + QByteArray::number(nummer).rightJustified(4, '0');
}
