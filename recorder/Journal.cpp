// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/Journal.h"

#include "plc/ProtocolLog.h"

// Turns texts into levelled lines and writes them to one stream. ProtokollNachJournal collects the
// protocol log's pieces in m_zeile and passes each finished line on through ausgeben(), called at
// the next line break, by the idle timer or by the destructor.
Journal::Journal(std::FILE* ziel)
    : m_ziel(ziel)
{
}

QString Journal::zeile(Stufe stufe, const QString& text)
{
    const QString kopf = QStringLiteral("<%1>").arg(int(stufe));
    QString t = text;
    // CRLF goes first, or its two characters would become two breaks with an empty entry between
    // them. "a\r\nb" at Info gives "<6>a" and "<6>b".
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList teile = t.split(QLatin1Char('\n'));
    for (QString& teil : teile)
        teil.prepend(kopf);
    return teile.join(QLatin1Char('\n'));
}

void Journal::schreibe(Stufe stufe, const QString& text)
{
    const QByteArray z = zeile(stufe, text).toUtf8() + '\n';
    std::fwrite(z.constData(), 1, size_t(z.size()), m_ziel);
    std::fflush(m_ziel);
}

ProtokollNachJournal::ProtokollNachJournal(ProtocolLog& log, Journal& journal, QObject* parent)
    : QObject(parent)
    , m_journal(journal)
{
    m_leer.setSingleShot(true);
    m_leer.setInterval(0);
    connect(&m_leer, &QTimer::timeout, this, &ProtokollNachJournal::ausgeben);
    connect(&log, &ProtocolLog::appended, this, &ProtokollNachJournal::angehaengt);
}

ProtokollNachJournal::~ProtokollNachJournal()
{
    // The journal is held by reference and written to here, so it must outlive this object.
    ausgeben();
}

void ProtokollNachJournal::angehaengt(const QString& text)
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype bruch = text.indexOf(QLatin1String("\r\n"), start);
        if (bruch < 0) {
            m_zeile += QStringView(text).mid(start);
            break;
        }
        m_zeile += QStringView(text).mid(start, bruch - start);
        // The break ends the line before it; with nothing collected yet, ausgeben() writes
        // nothing.
        ausgeben();
        start = bruch + 2;
    }
    if (!m_zeile.isEmpty())
        m_leer.start();
}

void ProtokollNachJournal::ausgeben()
{
    m_leer.stop();
    if (m_zeile.isEmpty())
        return;
    m_journal.debug(m_zeile);
    m_zeile.clear();
}
