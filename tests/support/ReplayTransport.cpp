// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/ReplayTransport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>

namespace {

// "2 ; 10 ; 1A ; 0 ; " → 02 10 1A 00; nothing when the text is not that.
std::optional<QByteArray> hexGruppen(const QString& text)
{
    QByteArray bytes;
    const QStringList teile = text.split(QLatin1Char(';'));
    for (int i = 0; i < teile.size(); ++i) {
        const QString t = teile[i].trimmed();
        // Only the last piece may be blank: "2 ; ; 3" is refused. An empty text is one blank last
        // piece and gives an empty array, not nullopt; the caller decides whether that is allowed.
        if (t.isEmpty()) {
            if (i == teile.size() - 1)
                break; // after the last " ; "
            return std::nullopt;
        }
        bool ok = false;
        const uint b = t.toUInt(&ok, 16);
        // The length check also refuses "001", whose value would fit a byte.
        if (!ok || b > 0xFF || t.size() > 2)
            return std::nullopt;
        bytes.append(static_cast<char>(b));
    }
    return bytes;
}

QString hex(const QByteArray& b)
{
    return QString::fromLatin1(b.toHex(' ')).toUpper();
}

} // namespace

// One pass over the lines: a Sende entry opens a step, and the receipts and time-outs after it go
// to that last step. Lines that match no pattern are skipped, but a matching one with unreadable
// hex ends the whole read.
std::optional<QList<ReplayTransport::Schritt>> ReplayTransport::lesen(const QString& protokoll, QString* fehler)
{
    static const QRegularExpression sende(QStringLiteral("^State :\\s*(-?\\d+) Sende +Zeit: +Hex:(.*)$"));
    static const QRegularExpression empfange(
        QStringLiteral("^State :\\s*(-?\\d+) Empfange Zeit\\s*(-?\\d+) Hex:(.*)$"));
    static const QRegularExpression zeitlimit(QStringLiteral("^State\\s+(-?\\d+) Timer +Zeit:\\s*(-?\\d+)\\s*$"));

    QList<Schritt> schritte;
    QByteArray puffer;              // the receive buffer as the last receipt showed it
    qint64 letzteZeit = -1; // of the PLC's last chunk in this request; -1: none yet
    int zeile = 0;
    for (QString l : protokoll.split(QLatin1Char('\n'))) {
        ++zeile;
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        l = l.trimmed();
        if (const QRegularExpressionMatch m = sende.match(l); m.hasMatch()) {
            const std::optional<QByteArray> t = hexGruppen(m.captured(2));
            if (!t || t->isEmpty()) {
                if (fehler)
                    *fehler = QStringLiteral("Zeile %1: kein Telegramm: %2").arg(zeile).arg(l);
                return std::nullopt;
            }
            Schritt s;
            s.zustand = m.captured(1).toInt();
            s.telegramm = *t;
            // A request's first telegram: no earlier time of it.
            if (s.zustand == 10)
                letzteZeit = -1;
            schritte.append(s);
            puffer.clear(); // the link empties it with each telegram
            continue;
        }
        if (const QRegularExpressionMatch m = empfange.match(l); m.hasMatch()) {
            if (schritte.isEmpty())
                continue; // bytes before the first telegram: not of a request here
            const std::optional<QByteArray> b = hexGruppen(m.captured(3));
            if (!b) {
                if (fehler)
                    *fehler = QStringLiteral("Zeile %1: keine Bytes: %2").arg(zeile).arg(l);
                return std::nullopt;
            }
            // After a receipt of 10, one of 10 06 adds only 06. A buffer that does not begin with
            // the earlier one was emptied in between, so all of it is new.
            const QByteArray neu = b->startsWith(puffer) ? b->mid(puffer.size()) : *b;
            puffer = *b;
            // letzteZeit stays as it was, so the next pause still counts from the last new bytes.
            if (neu.isEmpty())
                continue; // the same buffer again (a NAK is reported at every receipt)
            const qint64 zeit = m.captured(2).toLongLong();
            Schritt& s = schritte.last();
            // Receipts at 1000 and 1030 give a pause of 30, even with a telegram between them. The
            // -1 is kept for write to replace with ersteAntwortMs; a time stamp that runs
            // backwards counts as no pause.
            const qint64 nach = letzteZeit < 0 ? -1 : qMax<qint64>(0, zeit - letzteZeit);
            s.antwort.append({nach, neu});
            letzteZeit = zeit;
            continue;
        }
        // Only noted in the step: write does not read the flag, and the silence on playback comes
        // from the chunks that are not there.
        if (zeitlimit.match(l).hasMatch() && !schritte.isEmpty())
            schritte.last().zeitUeberschritten = true;
    }
    if (schritte.isEmpty()) {
        if (fehler)
            *fehler = QStringLiteral("kein gesendetes Telegramm im Protokoll (Stufe 1 nötig)");
        return std::nullopt;
    }
    return schritte;
}

std::optional<QList<ReplayTransport::Schritt>> ReplayTransport::ausDatei(const QString& pfad, QString* fehler)
{
    QFile f(pfad);
    if (!f.open(QIODevice::ReadOnly)) {
        if (fehler)
            *fehler = QStringLiteral("%1: %2").arg(pfad, f.errorString());
        return std::nullopt;
    }
    return lesen(QString::fromUtf8(f.readAll()), fehler);
}

ReplayTransport::ReplayTransport(QList<Schritt> schritte, QObject* parent)
    : Transport(parent)
    , m_schritte(std::move(schritte))
{
}

// The port number plays no part. The place in the log is kept, so after a reopening the next
// telegram expected is the one after the last played.
bool ReplayTransport::open(int)
{
    m_offen = true;
    ++oeffnungen;
    return true;
}

void ReplayTransport::close()
{
    m_offen = false;
    m_eingang.clear();
    // Timers already started are not stopped; the new number makes liefere drop their bytes.
    ++m_generation;
}

QByteArray ReplayTransport::readAll()
{
    QByteArray alles;
    alles.swap(m_eingang);
    return alles;
}

void ReplayTransport::write(const QByteArray& bytes)
{
    // After the first deviation nothing more is compared or answered, so abweichungen gets one
    // entry at most.
    if (m_abgewichen)
        return;
    if (m_naechster >= m_schritte.size()) {
        abweichungen << QStringLiteral("Telegramm %1 nach dem Ende des Protokolls: %2").arg(m_naechster + 1).arg(hex(bytes));
        m_abgewichen = true;
        return;
    }
    const Schritt& s = m_schritte[m_naechster];
    // One call must carry exactly one whole telegram; the same bytes spread over two calls would
    // deviate.
    if (bytes != s.telegramm) {
        abweichungen << QStringLiteral("Telegramm %1: gesendet %2, im Protokoll %3")
                            .arg(m_naechster + 1)
                            .arg(hex(bytes), hex(s.telegramm));
        m_abgewichen = true;
        return;
    }
    ++m_naechster;
    // All timers start now, so each needs the sum of the pauses up to its chunk: pauses of -1, 30
    // and 5 with ersteAntwortMs at 2 fire after 2, 32 and 37 ms.
    qint64 um = 0;
    for (const Stueck& st : s.antwort) {
        um += st.nachMs < 0 ? ersteAntwortMs : st.nachMs;
        const quint64 generation = m_generation;
        const QByteArray b = st.bytes;
        QTimer* t = new QTimer(this);
        t->setSingleShot(true);
        // A coarse timer may be some percent off, which could change how a chunk falls against the
        // link's time-out.
        t->setTimerType(Qt::PreciseTimer);
        connect(t, &QTimer::timeout, this, [this, t, generation, b] {
            // The timer is still emitting its signal here, so it may only be deleted later.
            t->deleteLater();
            liefere(generation, b);
        });
        t->start(static_cast<int>(um));
    }
}

void ReplayTransport::liefere(quint64 generation, const QByteArray& bytes)
{
    // m_offen alone would not do: after a close and a reopening it is true again, while a chunk
    // from before still carries the old number.
    if (!m_offen || generation != m_generation)
        return; // sent to a port that has closed since: lost, as on a real line
    // Stored before the signal, so that a slot reading at once finds the bytes.
    m_eingang += bytes;
    Q_EMIT readyRead();
}
