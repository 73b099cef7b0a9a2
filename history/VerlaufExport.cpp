/*
 * Builds a table of daily figures as CSV text and writes it to a file. Verlauf_csvSpalten() fixes
 * the columns, Verlauf_csv() fills one row a day in that same order from the figures its callback
 * delivers, and Verlauf_csvSchreiben() stores the result. Column list and row code are separate,
 * so a column added in one must be added at the same place in the other.
 */
#include "history/VerlaufExport.h"

#include "history/Verlaufsnamen.h"

#include <cmath>

#include <QSaveFile>

QStringList Verlauf_csvSpalten()
{
    QStringList s{QStringLiteral("Datum"), QStringLiteral("Stunden des Tages"), QStringLiteral("Zeilen"),
                  QStringLiteral("fehlerhafte Zeilen"), QStringLiteral("Intervall s"), QStringLiteral("erfasst h")};
    for (int k = 0; k < Tageswerte::kKanaele; ++k) {
        const QString name = Verlauf_kanalName(k);
        s << name + QStringLiteral(" min °C") << name + QStringLiteral(" Mittel °C")
          << name + QStringLiteral(" max °C");
    }
    s << QStringLiteral("Brenner h") << QStringLiteral("Brennerstarts");
    // Starts at bit 1 because bit 0, the burner, has its own columns for hours and starts just
    // before.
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
    return s;
}

QByteArray Verlauf_csv(const QVector<QDate>& tage, const Tageswerte_Quelle& werte, const QLocale& systemLocale)
{
    QLocale locale = systemLocale;
    // Without this, a locale may put separators into large numbers; the decimal separator stays
    // the locale's own.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    auto zahl = [&locale](double v, int stellen) {
        // A figure that is NaN becomes an empty field, not a number a spreadsheet would calculate
        // with.
        return std::isnan(v) ? QString() : locale.toString(v, 'f', stellen);
    };
    const QString trenner = QStringLiteral(";");
    const qsizetype spalten = Verlauf_csvSpalten().size();

    QString text = Verlauf_csvSpalten().join(trenner) + QStringLiteral("\r\n");
    for (const QDate& d : tage) {
        QStringList f{d.toString(Qt::ISODate)};
        // An empty callback and a null result are treated alike: the row keeps just its date.
        if (const Tageswerte* w = werte ? werte(d) : nullptr) {
            f << zahl(w->laenge / 3600.0, 0) << QString::number(w->zeilen) << QString::number(w->fehlerhaft)
              << QString::number(w->intervall) << zahl(w->erfasst / 3600.0, 2);
            for (int k = 0; k < Tageswerte::kKanaele; ++k) {
                const Kanalwerte& c = w->kanal[k];
                f << zahl(c.min, 1) << zahl(c.mittel(), 1) << zahl(c.max, 1);
            }
            f << zahl(w->stundenEin(0), 2) << QString::number(w->starts);
            for (int b = 1; b < Tageswerte::kBits; ++b)
                f << zahl(w->stundenEin(b), 2);
            // Half a day covered, 43200 of 86400 s, gives 50 with one decimal; a length of 0 gives
            // 0 instead of a division by zero.
            f << zahl(w->laenge > 0 ? 100.0 * w->erfasst / w->laenge : 0.0, 1);
            for (int k = 0; k < Tageswerte::kKanaele; ++k)
                f << QString::number(w->kanal[k].ueber) << QString::number(w->kanal[k].unter);
        }
        // Fills the row with empty fields up to the header's width, so a day without figures has
        // as many columns as the others.
        while (f.size() < spalten)
            f << QString();
        text += f.join(trenner) + QStringLiteral("\r\n");
    }
    return "\xEF\xBB\xBF" + text.toUtf8();
}

bool Verlauf_csvSchreiben(const QString& pfad, const QVector<QDate>& tage, const Tageswerte_Quelle& werte,
                          QString* fehler, const QLocale& locale)
{
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed export
    // leaves an existing file as it was.
    QSaveFile f(pfad);
    const QByteArray inhalt = Verlauf_csv(tage, werte, locale);
    // Evaluated left to right: a failed open or short write skips commit(), and the unfinished
    // file is discarded. Opened without text mode, so the CR LF ends are written unchanged.
    if (!f.open(QIODevice::WriteOnly) || f.write(inhalt) != inhalt.size() || !f.commit()) {
        if (fehler)
            *fehler = f.errorString();
        return false;
    }
    return true;
}
