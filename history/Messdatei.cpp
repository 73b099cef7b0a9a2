// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/Messdatei.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Turns a day's file into parsed lines and keeps them current as the file grows. Messdatei::laden
// and nachladen both end in einlesen, which streams the bytes through Messzeilen_stroemen; that
// hands runs of complete lines to Messzeilen_lesen, which parses them one by one. Zeilenstand
// carries the byte and line position from one call to the next, so a later read starts just after
// the last complete line. Before it goes on from there, einlesen hashes the bytes already taken in
// again and compares them with m_praefix; a mismatch empties the object and starts from byte 0.
inline bool istLeer(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void trimmen(const char*& b, const char*& e)
{
    while (b < e && istLeer(*b))
        ++b;
    while (e > b && istLeer(e[-1]))
        --e;
}

// The hash of `f`'s bytes from `von` to `bis`, taken on from `p`.
bool praefixLesen(QFile& f, qint64 von, qint64 bis, Messdatei::Praefix& p)
{
    if (!f.seek(von))
        return false;
    QByteArray stueck;
    for (qint64 pos = von; pos < bis;) {
        stueck = f.read(std::min(kMessdateiStueck, bis - pos));
        if (stueck.isEmpty())
            return false;
        p.nehmen(stueck.constData(), stueck.size());
        pos += stueck.size();
    }
    return true;
}

} // namespace




// Nothing is written to out until the parse has succeeded. lauf starts as the written time;
// einlesen replaces it with the real time of the day.
bool Messzeile_lesen(const char* b, const char* e, Messzeile& out)
{
    Messformat::Zeile z;
    if (!Messformat::lesen(b, e, z))
        return false;
    out.sekunde = z.sekunde;
    out.lauf = z.sekunde;
    std::copy(z.temperatur.begin(), z.temperatur.end(), std::begin(out.temp));
    out.bits = z.bits;
    return true;
}

int Messzeilen_lesen(const char* b, const char* e, int ersteZeile,
                     QVector<Messzeile>& zeilen, QVector<int>& fehlerZeilen)
{
    return Messzeilen_lesen(
        b, e, ersteZeile, [&zeilen](const Messzeile& z) { zeilen.append(z); },
        [&fehlerZeilen](int nummer) { fehlerZeilen.append(nummer); });
}

int Messzeilen_lesen(const char* b, const char* e, int ersteZeile,
                     const std::function<void(const Messzeile&)>& gut, const std::function<void(int)>& schlecht)
{
    int nummer = ersteZeile;
    int gelesen = 0;
    Messzeile z;
    while (b < e) {
        const char* nl = static_cast<const char*>(std::memchr(b, '\n', e - b));
        const char* ende = nl ? nl : e;
        const char* lb = b;
        const char* le = ende;
        // A byte order mark an editor may have put in front of the first line.
        if (nummer == 1 && le - lb >= 3 && std::memcmp(lb, "\xEF\xBB\xBF", 3) == 0)
            lb += 3;
        trimmen(lb, le);
        // A CR LF blank line still holds its CR before trimming, so emptiness is tested
        // afterwards.
        if (lb < le) {
            if (Messzeile_lesen(lb, le, z))
                gut(z);
            else
                schlecht(nummer);
        }
        ++gelesen;
        ++nummer;
        // Stepping past the line end makes b equal e after a final '\n', so no extra empty line is
        // counted.
        b = nl ? nl + 1 : e;
    }
    return gelesen;
}



QVector<QDate> Messdatei_Tage(const QString& ordner, bool nurLesbare)
{
    QVector<QDate> tage;
    const QDir dir(ordner);
    const QStringList namen = dir.entryList({QStringLiteral("*_*_*.txt"), QStringLiteral("*_*_*.TXT")},
                                            nurLesbare ? QDir::Files | QDir::Readable : QDir::Files, QDir::NoSort);
    for (const QString& name : namen) {
        // The name patterns are only a coarse filter; a name that yields no valid date is dropped
        // here.
        const QDate tag = Messformat::tagAusDatei(name);
        if (tag.isValid())
            tage.append(tag);
    }
    // Newest first, each day once (2004_01_5.txt and 2004_01_5.TXT are one day).
    std::sort(tage.begin(), tage.end(), [](const QDate& a, const QDate& c) { return a > c; });
    // unique removes only neighbouring duplicates, so it depends on the sort above.
    tage.erase(std::unique(tage.begin(), tage.end()), tage.end());
    return tage;
}

Leseende Messzeilen_stroemen(QIODevice& f, Zeilenstand& stand, qint64 grenze,
                             const std::function<int(const char*, const char*, int)>& block,
                             const std::function<void(int)>& ueberlang, QByteArray& rest,
                             const std::function<bool()>& abbrechen)
{
    rest.clear();
    QByteArray stueck;
    // Between pieces, pos equals stand.gelesen plus the size of rest: each byte read is either
    // counted as taken in or still held in rest.
    qint64 pos = stand.gelesen;  // file position of the end of `rest`
    while (pos < grenze) {
        if (abbrechen && abbrechen())
            return Leseende::Abbruch;
        stueck = f.read(std::min(kMessdateiStueck, grenze - pos));
        if (stueck.isEmpty())
            break;
        pos += stueck.size();
        const char* b = stueck.constData();
        const char* e = b + stueck.size();

        // rest is empty in this state. The skipped bytes go into stand.gelesen at once, but the
        // line is counted only when its end turns up, so the following line gets the right number.
        if (stand.ueberlang) {
            // Inside an over-long line: drop everything up to its end.
            const char* nl = static_cast<const char*>(std::memchr(b, '\n', e - b));
            if (!nl) {
                stand.gelesen += e - b;
                continue;
            }
            stand.gelesen += nl + 1 - b;
            ++stand.zeilen;
            stand.ueberlang = false;
            b = nl + 1;
        }
        // Ends up just behind the last '\n' of the piece, or at b when there is none. For "ab\ncd"
        // it is b + 3: "ab\n" goes to block and "cd" to rest.
        const char* letzteNl = e;
        while (letzteNl > b && letzteNl[-1] != '\n')
            --letzteNl;
        if (letzteNl > b) {
            // The unfinished line of the piece before, completed now.
            const char* erstesNl = static_cast<const char*>(std::memchr(b, '\n', letzteNl - b));
            // Only the line cut by the piece boundary is copied together; the other complete lines
            // are passed straight from the piece buffer.
            if (!rest.isEmpty()) {
                rest.append(b, erstesNl + 1 - b);
                stand.zeilen += block(rest.constData(), rest.constData() + rest.size(), stand.zeilen + 1);
                stand.gelesen += rest.size();
                rest.clear();
                b = erstesNl + 1;
            }
            if (letzteNl > b) {
                stand.zeilen += block(b, letzteNl, stand.zeilen + 1);
                stand.gelesen += letzteNl - b;
            }
        }
        rest.append(letzteNl, e - letzteNl);
        // A remainder of 4096 bytes is still kept, one of 4097 is given up. It is reported here,
        // once; later pieces of the same line take the branch at the top of the loop.
        if (rest.size() > kMesszeileMax) {
            ueberlang(stand.zeilen + 1);
            stand.gelesen += rest.size();
            stand.ueberlang = true;
            rest.clear();
        }
    }
    // A file of exactly grenze bytes counts as finished; Grenze needs at least one byte beyond it.
    return pos >= grenze && f.size() > grenze ? Leseende::Grenze : Leseende::Fertig;
}

// ---------------------------------------------------------------------------

Dateischluessel Dateischluessel::von(const QString& pfad)
{
    Dateischluessel s;
#ifdef Q_OS_UNIX
    struct stat st;
    const QByteArray name = QFile::encodeName(pfad);
    // The default key with groesse −1 is returned for a failed stat as well as for a directory or
    // device.
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    s.groesse = qint64(st.st_size);
    // Seconds and nanoseconds are joined to milliseconds: 5 s and 250,000,000 ns give 5250.
    s.geaendert = qint64(st.st_mtim.tv_sec) * 1000 + qint64(st.st_mtim.tv_nsec / 1000000);
    s.ctime = qint64(st.st_ctim.tv_sec) * 1000 + qint64(st.st_ctim.tv_nsec / 1000000);
    s.inode = qint64(st.st_ino);
#else
    const QFileInfo info(pfad);
    if (!info.isFile())
        return s;
    s.groesse = info.size();
    s.geaendert = info.lastModified().toMSecsSinceEpoch();
    s.ctime = info.metadataChangeTime().toMSecsSinceEpoch();
#endif
    return s;
}


// Bytes that do not fill a group of eight wait in wort, so a file hashed in several calls keeps
// the same groups as one hashed in a single call.
void Messdatei::Praefix::nehmen(const char* p, qint64 n)
{
    const auto mischen = [this](quint64 w) {
        hash = (hash ^ w) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 29;
    };
    // Fills the word left by the call before: with bytes at 3 the next byte is shifted by 24 bits.
    // The loop ends when the word is full and mixed in, or when the input runs out.
    while (n > 0 && bytes > 0) {
        wort |= quint64(quint8(*p++)) << (8 * bytes);
        --n;
        if (++bytes == 8) {
            mischen(wort);
            wort = 0;
            bytes = 0;
        }
    }
    for (; n >= 8; n -= 8, p += 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        mischen(w);
    }
    // At most seven bytes are left, and bytes is 0 when there are any, so the shift stays below
    // 64.
    for (; n > 0; --n)
        wort |= quint64(quint8(*p++)) << (8 * bytes++);
}

// Path, day and m_uhrStart are kept, so the same file can be read again afterwards.
void Messdatei::leeren()
{
    m_vorhanden = false;
    m_zeilen.clear();
    m_fehler.clear();
    m_stand = {};
    m_abgeschnitten = false;
    m_praefix = {};
    m_schluessel = {};
    m_offenFehler = 0;
    m_uhr = m_uhrStart;
}

bool Messdatei::laden(const QString& pfad)
{
    m_pfad = pfad;
    m_tag = Messformat::tagAusDatei(QFileInfo(pfad).fileName());
    // Must be set before leeren, which copies it into m_uhr.
    m_uhrStart = Tagesuhr(m_tag);
    leeren();
    return einlesen(true);
}

bool Messdatei::nachladen()
{
    if (m_pfad.isEmpty())
        return false;
    const Dateischluessel jetzt = Dateischluessel::von(m_pfad);
    if (jetzt.groesse < 0 && !QFileInfo::exists(m_pfad)) {
        // Taken before leeren wipes the state it looks at; a file that stays missing therefore
        // reports a change only once.
        const bool warDa = m_vorhanden || !m_zeilen.isEmpty() || fehlerhaft() > 0;
        leeren();
        return warDa;
    }
    if (m_vorhanden && jetzt == m_schluessel)
        return false;
    // Another file in its place, or rewritten without growing: read anew.
    const bool ersetzt = m_vorhanden && (jetzt.inode != m_schluessel.inode || jetzt.groesse <= m_schluessel.groesse);
    if (ersetzt) {
        leeren();
        einlesen(true);
        return true;
    }
    return einlesen(false);
}

QVector<int> Messdatei::fehlerZeilen() const
{
    QVector<int> z = m_fehler;
    if (offenFehler())
        z.append(m_stand.zeilen + 1);
    return z;
}

bool Messdatei::einlesen(bool vonVorn)
{
    QFile f(m_pfad);
    if (!f.open(QIODevice::ReadOnly)) {
        const bool warDa = !vonVorn && (m_vorhanden || !m_zeilen.isEmpty());
        leeren();
        return warDa;
    }
    // The key is taken before the content is read. If the file grows meanwhile, the stored key is
    // already out of date and the next nachladen looks again.
    const Dateischluessel schluessel = Dateischluessel::von(m_pfad);
    const qint64 groesse = f.size();

    if (!vonVorn) {
        // Appending keeps every byte taken in; anything else (another file,
        // an edit anywhere) means reading it anew.
        Praefix jetzt;
        // The size test comes first, so a file shorter than the part taken in is rejected without
        // hashing it.
        const bool gleich = groesse >= m_stand.gelesen && praefixLesen(f, 0, m_stand.gelesen, jetzt)
                         && jetzt == m_praefix;
        if (!gleich) {
            const QString pfad = m_pfad;
            leeren();
            m_pfad = pfad;
            vonVorn = true;
        }
    }
    m_offenFehler = 0;

    m_vorhanden = true;
    m_schluessel = schluessel;
    const qint64 schonGelesen = m_stand.gelesen;
    if (!f.seek(m_stand.gelesen))
        return false;

    const qsizetype vorher = m_zeilen.size();
    // m_zeilen is sorted at this point, so its last element has the greatest time; −1 lies below
    // any real time.
    const qint32 letzteZeit = vorher ? m_zeilen.constLast().lauf : -1;

    // Complete lines are taken in for good, each with its real time.
    QByteArray rest;
    const std::function<void(const Messzeile&)> gut = [this](const Messzeile& z) {
        m_zeilen.append(z);
        // m_uhr depends on the lines before, so this must run in file order, ahead of any sorting.
        // With a change at 10800 and a jump of −3600, 10790 followed by 7205 shows that the clock
        // went back, and 7205 becomes 10805.
        m_zeilen.last().lauf = m_uhr.laufzeit(z.sekunde);
    };
    const std::function<void(int)> schlecht = [this](int zeile) { m_fehler.append(zeile); };
    const Leseende ende = Messzeilen_stroemen(
        f, m_stand, kMessdateiGrenze,
        [&](const char* b, const char* e, int erste) { return Messzeilen_lesen(b, e, erste, gut, schlecht); },
        schlecht, rest);
    m_abgeschnitten = ende == Leseende::Grenze;

    // The rest has no line end yet: not shown, read again next time; in a
    // past day's file it counts as a malformed line meanwhile.
    const char* rb = rest.constData();
    const char* re = rb + rest.size();
    while (rb < re && (*rb == ' ' || *rb == '\t' || *rb == '\r'))
        ++rb;
    m_offenFehler = rb < re ? 1 : 0;
    // The hash goes on over the bytes just taken in.
    if (m_stand.gelesen > schonGelesen && !praefixLesen(f, schonGelesen, m_stand.gelesen, m_praefix))
        m_praefix = {};

    // Lines are normally in time order; sort only what is not.
    bool unsortiert = false;
    qint32 t = letzteZeit;
    // Only the new lines need checking, the first of them against the last old one. Equal times
    // are in order.
    for (qsizetype i = vorher; i < m_zeilen.size(); ++i) {
        if (m_zeilen[i].lauf < t) {
            unsortiert = true;
            break;
        }
        t = m_zeilen[i].lauf;
    }
    if (unsortiert)
        std::stable_sort(m_zeilen.begin(), m_zeilen.end(),
                         [](const Messzeile& a, const Messzeile& c) { return a.lauf < c.lauf; });
    return true;
}
