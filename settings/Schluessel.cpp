// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Schluessel.h"

#include "settings/Settings.h"

#include <QStringList>
#include <algorithm>

namespace Einstellungen {

namespace {
// Holds the fixed table of settings keys and judges single values against it. The table is built
// on the first call of schluessel() and shared from then on; finde and naechster both walk it in
// order. A pointer from finde is what wertFehler needs to know the kind and bounds of a value, and
// naechster serves the names finde does not know. Nothing here reads a file: names and values come
// in as text, and the answers are German sentence ends or key names.
std::vector<Schluessel> tabelle()
{
    // Bounds left out are 0 and -1, and an upper bound below the lower one means no upper end:
    // Speicher/Intervall takes 1 and more. The Wahl entries pass 0 and -1 just to reach the word
    // list behind them.
    std::vector<Schluessel> t = {
        {QStringLiteral("Debug/Level"), Art::Stufe},
        {QStringLiteral("Speicher/Ordner"), Art::Text},
        {QStringLiteral("Speicher/Intervall"), Art::Ganzzahl, 1},
        {QStringLiteral("Verbindung/Art"), Art::Wahl, 0, -1, QStringLiteral("seriell|mqtt")},
        {QStringLiteral("MQTT/Host"), Art::Text},
        {QStringLiteral("MQTT/Port"), Art::Ganzzahl, 1, 65535},
        {QStringLiteral("MQTT/Benutzer"), Art::Text},
        {QStringLiteral("MQTT/Passwort"), Art::Text},
        {QStringLiteral("MQTT/PasswortDatei"), Art::Text},
        {QStringLiteral("MQTT/TLS"), Art::Schalter},
        {QStringLiteral("MQTT/CA"), Art::Text},
        {QStringLiteral("MQTT/Praefix"), Art::Thema},
        {QStringLiteral("MQTT/Discovery"), Art::Thema},
        {QStringLiteral("MQTT/Schreiben"), Art::Schalter},
        {QStringLiteral("MQTT/Intervall"), Art::Ganzzahl, 1, MqttEinstellungen::LaengstesIntervall},
        {QStringLiteral("MQTT/ClientId"), Art::Text},
        {QStringLiteral("MQTT/Fernzugriff"), Art::Schalter},
        {QStringLiteral("MQTT/FernAnteil"), Art::Ganzzahl, 1, 100},
        {QStringLiteral("MQTT/FernFrager"), Art::Ganzzahl, 1, MqttEinstellungen::MeisteFernFrager},
        {QStringLiteral("MQTT/DiscoveryArt"), Art::Wahl, 0, -1, QStringLiteral("geraet|gerät|einzeln")},
        {QStringLiteral("MQTT/Sprache"), Art::Wahl, 0, -1, QStringLiteral("de|en")},
        {QStringLiteral("MQTT/Modell"), Art::Text},
        {QStringLiteral("Anlage/Brennerleistung"), Art::Kommazahl, 0},
        {QStringLiteral("Anlage/Heizwert"), Art::Kommazahl, 0},
        {QStringLiteral("Anlage/Preis"), Art::Kommazahl, 0},
        {QStringLiteral("Anlage/Brennstoff"), Art::Wahl, 0, -1, QStringLiteral("gas|oel|öl|heizoel|heizöl")},
    };
    for (int n = 1; n <= 16; ++n)
        t.push_back({QStringLiteral("Ports/COM%1").arg(n), Art::Geraet});
    return t;
}

QString zahlText(double z)
{
    // Twelve significant digits keep whole bounds readable: with the default of six, 1234567 would
    // come out as 1.23457e+06.
    return QString::number(z, 'g', 12);
}

QString bereich(const Schluessel& s)
{
    return s.bis < s.von ? QStringLiteral("ab %1").arg(zahlText(s.von))
                         : QStringLiteral("von %1 bis %2").arg(zahlText(s.von), zahlText(s.bis));
}

bool imBereich(const Schluessel& s, double z)
{
    // Both ends belong to the range. A NaN fails the first comparison and so lies outside every
    // range.
    return z >= s.von && (s.bis < s.von || z <= s.bis);
}

// Edits from one text to the other, letters compared without case.
qsizetype abstand(const QString& a, const QString& b)
{
    const QString x = a.toLower();
    const QString y = b.toLower();
    // One row of the edit distance table is enough: zeile[j] is the distance from the part of x
    // handled so far to the first j letters of y.
    std::vector<qsizetype> zeile(size_t(y.size()) + 1);
    for (qsizetype j = 0; j <= y.size(); ++j)
        zeile[size_t(j)] = j;
    for (qsizetype i = 1; i <= x.size(); ++i) {
        // The value up and to the left, kept aside because the next line overwrites it.
        qsizetype diagonal = zeile[0];
        zeile[0] = i;
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const qsizetype oben = zeile[size_t(j)];
            const qsizetype ersetzt = diagonal + (x[i - 1] == y[j - 1] ? 0 : 1);
            // The cheapest of deleting, inserting and replacing. Two swapped letters count as two
            // edits: "prot" to "port" gives 2.
            zeile[size_t(j)] = std::min({oben + 1, zeile[size_t(j - 1)] + 1, ersetzt});
            diagonal = oben;
        }
    }
    return zeile[size_t(y.size())];
}
} // namespace

const std::vector<Schluessel>& schluessel()
{
    // Made once and not changed afterwards, so the pointers finde hands out stay valid while the
    // program runs.
    static const std::vector<Schluessel> t = tabelle();
    return t;
}

const Schluessel* finde(const QString& name)
{
    // The comparison minds case: "mqtt/port" is not found here, but naechster then sees it at
    // distance 0.
    for (const Schluessel& s : schluessel())
        if (s.name == name)
            return &s;
    return nullptr;
}

QString wertFehler(const Schluessel& s, const QString& wert)
{
    const QString t = wert.trimmed();
    switch (s.art) {
    case Art::Text:
        return QString();
    case Art::Geraet:
        return t.isEmpty() ? QStringLiteral("nennt kein Gerät") : QString();
    case Art::Ganzzahl: {
        bool ok = false;
        const qlonglong z = t.toLongLong(&ok);
        return ok && imBereich(s, double(z)) ? QString() : QStringLiteral("ist keine ganze Zahl %1").arg(bereich(s));
    }
    case Art::Kommazahl: {
        if (t.isEmpty())
            return QString(); // not set
        bool ok = false;
        // "12,5" is read as 12.5, while "1.234,5" becomes "1.234.5" and is refused.
        const double z = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok && imBereich(s, z) ? QString() : QStringLiteral("ist keine Zahl %1").arg(bereich(s));
    }
    case Art::Schalter: {
        const QString k = t.toLower();
        // The same words as in wahrheitswert in Settings.cpp; a spelling added in one place has to
        // be added in the other, or check and reader disagree.
        for (const char* w : {"true", "1", "ja", "yes", "on", "wahr", "false", "0", "nein", "no", "off", "falsch"})
            if (k == QLatin1String(w))
                return QString();
        return QStringLiteral("ist weder true noch false");
    }
    case Art::Wahl: {
        const QStringList woerter = s.woerter.split(QLatin1Char('|'));
        if (t.isEmpty() || woerter.contains(t, Qt::CaseInsensitive))
            return QString();
        return QStringLiteral("ist keins von %1").arg(woerter.join(QStringLiteral(", ")));
    }
    case Art::Thema:
        return t.contains(QLatin1Char('+')) || t.contains(QLatin1Char('#')) || t.contains(QChar(0))
            ? QStringLiteral("enthält + oder #")
            : QString();
    case Art::Stufe: {
        // Gets the untrimmed text, since levelAusText skips leading blanks itself. Text without a
        // number gives 0, which is no level; "2.9" counts as 2.
        const qint16 stufe = levelAusText(wert);
        for (qint16 l : kDebugLevels)
            if (stufe == l)
                return QString();
        return QStringLiteral("ist keine Stufe (1, 2, 3 oder 10)");
    }
    }
    return QString();
}

QString naechster(const QString& name)
{
    QString bester;
    // A third of the name's length may be wrong, but at least two letters. "MQTT/Prot" has 9
    // letters, so up to 3 edits count as near, and MQTT/Port at 2 is found.
    qsizetype besterAbstand = std::max<qsizetype>(2, name.size() / 3) + 1;
    for (const Schluessel& s : schluessel()) {
        const qsizetype a = abstand(name, s.name);
        // Strictly less, so of two equally near keys the earlier one in the table wins.
        if (a < besterAbstand) {
            besterAbstand = a;
            bester = s.name;
        }
    }
    return bester;
}

} // namespace Einstellungen
