// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/VerlaufExport.h"

#include "history/Messdatei.h"
#include "history/Verlaufsnamen.h"

#include <cmath>

#include <QSaveFile>

// Turns daily figures into CSV text and writes that text to disk. Header and rows are built by
// separate functions that must keep the same column order and the same conditions on form.anlage,
// since only its position ties a value to its name. The figures come from a callback that may be
// empty or return null for a day. Writing builds the whole text in memory before any of it goes to
// the file. The last function stands apart: it narrows a range to the days a file can exist for.
QStringList Verlauf_csvSpalten(const Csvform& form)
{
    QStringList s{QStringLiteral("Datum"), QStringLiteral("Stunden des Tages"), QStringLiteral("Zeilen"),
                  QStringLiteral("fehlerhafte Zeilen"), QStringLiteral("Intervall s"), QStringLiteral("erfasst h")};
    for (int k = 0; k < Tageswerte::kKanaele; ++k) {
        const QString name = Verlauf_kanalName(k);
        s << name + QStringLiteral(" min °C") << name + QStringLiteral(" Mittel °C")
          << name + QStringLiteral(" max °C");
    }
    s << QStringLiteral("Brenner h") << QStringLiteral("Brennerstarts");
    // Starts at 1 because bit 0, the burner, already has its hours in "Brenner h" beside the
    // starts.
    for (int b = 1; b < Tageswerte::kBits; ++b)
        s << Verlauf_bandName(b) + QStringLiteral(" h");
    // How much of the day the lines cover, and per channel the lines above
    // and below the sensor table.
    s << QStringLiteral("erfasst %");
    for (int k = 0; k < Tageswerte::kKanaele; ++k) {
        const QString name = Verlauf_kanalName(k);
        s << name + QLatin1Char(' ') + Verlauf_ueberText() + QStringLiteral(" Zeilen")
          << name + QLatin1Char(' ') + Verlauf_unterText() + QStringLiteral(" Zeilen");
    }
    s << QStringLiteral("Gradtage G20/15");
    // The header's width depends on these settings. Verlauf_csv tests the same three conditions,
    // so a change to one belongs in both, or values slide under the wrong names.
    if (form.anlage.aktiv()) {
        s << QStringLiteral("Energie kWh (Schätzung)");
        if (form.anlage.heizwert)
            s << QStringLiteral("Brennstoff %1 (Schätzung)").arg(form.anlage.einheit());
        if (form.anlage.preis)
            s << QStringLiteral("Kosten € (Schätzung)");
    }
    return s;
}

QByteArray Verlauf_csv(const QVector<QDate>& tage, const Tageswerte_Quelle& werte, const Csvform& form)
{
    const QChar dezimal = form.dezimal;
    auto zahl = [dezimal](double v, int stellen) { return Verlauf_csvZahl(v, stellen, dezimal); };
    // An estimate without a value still gives an empty field, so that the columns after it stay in
    // place.
    auto schaetzung = [&](std::optional<double> v, int stellen) { return v ? zahl(*v, stellen) : QString(); };
    const QString trenner = QStringLiteral(";");
    const QStringList namen = Verlauf_csvSpalten(form);
    const qsizetype spalten = namen.size();

    QString text = namen.join(trenner) + QStringLiteral("\r\n");
    for (const QDate& d : tage) {
        QStringList f{d.toString(Qt::ISODate)};
        // Calling an empty std::function throws, so the callback itself is tested first; without
        // it each row has just its date.
        const Tageswerte* w = werte ? werte(d) : nullptr;
        if (w && !w->hatDaten()) {
            f << zahl(w->laenge / 3600.0, 0) << QString::number(w->zeilen) << QString::number(w->fehlerhaft);
        } else if (w) {
            f << zahl(w->laenge / 3600.0, 0) << QString::number(w->zeilen) << QString::number(w->fehlerhaft)
              << QString::number(w->intervall) << zahl(w->erfasst / 3600.0, 2);
            for (int k = 0; k < Tageswerte::kKanaele; ++k) {
                const Kanalwerte& c = w->kanal[k];
                f << zahl(c.min, 1) << zahl(c.mittel(), 1) << zahl(c.max, 1);
            }
            const double brenner = w->stundenEin(0);
            f << zahl(brenner, 2) << QString::number(w->starts);
            for (int b = 1; b < Tageswerte::kBits; ++b)
                f << zahl(w->stundenEin(b), 2);
            // Share of the day covered: 43200 s of 86400 s gives 50,0. A length of zero gives 0
            // and no division.
            f << zahl(w->laenge > 0 ? 100.0 * w->erfasst / w->laenge : 0.0, 1);
            for (int k = 0; k < Tageswerte::kKanaele; ++k)
                f << QString::number(w->kanal[k].ueber) << QString::number(w->kanal[k].unter);
            f << zahl(w->gradtage(), 1);
            if (form.anlage.aktiv()) {
                f << schaetzung(form.anlage.energie(brenner), 1);
                if (form.anlage.heizwert)
                    f << schaetzung(form.anlage.menge(brenner), 2);
                if (form.anlage.preis)
                    f << schaetzung(form.anlage.kosten(brenner), 2);
            }
        }
        // Fills short rows up to the header's width. It can only add fields, so a surplus one
        // above would go unnoticed.
        while (f.size() < spalten)
            f << QString();
        text += f.join(trenner) + QStringLiteral("\r\n");
    }
    return "\xEF\xBB\xBF" + text.toUtf8();
}

bool Verlauf_csvSchreiben(const QString& pfad, const QVector<QDate>& tage, const Tageswerte_Quelle& werte,
                          QString* fehler, const Csvform& form)
{
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure leaves
    // an earlier export as it was.
    QSaveFile f(pfad);
    const QByteArray inhalt = Verlauf_csv(tage, werte, form);
    if (!f.open(QIODevice::WriteOnly) || f.write(inhalt) != inhalt.size() || !f.commit()) {
        if (fehler)
            *fehler = f.errorString();
        return false;
    }
    return true;
}

QPair<QDate, QDate> Verlauf_moeglicheTage(const QString& ordner, const QDate& von, const QDate& bis,
                                          const QDate& heute)
{
    const QVector<QDate> tage = Messdatei_Tage(ordner, false);  // newest first
    if (tage.isEmpty() || !von.isValid() || !bis.isValid())
        return {};
    // The last entry is the oldest day. With files from the 10th on, a range from the 1st to the
    // 31st and today the 20th, the result is the 10th to the 20th.
    const QDate anfang = std::max(von, tage.constLast());
    const QDate ende = std::min(bis, heute);
    if (anfang > ende)
        return {};
    return {anfang, ende};
}
