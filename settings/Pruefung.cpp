// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a settings file as a whole and checking every line of it against
// the known keys, before any of it is taken. The values are read as the INI
// format of QSettings writes them (quotes, backslash escapes, an unquoted
// comma between list items, ";" starting a comment), so that a file the
// desktop program wrote reads the same here.

#include "settings/Schluessel.h"
#include "settings/Settings.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Einstellungen {

namespace {
// More than any settings file holds; a bigger one is no settings file.
constexpr qint64 kGroesste = 1 << 20;

// Blank means space and tab only, so a carriage return or any other white space counts as part of
// a value.
bool leer(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Cuts blanks from the end of s but never below the length grenze, which protects characters that
// came from an escape.
void schneideHinten(QString& s, qsizetype grenze)
{
    while (s.size() > grenze && leer(s.back()))
        s.chop(1);
}

// A value after "=": the text as QSettings gives it, list items joined by
// ",". An unquoted ";" ends it (a comment follows).
QString wertAusText(const QString& roh)
{
    // The loop walks the text once and builds the current item in wert, while grenze marks how
    // much of it later trimming must leave alone. For a, then an escaped tab, then two spaces,
    // grenze is 2, so the spaces go and the tab stays.
    QStringList liste;
    QString wert;
    bool inAnfuehrung = false;
    bool angefuehrt = false;
    bool istListe = false;
    qsizetype i = 0;
    const qsizetype n = roh.size();
    auto ueberspringeLeer = [&] {
        while (i < n && leer(roh[i]))
            ++i;
    };
    ueberspringeLeer();
    qsizetype grenze = 0;
    while (i < n) {
        const QChar c = roh[i];
        if (c == QLatin1Char('\\')) {
            ++i;
            if (i >= n)
                break;
            const char e = roh[i].toLatin1();
            ++i;
            static const char kCodes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                             {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                             {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            // An escape that is neither in the table nor hexadecimal nor octal adds nothing: the
            // backslash and the character after it are both dropped.
            bool bekannt = false;
            for (const auto& code : kCodes)
                if (e == code[0]) {
                    wert += QLatin1Char(code[1]);
                    bekannt = true;
                }
            if (!bekannt && e == 'x') {
                uint z = 0;
                qsizetype ziffern = 0;
                // At most four digits are taken, so the number fits one 16-bit character: \x41
                // gives 4 × 16 + 1 = 65, the letter A.
                while (i < n && ziffern < 4 && QStringLiteral("0123456789abcdefABCDEF").contains(roh[i])) {
                    z = z * 16 + uint(QString(roh[i]).toUInt(nullptr, 16));
                    ++i;
                    ++ziffern;
                }
                wert += QChar(char16_t(z));
            } else if (!bekannt && e >= '0' && e <= '7') {
                uint z = uint(e - '0');
                // The first digit is already in z, so two more may follow: \101 gives 1, 8, 65,
                // again the letter A.
                qsizetype ziffern = 1;
                while (i < n && ziffern < 3 && roh[i] >= QLatin1Char('0') && roh[i] <= QLatin1Char('7')) {
                    z = z * 8 + uint(roh[i].unicode() - '0');
                    ++i;
                    ++ziffern;
                }
                wert += QChar(char16_t(z));
            }
            grenze = wert.size();
        } else if (c == QLatin1Char('"')) {
            ++i;
            angefuehrt = true;
            inAnfuehrung = !inAnfuehrung;
            // Blanks between a closing quote and the next comma or the end must be skipped here,
            // because a quoted item is not trimmed later.
            if (!inAnfuehrung)
                ueberspringeLeer();
            grenze = wert.size();
        } else if (c == QLatin1Char(',') && !inAnfuehrung) {
            // Blanks inside quotes belong to the value. The text "a " , b therefore becomes the
            // items "a " and "b", joined as "a ,b".
            if (!angefuehrt)
                schneideHinten(wert, grenze);
            istListe = true;
            liste << wert;
            wert.clear();
            angefuehrt = false;
            grenze = 0;
            ++i;
            ueberspringeLeer();
        } else if (c == QLatin1Char(';') && !inAnfuehrung) {
            break;
        } else {
            wert += c;
            ++i;
        }
    }
    if (!angefuehrt)
        schneideHinten(wert, grenze);
    if (!istListe)
        return wert;
    // The last item has no comma behind it to store it, so it is added here; a text ending in a
    // comma gets an empty last item.
    liste << wert;
    return liste.join(QLatin1Char(','));
}
} // namespace

// Goes through all lines and collects every problem instead of stopping at the first. A faulty
// line leaves its value out of werte, so a caller has to look at probleme before it takes the
// values.
Stand pruefeInhalt(const QByteArray& inhalt, const QString& datei)
{
    Stand st;
    st.datei = datei;
    const QStringList zeilen = QString::fromUtf8(inhalt).split(QLatin1Char('\n'));
    QString gruppe;
    auto problem = [&st](qsizetype zeile, const QString& text) {
        st.probleme << QStringLiteral("%1, Zeile %2: %3").arg(st.datei).arg(zeile).arg(text);
    };
    for (qsizetype nr = 1; nr <= zeilen.size(); ++nr) {
        QString z = zeilen.at(nr - 1);
        // With CRLF line ends the carriage return would otherwise stay at the end of an unquoted
        // value, since the trimming there knows only space and tab.
        if (z.endsWith(QLatin1Char('\r')))
            z.chop(1);
        const QString t = z.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            continue;
        if (t.startsWith(QLatin1Char('['))) {
            const qsizetype zu = t.indexOf(QLatin1Char(']'));
            const QString rest = zu < 0 ? QString() : t.mid(zu + 1).trimmed();
            if (zu < 0 || !(rest.isEmpty() || rest.startsWith(QLatin1Char(';')))) {
                problem(nr, QStringLiteral("keine Zeile [Gruppe]"));
                // Keys below a broken header must not count for the group before it; they are
                // looked up under "?/" instead.
                gruppe = QStringLiteral("?");
                continue;
            }
            gruppe = t.mid(1, zu - 1).trimmed();
            // Keys under [General] are looked up without a group in front, like those above the
            // first header.
            if (gruppe.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                gruppe.clear();
            continue;
        }
        // The first "=" divides the line, so a value may hold more of them: a=b=c is key a with
        // value b=c.
        const qsizetype gleich = z.indexOf(QLatin1Char('='));
        // The line is not echoed: it may be a password put on a line of its own.
        if (gleich < 0 || z.left(gleich).trimmed().isEmpty()) {
            problem(nr, QStringLiteral("keine Zeile Schlüssel=Wert (noch [Gruppe] oder ;Kommentar)"));
            continue;
        }
        QString key = z.left(gleich).trimmed();
        // QSettings writes the levels of a key below its group with a backslash, while the known
        // keys are looked up with "/".
        key.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!gruppe.isEmpty())
            key = gruppe + QLatin1Char('/') + key;
        const QString wert = wertAusText(z.mid(gleich + 1));
        const Schluessel* s = finde(key);
        if (!s) {
            const QString gemeint = naechster(key);
            problem(nr, gemeint.isEmpty()
                            ? QStringLiteral("unbekannte Einstellung %1").arg(key)
                            : QStringLiteral("unbekannte Einstellung %1 (gemeint ist wohl %2)").arg(key, gemeint));
            continue;
        }
        // An empty text from wertFehler means the value is accepted.
        const QString fehler = wertFehler(*s, wert);
        if (!fehler.isEmpty()) {
            problem(nr, QStringLiteral("Einstellung %1 = \"%2\" %3").arg(key, wert, fehler));
            continue;
        }
        st.werte.insert(key, wert);
    }
    return st;
}

// Opens, examines and reads the file through one descriptor, then hands the text to pruefeInhalt.
// When the file cannot be read whole, the result holds one problem and no values.
Stand pruefen()
{
    Stand st;
    st.datei = dateiName();
    const QByteArray pfad = QFile::encodeName(st.datei);
    // Without blocking: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(pfad.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, because building the texts below may change errno.
        const int fehler = errno;
        st.fehlt = fehler == ENOENT;
        st.probleme << (st.fehlt ? QStringLiteral("Die Einstellungsdatei %1 gibt es nicht").arg(st.datei)
                                 : QStringLiteral("Die Einstellungsdatei %1 ist nicht lesbar: %2")
                                       .arg(st.datei, QString::fromLocal8Bit(std::strerror(fehler))));
        return st;
    }
    struct stat info {};
    QByteArray inhalt;
    QString fehler;
    // Asked of the open descriptor and not of the path, so what is examined is what gets read,
    // even if the name is given to another file meanwhile. A directory can be opened for reading
    // too and is turned away here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        fehler = QStringLiteral("Die Einstellungsdatei %1 ist keine gewöhnliche Datei").arg(st.datei);
    } else if (info.st_size > kGroesste) {
        fehler = QStringLiteral("Die Einstellungsdatei %1 ist zu groß für eine Einstellungsdatei").arg(st.datei);
    } else {
        char puffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, puffer, sizeof puffer);
            if (n > 0) {
                inhalt.append(puffer, qsizetype(n));
                // The file may grow after its size was asked, so the limit is checked again on the
                // bytes read. Exactly 1048576 bytes still pass.
                if (inhalt.size() > kGroesste) {
                    fehler = QStringLiteral("Die Einstellungsdatei %1 ist zu groß für eine Einstellungsdatei")
                                 .arg(st.datei);
                    break;
                }
                continue;
            }
            // A signal such as SIGHUP can interrupt the read before any byte came; that is no
            // error, and the read is repeated.
            if (n < 0 && errno == EINTR)
                continue;
            // Zero bytes mean the end of the file and leave fehler empty.
            if (n < 0)
                fehler = QStringLiteral("Die Einstellungsdatei %1 ist nicht lesbar: %2")
                             .arg(st.datei, QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
    }
    ::close(fd);
    // Text read before an error is dropped, so half a file is never checked as if it were whole.
    if (!fehler.isEmpty()) {
        st.probleme << fehler;
        return st;
    }
    return pruefeInhalt(inhalt, st.datei);
}

} // namespace Einstellungen
