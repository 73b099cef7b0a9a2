#pragma once
// The protocol log: a running text of the serial traffic and the link's
// events. Entries begin with "\r\n"; appends go at the end. Only the newest
// lines are kept, so a log that runs for months costs the same to append to
// as an empty one. Views (the debug window) follow it through its signals.

#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>

class ProtocolLog : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultMaxLines = 10000;
    explicit ProtocolLog(int maxLines = DefaultMaxLines, QObject* parent = nullptr);

    // Appends text at the end; each "\r\n" in it starts a new line.
    void append(const QString& text);
    void clear();

    // The whole kept log, lines joined by "\r\n" (the first line is the text
    // before the first line break, normally empty).
    QString text() const;
    QStringList lines() const;
    int lineCount() const { return static_cast<int>(m_lines.size()); }
    int maxLines() const { return m_maxLines; }
    // The last line (the one that appends without a line break extend).
    QString lastLine() const { return m_lines.back(); }

Q_SIGNALS:
    void appended(const QString& text);
    void cleared();

private:
    int m_maxLines;
    std::deque<QString> m_lines;
};
