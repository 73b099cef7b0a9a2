// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The protocol log: a running text of the serial traffic and the link's
// events. Entries begin with "\r\n"; appends go at the end. Only the newest
// lines are kept, at most 10,000 of them and at most 1,048,576 characters
// (2 MiB) together, so a log that runs for months, or one fed by a line that
// babbles, costs the same to append to as an empty one. Views (the debug
// window) follow it through its signals.

#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>

class ProtocolLog : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultMaxLines = 10000;
    static constexpr qsizetype DefaultMaxChars = qsizetype(1) << 20;
    explicit ProtocolLog(int maxLines = DefaultMaxLines, qsizetype maxChars = DefaultMaxChars,
                         QObject* parent = nullptr);

    // Appends text at the end; each "\r\n" in it starts a new line. The
    // oldest lines go when the bounds are passed; the newest line always
    // stays, whatever its length.
    void append(const QString& text);
    void clear();

    // The whole kept log, lines joined by "\r\n" (the first line is the text
    // before the first line break, normally empty).
    QString text() const;
    QStringList lines() const;
    int lineCount() const { return static_cast<int>(m_lines.size()); }
    int maxLines() const { return m_maxLines; }
    // Characters kept, line breaks not counted.
    qsizetype charCount() const { return m_chars; }
    qsizetype maxChars() const { return m_maxChars; }
    // The last line (the one that appends without a line break extend).
    QString lastLine() const { return m_lines.back(); }

Q_SIGNALS:
    void appended(const QString& text);
    void cleared();

private:
    int m_maxLines;
    qsizetype m_maxChars;
    qsizetype m_chars = 0;
    std::deque<QString> m_lines;
};
