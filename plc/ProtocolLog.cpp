// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/ProtocolLog.h"

// Holds the log as a deque of lines that is never empty: construction and clearing put one empty
// line in, appending extends the last line and drops old ones from the front.
ProtocolLog::ProtocolLog(int maxLines, qsizetype maxChars, QObject* parent)
    : QObject(parent)
    , m_maxLines(maxLines < 1 ? 1 : maxLines)
    , m_maxChars(maxChars < 1 ? 1 : maxChars)
{
    m_lines.emplace_back();
}

void ProtocolLog::append(const QString& text)
{
    if (text.isEmpty())
        return;
    qsizetype start = 0;
    for (;;) {
        // A break split over two appends is not recognised; its halves stay in the line as
        // characters.
        const qsizetype brk = text.indexOf(QLatin1String("\r\n"), start);
        const qsizetype end = brk < 0 ? text.size() : brk;
        m_lines.back() += QStringView(text).mid(start, end - start);
        m_chars += end - start;
        if (brk < 0)
            break;
        m_lines.emplace_back();
        start = brk + 2;
    }
    // With a bound of 5 characters, "", "abc", "defg" (7) loses "" and then "abc", leaving 4.
    while (m_lines.size() > 1
           && (static_cast<int>(m_lines.size()) > m_maxLines || m_chars > m_maxChars)) {
        m_chars -= m_lines.front().size();
        m_lines.pop_front();
    }
    // Carries the whole text, even lines the trimming has just dropped.
    Q_EMIT appended(text);
}

void ProtocolLog::clear()
{
    m_lines.clear();
    m_lines.emplace_back();
    m_chars = 0;
    Q_EMIT cleared();
}

QStringList ProtocolLog::lines() const
{
    return QStringList(m_lines.begin(), m_lines.end());
}

QString ProtocolLog::text() const
{
    return lines().join(QLatin1String("\r\n"));
}
