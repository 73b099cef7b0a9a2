#pragma once
// The daily measurement files: one text file a day in the measurement folder
// (setting Speicher/Ordner), named by the date "yyyy_mm_d.txt", one line a
// save: "hh:mm:ss;T0;T1;...;T7;bits" ended by CR LF.
//
// A line that cannot be written (folder missing and not creatable, not
// writable, disk full) is not lost: it waits in memory, in order, and goes
// into its own day's file before the next line once the file can be
// written again. Every failed save adds one entry to the protocol log.

#include "convert/TemperaturText.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <deque>
#include <functional>

// File name of a day: 2004_01_5.txt, 2004_12_25.txt.
QString MessDateiName(const QDate& datum);

// One line without its CR LF: time, the eight temperature texts, the bit text.
QString MessZeile(const QTime& zeit, const QStringList& temperaturen, const QString& bits);

class Analog {
public:
    using Protokoll = std::function<void(const QString&)>;
    using OrdnerQuelle = std::function<QString()>;

    // Lines kept while the files cannot be written: more than a day at a
    // save every second. Beyond it the oldest waiting line is dropped.
    static constexpr int MaxWartend = 100000;

    // protokoll receives one entry per failed save; ordner gives the folder
    // (default: the setting Speicher/Ordner), read at every save.
    explicit Analog(Protokoll protokoll = {}, OrdnerQuelle ordner = {});

    // Writes the line of `zeit` (and every line waiting before it) to the
    // day's file. Returns true when nothing is left waiting.
    bool Analog_Speichern(const QStringList& temperaturen, const QString& Bits,
                          const QDateTime& zeit = QDateTime::currentDateTime());

    // The folder the files go to: the setting with "~" expanded.
    QString ordner() const;
    int wartend() const { return static_cast<int>(m_wartend.size()); }

private:
    struct Zeile {
        QString datei;   // file name of the line's day
        QByteArray text; // the line with CR LF
    };
    bool schreibeWartende(QString* fehler);

    Protokoll m_protokoll;
    OrdnerQuelle m_ordner;
    std::deque<Zeile> m_wartend;
    qint64 m_verworfen = 0;
};
