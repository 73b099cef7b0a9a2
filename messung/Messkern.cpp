// SPDX-License-Identifier: GPL-3.0-or-later
#include "messung/Messkern.h"

#include "convert/KTY10.h"
#include "convert/ModBasis.h"

#include <QElapsedTimer>
#include <QLocale>
#include <cmath>
#include <memory>

Messkern::Messkern(Link& link, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_sps(new LinkClient(link, this, Vorrang::Anlage, QStringLiteral("Messkern")))
    , m_analog([this](const QString& eintrag) { melde(eintrag); })
    , m_speichertakt([this](const QString& eintrag) { melde(eintrag); },
                     [this, uhr = std::make_shared<QElapsedTimer>()] {
                         if (monoton)
                             return monoton();
                         if (!uhr->isValid())
                             uhr->start();
                         return uhr->elapsed();
                     },
                     [this] { return jetzt(); })
{
    m_takt.setInterval(TaktMs);
    // The period counts from the end of a poll; a coarse timer would let it
    // wander by up to 5 %.
    m_takt.setTimerType(Qt::PreciseTimer);
    m_sps->takt(m_takt, [this] { abfragen(); });
}

Messkern::~Messkern() = default;

void Messkern::starten()
{
    // The first values at once, not a period after the start.
    m_sps->taktStarten();
    abfragen();
}

void Messkern::anhalten()
{
    m_sps->taktAnhalten();
}

bool Messkern::laeuft() const
{
    return m_sps->taktLaeuft();
}

void Messkern::abfragen()
{
    if (m_sps->offen() > 0)
        return;
    m_sps->lesen(DB, AbDW, Worte, Nummer, {QStringLiteral("Gelesene Temperaturen Hex:")},
                 [this](const Ergebnis& e) { auswerten(e); });
}

Anfrage Messkern::abfrage()
{
    return Anfrage::lesen(DB, AbDW, Worte, Nummer, QStringLiteral("Messkern"), Vorrang::Anlage);
}

void Messkern::auswerten(const Ergebnis& ergebnis)
{
    // Waiting lines appended less than a second after the last fsync go to
    // the disk at the next poll, whatever its outcome.
    m_analog.synchronisiereFaellige();
    // Only the poll's own result counts: another request's (another number
    // or block, a good read of another length) is not the plant state.
    if (!ergebnis.beantwortet(abfrage())) {
        Q_EMIT abgefragt(NichtEigen);
        return;
    }
    if (!ergebnis.ok()) {
        Q_EMIT abgefragt(ergebnis.fehlerNr());
        return;
    }
    const Anlagenzustand z = zustandAus(ergebnis.daten, jetzt());
    Speichern(z);
    Q_EMIT zustand(z);
    Q_EMIT abgefragt(0);
}

Anlagenzustand Messkern::zustandAus(const QByteArray& daten, const QDateTime& gelesen)
{
    // Bytes from 0: DW 9 and 10, then DW 11 + i the raw value of channel i,
    // DW 19 to 22 not used, DW 23 the status bits.
    Anlagenzustand z;
    z.gelesen = gelesen;
    for (int i = 0; i < 8; ++i) {
        z.rohwort[i] = Wort_Wert(daten.mid(4 + 2 * i, 2));
        // A word of 32768 or more counts as the unsigned value it is, above
        // the table, not as a negative raw value.
        z.temperatur[i] = KTY10_Temperatur(KTY10_Rohwert(z.rohwort[i]));
    }
    z.hiByte = static_cast<quint8>(daten.at(28));
    z.loByte = static_cast<quint8>(daten.at(29));
    return z;
}

// ---- the save step -------------------------------------------------------------

qint64 Messkern::intervallAusText(const QString& text)
{
    bool ok = false;
    const double value = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return 0;
    const double whole = std::floor(value);
    constexpr double kMax = 1e15;
    return static_cast<qint64>(qBound(-kMax, whole, kMax));
}

void Messkern::melde(const QString& eintrag)
{
    if (meldung)
        meldung(eintrag);
    else
        m_link.Schreib_MyString(eintrag);
}

void Messkern::Speichern(const Anlagenzustand& z)
{
    speichsek = intervallAusText(m_intervallText);
    const Speichertakt::Schritt s = m_speichertakt.schritt(speichsek);
    TimeNew = s.zeit.time().msecsSinceStartOfDay() / 1000;
    m_restzeit = s.text();
    if (s.faellig) {
        TimeOld = TimeNew;
        m_analog.Analog_Speichern(z, s.zeit);
    }
}
