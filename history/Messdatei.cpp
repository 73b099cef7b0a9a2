#include "history/Messdatei.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

inline bool istLeer(char c) { return c == ' ' || c == '\t' || c == '\r'; }
inline bool istZiffer(char c) { return c >= '0' && c <= '9'; }

void trimmen(const char*& b, const char*& e)
{
    while (b < e && istLeer(*b))
        ++b;
    while (e > b && istLeer(e[-1]))
        --e;
}

bool gleich(const Messzeile& a, const Messzeile& b)
{
    return a.sekunde == b.sekunde && a.lauf == b.lauf && a.bits == b.bits
        && std::memcmp(a.temp, b.temp, sizeof a.temp) == 0;
}

// The Unicode minus sign U+2212 (some number formats write it) in UTF-8.
constexpr char kMinus[] = "\xE2\x88\x92";

} // namespace

int Uhrzeit_Sekunden(const char* b, const char* e)
{
    if (e - b != 8 || b[2] != ':' || b[5] != ':')
        return -1;
    for (int i : {0, 1, 3, 4, 6, 7})
        if (!istZiffer(b[i]))
            return -1;
    const int h = (b[0] - '0') * 10 + (b[1] - '0');
    const int m = (b[3] - '0') * 10 + (b[4] - '0');
    const int s = (b[6] - '0') * 10 + (b[7] - '0');
    if (h > 23 || m > 59 || s > 59)
        return -1;
    return h * 3600 + m * 60 + s;
}

bool Temperatur_lesen(const char* b, const char* e, float& out)
{
    trimmen(b, e);
    bool negativ = false;
    if (b < e && (*b == '-' || *b == '+')) {
        negativ = *b == '-';
        ++b;
    } else if (e - b >= 3 && std::memcmp(b, kMinus, 3) == 0) {
        negativ = true;
        b += 3;
    }
    if (b == e)
        return false;

    // The decimal separator is the last "," or "." that has only digits after
    // it; every separator before it is a group separator and must stand
    // between digits ("1.234,5", "1,234.5").
    const char* dezimal = nullptr;
    for (const char* p = e; p > b; --p) {
        const char c = p[-1];
        if (c == ',' || c == '.') {
            dezimal = p - 1;
            break;
        }
        if (!istZiffer(c))
            return false;
    }
    const char* ganzEnde = dezimal ? dezimal : e;
    const char sepDezimal = dezimal ? *dezimal : 0;

    double wert = 0.0;
    int ziffern = 0;
    bool vorherZiffer = false;
    for (const char* p = b; p < ganzEnde; ++p) {
        const char c = *p;
        if (istZiffer(c)) {
            wert = wert * 10.0 + (c - '0');
            ++ziffern;
            vorherZiffer = true;
        } else if ((c == ',' || c == '.' || c == '\'') && c != sepDezimal && vorherZiffer
                   && p + 1 < ganzEnde && istZiffer(p[1])) {
            vorherZiffer = false;  // group separator
        } else {
            return false;
        }
    }
    if (dezimal) {
        double teil = 0.1;
        for (const char* p = dezimal + 1; p < e; ++p, teil *= 0.1) {
            wert += (*p - '0') * teil;
            ++ziffern;
        }
        if (dezimal + 1 == e && ganzEnde == b)
            return false;  // a separator alone
    }
    if (ziffern == 0 || ziffern > 12)
        return false;
    out = static_cast<float>(negativ ? -wert : wert);
    return true;
}

bool Messzeile_lesen(const char* b, const char* e, Messzeile& out)
{
    const char* von[10];
    const char* bis[10];
    int n = 0;
    von[0] = b;
    for (const char* p = b; p < e; ++p) {
        if (*p == ';') {
            if (n == 9)
                return false;  // more than ten fields
            bis[n++] = p;
            von[n] = p + 1;
        }
    }
    if (n != 9)
        return false;
    bis[9] = e;

    const char* fb = von[0];
    const char* fe = bis[0];
    trimmen(fb, fe);
    out.sekunde = Uhrzeit_Sekunden(fb, fe);
    if (out.sekunde < 0)
        return false;

    for (int k = 0; k < 8; ++k)
        if (!Temperatur_lesen(von[k + 1], bis[k + 1], out.temp[k]))
            return false;

    fb = von[9];
    fe = bis[9];
    trimmen(fb, fe);
    if (fe - fb != 16)
        return false;
    quint16 bits = 0;
    for (const char* p = fb; p < fe; ++p) {
        if (*p != '0' && *p != '1')
            return false;
        bits = static_cast<quint16>((bits << 1) | (*p - '0'));
    }
    out.bits = bits;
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
        if (lb < le) {
            if (Messzeile_lesen(lb, le, z))
                gut(z);
            else
                schlecht(nummer);
        }
        ++gelesen;
        ++nummer;
        b = nl ? nl + 1 : e;
    }
    return gelesen;
}

QString Messdatei_Name(const QDate& tag)
{
    return QStringLiteral("%1_%2_%3.txt")
        .arg(tag.year(), 4, 10, QLatin1Char('0'))
        .arg(tag.month(), 2, 10, QLatin1Char('0'))
        .arg(tag.day());
}

QDate Messdatei_Tag(const QString& dateiName)
{
    static const QRegularExpression muster(QStringLiteral("^(\\d{4})_(\\d{2})_([1-9]\\d?)\\.txt$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = muster.match(dateiName);
    if (!m.hasMatch())
        return {};
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

QVector<QDate> Messdatei_Tage(const QString& ordner)
{
    QVector<QDate> tage;
    const QDir dir(ordner);
    const QStringList namen = dir.entryList({QStringLiteral("*_*_*.txt"), QStringLiteral("*_*_*.TXT")},
                                            QDir::Files | QDir::Readable);
    for (const QString& name : namen) {
        const QDate tag = Messdatei_Tag(name);
        if (tag.isValid() && !tage.contains(tag))
            tage.append(tag);
    }
    std::sort(tage.begin(), tage.end(), [](const QDate& a, const QDate& c) { return a > c; });
    return tage;
}

Leseende Messzeilen_stroemen(QIODevice& f, Zeilenstand& stand, qint64 grenze,
                             const std::function<int(const char*, const char*, int)>& block,
                             const std::function<void(int)>& ueberlang, QByteArray& rest,
                             const std::function<bool()>& abbrechen)
{
    rest.clear();
    QByteArray stueck;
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
        const char* letzteNl = e;
        while (letzteNl > b && letzteNl[-1] != '\n')
            --letzteNl;
        if (letzteNl > b) {
            // The unfinished line of the piece before, completed now.
            const char* erstesNl = static_cast<const char*>(std::memchr(b, '\n', letzteNl - b));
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
        if (rest.size() > kMesszeileMax) {
            ueberlang(stand.zeilen + 1);
            stand.gelesen += rest.size();
            stand.ueberlang = true;
            rest.clear();
        }
    }
    return pos >= grenze && f.size() > grenze ? Leseende::Grenze : Leseende::Fertig;
}

// ---------------------------------------------------------------------------

Dateischluessel Dateischluessel::von(const QString& pfad)
{
    Dateischluessel s;
#ifdef Q_OS_UNIX
    struct stat st;
    const QByteArray name = QFile::encodeName(pfad);
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return s;
    s.groesse = qint64(st.st_size);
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


void Messdatei::leeren()
{
    m_vorhanden = false;
    m_zeilen.clear();
    m_fehler.clear();
    m_stand = {};
    m_abgeschnitten = false;
    m_anfang.clear();
    m_schluessel = {};
    m_offenZeilen = 0;
    m_offenFehler = 0;
    m_uhr = m_uhrStart;
}

bool Messdatei::laden(const QString& pfad)
{
    m_pfad = pfad;
    m_tag = Messdatei_Tag(QFileInfo(pfad).fileName());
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

void Messdatei::offenEntfernen()
{
    if (m_offenZeilen) {
        // The unfinished line was appended last; after sorting it may have
        // moved, so look for it from the end.
        const Messzeile offen = m_offenLetzte;
        for (qsizetype i = m_zeilen.size() - 1; i >= 0; --i) {
            if (gleich(m_zeilen[i], offen)) {
                m_zeilen.remove(i);
                break;
            }
        }
    }
    m_offenZeilen = 0;
    m_offenFehler = 0;
}

bool Messdatei::einlesen(bool vonVorn)
{
    QFile f(m_pfad);
    if (!f.open(QIODevice::ReadOnly)) {
        const bool warDa = !vonVorn && (m_vorhanden || !m_zeilen.isEmpty());
        leeren();
        return warDa;
    }
    const Dateischluessel schluessel = Dateischluessel::von(m_pfad);
    const qint64 groesse = f.size();

    if (!vonVorn) {
        // Appending keeps the beginning; anything else means a new file.
        bool neu = groesse < m_stand.gelesen;
        if (!neu && !m_anfang.isEmpty()) {
            const QByteArray anfang = f.read(m_anfang.size());
            neu = anfang != m_anfang;
        }
        if (neu) {
            const QString pfad = m_pfad;
            leeren();
            m_pfad = pfad;
            vonVorn = true;
        }
    }
    if (!vonVorn)
        offenEntfernen();

    m_vorhanden = true;
    m_schluessel = schluessel;
    if (m_anfang.size() < 256) {
        f.seek(0);
        m_anfang = f.read(256);
    }
    if (!f.seek(m_stand.gelesen))
        return false;

    const qsizetype vorher = m_zeilen.size();
    const qint32 letzteZeit = vorher ? m_zeilen.constLast().lauf : -1;

    // Complete lines are taken in for good, each with its real time.
    QByteArray rest;
    const std::function<void(const Messzeile&)> gut = [this](const Messzeile& z) {
        m_zeilen.append(z);
        m_zeilen.last().lauf = m_uhr.laufzeit(z.sekunde);
    };
    const std::function<void(int)> schlecht = [this](int zeile) { m_fehler.append(zeile); };
    const Leseende ende = Messzeilen_stroemen(
        f, m_stand, kMessdateiGrenze,
        [&](const char* b, const char* e, int erste) { return Messzeilen_lesen(b, e, erste, gut, schlecht); },
        schlecht, rest);
    m_abgeschnitten = ende == Leseende::Grenze;

    // The rest has no line end yet: shown now, read again next time.
    if (!rest.isEmpty()) {
        QVector<int> fehler;
        const qsizetype n = m_zeilen.size();
        Messzeilen_lesen(rest.constData(), rest.constData() + rest.size(), m_stand.zeilen + 1, m_zeilen, fehler);
        m_offenZeilen = int(m_zeilen.size() - n);
        m_offenFehler = int(fehler.size());
        if (m_offenZeilen) {
            m_zeilen.last().lauf = m_uhr.laufzeitVorschau(m_zeilen.constLast().sekunde);
            m_offenLetzte = m_zeilen.constLast();
        }
    }

    // Lines are normally in time order; sort only what is not.
    bool unsortiert = false;
    qint32 t = letzteZeit;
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
