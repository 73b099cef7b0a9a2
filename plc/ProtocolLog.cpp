#include "plc/ProtocolLog.h"

ProtocolLog::ProtocolLog(int maxLines, QObject* parent)
    : QObject(parent)
    , m_maxLines(maxLines < 1 ? 1 : maxLines)
{
    m_lines.emplace_back();
}

void ProtocolLog::append(const QString& text)
{
    if (text.isEmpty())
        return;
    qsizetype start = 0;
    for (;;) {
        const qsizetype brk = text.indexOf(QLatin1String("\r\n"), start);
        if (brk < 0) {
            m_lines.back() += QStringView(text).mid(start);
            break;
        }
        m_lines.back() += QStringView(text).mid(start, brk - start);
        m_lines.emplace_back();
        start = brk + 2;
    }
    while (static_cast<int>(m_lines.size()) > m_maxLines)
        m_lines.pop_front();
    Q_EMIT appended(text);
}

void ProtocolLog::clear()
{
    m_lines.clear();
    m_lines.emplace_back();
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
