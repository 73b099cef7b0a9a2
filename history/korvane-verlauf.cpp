// SPDX-License-Identifier: GPL-3.0-or-later
// korvane-verlauf: the daily figures of a range of measurement files as CSV,
// without a window: the same file the "Verlauf" window's "Exportieren…"
// writes for that range, from the same cache (which it fills as it reads).
//
//   korvane-verlauf --ordner DIR --von YYYY-MM-DD --bis YYYY-MM-DD [--csv FILE]
//                   [--dezimal ,|.] [--config FILE]
//
// Without --csv the CSV goes to standard output. The decimal separator is a
// comma unless --dezimal says otherwise, whatever the locale. The range is
// cut to the days that can have files (the oldest day file to today), with
// one line on standard error. With Anlage/Brennerleistung in the settings
// (the user's, or --config FILE) the estimate columns come too. When more
// than a few days must be read from their files, a progress line goes to
// standard error.
// Exit codes: 0 written, 1 the CSV could not be written, 2 a bad option,
// date or folder (with a message on standard error).

#include "history/VerlaufExport.h"
#include "history/Verlaufsleser.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>

namespace {

// An exclusive bound: 5 days are read in silence, 6 bring the display.
constexpr int kFortschrittAb = 5;  // days to read before progress is shown

const char* const kHilfe =
    "Aufruf: korvane-verlauf --ordner ORDNER --von JJJJ-MM-TT --bis JJJJ-MM-TT [--csv DATEI]\n"
    "                       [--dezimal ,|.] [--config DATEI]\n"
    "\n"
    "Schreibt die Tageswerte der Messdateien in ORDNER vom Tag --von bis zum Tag\n"
    "--bis (beide eingeschlossen) als CSV, wie \"Exportieren...\" im Fenster\n"
    "\"Verlauf\": eine Zeile je Tag, \";\" zwischen den Feldern, UTF-8 mit BOM.\n"
    "Der Bereich wird auf die Tage gekuerzt, die Dateien haben koennen (von der\n"
    "aeltesten Tagesdatei bis heute). Mit Anlage/Brennerleistung in den\n"
    "Einstellungen kommen geschaetzte Energie, Brennstoff und Kosten dazu.\n"
    "Die Tageswerte kommen aus demselben Zwischenspeicher wie im Fenster\n"
    "(verlauf.sqlite im Cache-Ordner des Benutzers); was dort fehlt, wird aus\n"
    "den Dateien gelesen und eingetragen.\n"
    "\n"
    "  --ordner ORDNER   der Ordner der Messdateien (yyyy_mm_d.txt)\n"
    "  --von DATUM       erster Tag, JJJJ-MM-TT\n"
    "  --bis DATUM       letzter Tag, JJJJ-MM-TT\n"
    "  --csv DATEI       in diese Datei schreiben (sonst auf die Standardausgabe)\n"
    "  --dezimal , | .   Dezimaltrennzeichen der Zahlen (Standard: ,)\n"
    "  --config DATEI    Einstellungsdatei fuer Anlage/... (sonst die des Benutzers)\n"
    "  --help            diese Hilfe\n"
    "\n"
    "Beendigungsstatus: 0 geschrieben, 1 CSV nicht schreibbar, 2 falsche Angabe.\n";

int falsch(const QString& text)
{
    std::fprintf(stderr, "korvane-verlauf: %s\n(korvane-verlauf --help zeigt den Aufruf)\n", qPrintable(text));
    return 2;
}

// The pattern fixes the shape, then the parse checks the calendar: 2023-02-30 matches the pattern
// but yields an invalid date. Use tag only after true, as a failed parse leaves that invalid date
// in it.
bool datum(const QString& text, QDate& tag)
{
    static const QRegularExpression muster(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!muster.match(text).hasMatch())
        return false;
    tag = QDate::fromString(text, Qt::ISODate);
    return tag.isValid();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString ordner, csv, vonText, bisText, dezimal, config;
    bool mitOrdner = false, mitCsv = false, mitVon = false, mitBis = false, mitDezimal = false, mitConfig = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kHilfe, stdout);
            return 0;
        }
        struct Wert {
            const char* name;
            QString* ziel;
            bool* gesetzt;
        };
        const Wert werte[] = {{"--ordner", &ordner, &mitOrdner}, {"--von", &vonText, &mitVon},
                              {"--bis", &bisText, &mitBis}, {"--csv", &csv, &mitCsv},
                              {"--dezimal", &dezimal, &mitDezimal}, {"--config", &config, &mitConfig}};
        bool bekannt = false;
        for (const Wert& w : werte) {
            const QString name = QLatin1String(w.name);
            QString wert;
            if (a == name) {
                if (i + 1 >= args.size())
                    return falsch(QStringLiteral("%1 braucht einen Wert").arg(name));
                wert = args[++i];
            } else if (a.startsWith(name + QLatin1Char('='))) {
                wert = a.mid(name.size() + 1);
            } else {
                continue;
            }
            if (*w.gesetzt)
                return falsch(QStringLiteral("%1 ist zweimal angegeben").arg(name));
            *w.ziel = wert;
            *w.gesetzt = true;
            bekannt = true;
            break;
        }
        if (!bekannt)
            return falsch(QStringLiteral("unbekannte Angabe \"%1\"").arg(a));
    }
    if (!mitOrdner || !mitVon || !mitBis)
        return falsch(QStringLiteral("--ordner, --von und --bis sind nötig"));
    QDate von, bis;
    if (!datum(vonText, von))
        return falsch(QStringLiteral("--von \"%1\" ist kein Datum JJJJ-MM-TT").arg(vonText));
    if (!datum(bisText, bis))
        return falsch(QStringLiteral("--bis \"%1\" ist kein Datum JJJJ-MM-TT").arg(bisText));
    if (bis < von)
        return falsch(QStringLiteral("--bis %1 liegt vor --von %2").arg(bisText, vonText));
    if (ordner.isEmpty() || !QFileInfo(ordner).isDir())
        return falsch(QStringLiteral("der Ordner \"%1\" existiert nicht").arg(ordner));
    if (mitCsv && csv.isEmpty())
        return falsch(QStringLiteral("--csv braucht einen Dateinamen"));
    Csvform form;
    if (mitDezimal) {
        if (dezimal != QLatin1String(",") && dezimal != QLatin1String("."))
            return falsch(QStringLiteral("--dezimal \"%1\" ist weder , noch .").arg(dezimal));
        form.dezimal = dezimal.at(0);
    }
    if (mitConfig) {
        if (!QFileInfo(config).isFile())
            return falsch(QStringLiteral("die Einstellungsdatei \"%1\" gibt es nicht").arg(config));
        Einstellungen::setzeDatei(config);
    }
    Einstellungen::setzeMeldung([](const QString& m) { std::fprintf(stderr, "korvane-verlauf: %s\n", qPrintable(m)); });
    form.anlage = Einstellungen::anlage();

    // Only the days that can have a file: a range of centuries is not read
    // day by day, nor written as empty rows.
    const QPair<QDate, QDate> moeglich = Verlauf_moeglicheTage(ordner, von, bis, QDate::currentDate());
    if (moeglich.first != von || moeglich.second != bis) {
        if (moeglich.first.isValid())
            std::fprintf(stderr, "korvane-verlauf: Bereich gekürzt auf %s bis %s (von der ältesten Tagesdatei bis heute)\n",
                         qPrintable(moeglich.first.toString(Qt::ISODate)), qPrintable(moeglich.second.toString(Qt::ISODate)));
        else
            std::fprintf(stderr, "korvane-verlauf: keine Tage: %s bis %s liegt außerhalb der Tagesdateien bis heute\n",
                         qPrintable(vonText), qPrintable(bisText));
    }
    von = moeglich.first;
    bis = moeglich.second;

    // The folder as the window names it, so that both find the same rows.
    const QString ordnerPfad = QDir(ordner).absolutePath();

    QHash<QDate, Tageswerte> tage;
    const bool anzeigen = isatty(STDERR_FILENO) != 0;
    bool fortschrittGezeigt = false;
    QStringList meldungen;
    Verlaufsleser leser(QString(), [&meldungen](const QString& text) { meldungen << text; });
    QObject::connect(&leser, &Verlaufsleser::gelesen, [&tage](int, const QVector<Tageswerte>& werte) {
        for (const Tageswerte& w : werte)
            tage.insert(w.tag, w);
    });
    QObject::connect(&leser, &Verlaufsleser::fortschritt, [&](int, int gelesen, int gesamt) {
        if (gesamt <= kFortschrittAb)
            return;
        if (anzeigen) {
            std::fprintf(stderr, "\rLese Tag %d von %d", std::min(gelesen + 1, gesamt), gesamt);
            if (gelesen >= gesamt)
                std::fputs("\n", stderr);
        } else if (!fortschrittGezeigt) {
            std::fprintf(stderr, "korvane-verlauf: lese %d Tage aus ihren Dateien\n", gesamt);
        }
        fortschrittGezeigt = true;
        std::fflush(stderr);
    });
    Verlaufsauftrag auftrag;
    auftrag.nummer = 1;
    auftrag.ordner = ordnerPfad;
    auftrag.von = von;
    auftrag.bis = bis;
    leser.setGewuenscht(auftrag.nummer);
    if (von.isValid())
        leser.lesen(auftrag);
    leser.beenden();
    for (const QString& m : std::as_const(meldungen))
        std::fprintf(stderr, "%s\n", qPrintable(m));

    QVector<QDate> alle;
    for (QDate d = von; d.isValid() && d <= bis; d = d.addDays(1))
        alle.append(d);
    const Tageswerte_Quelle quelle = [&tage](const QDate& d) -> const Tageswerte* {
        const auto it = tage.constFind(d);
        return it == tage.constEnd() ? nullptr : &*it;
    };
    if (mitCsv) {
        QString fehler;
        if (!Verlauf_csvSchreiben(csv, alle, quelle, &fehler, form)) {
            std::fprintf(stderr, "korvane-verlauf: %s kann nicht geschrieben werden: %s\n",
                         qPrintable(QDir::toNativeSeparators(csv)), qPrintable(fehler));
            return 1;
        }
        return 0;
    }
    const QByteArray inhalt = Verlauf_csv(alle, quelle, form);
    if (std::fwrite(inhalt.constData(), 1, size_t(inhalt.size()), stdout) != size_t(inhalt.size())
        || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "korvane-verlauf: die Standardausgabe kann nicht geschrieben werden\n");
        return 1;
    }
    return 0;
}
