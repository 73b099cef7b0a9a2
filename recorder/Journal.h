// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recorder's log: one line per entry on stderr, each led by its level
// as syslog numbers it ("<3>" error, "<4>" warning, "<5>" notice, "<6>"
// info, "<7>" debug), which journald reads and strips when the recorder runs as a
// service. A text with line breaks gives one line per part, each with the
// level.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdio>
#include <functional>

class ProtocolLog;

class Journal {
public:
    enum class Stufe { Fehler = 3, Warnung = 4, Hinweis = 5, Info = 6, Debug = 7 };

    // Lines go to `ziel` (default stderr, flushed after each entry).
    explicit Journal(std::FILE* ziel = stderr);

    void schreibe(Stufe stufe, const QString& text);
    void fehler(const QString& text) { schreibe(Stufe::Fehler, text); }
    void warnung(const QString& text) { schreibe(Stufe::Warnung, text); }
    void info(const QString& text) { schreibe(Stufe::Info, text); }
    void debug(const QString& text) { schreibe(Stufe::Debug, text); }

    // One entry as it goes out, without the final line break.
    static QString zeile(Stufe stufe, const QString& text);

private:
    std::FILE* m_ziel;
};

// The protocol log of the link as debug lines of the journal. An entry of
// the protocol log starts with a line break and may be continued by the
// next append (a hexadecimal dump after its caption), so a line goes out
// once the next one starts, or once the event loop is idle again.
class ProtokollNachJournal : public QObject {
    Q_OBJECT
public:
    ProtokollNachJournal(ProtocolLog& log, Journal& journal, QObject* parent = nullptr);
    ~ProtokollNachJournal() override; // the line begun goes out

    void ausgeben();

private:
    void angehaengt(const QString& text);

    Journal& m_journal;
    QString m_zeile;
    QTimer m_leer;
};
