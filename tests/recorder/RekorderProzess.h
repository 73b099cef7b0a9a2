// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The built korvane-recorder as a process of the test (path in
// KORVANE_RECORDER), with a settings and a home folder of its own and its journal
// read as lines; and the simulated PLC's memory set over the serial line
// before the recorder reads it.

#include "plc/LinkDienst.h"
#include "tests/support/PlcLinkTestzugang.h"
#include "plc/ProtocolLog.h"
#include "plc/SerialTransport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

struct RekorderProzess {
    QTemporaryDir dir;
    QProcess prozess;
    QString stderrText;
    QStringList vorweg; // a program the recorder is started through, with its arguments

    explicit RekorderProzess(const QString& conf = QString())
    {
        QDir().mkpath(dir.filePath(QStringLiteral("Korvane")));
        setzeEinstellungen(conf);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        // A recorder without a measurement folder set writes into the
        // default one under its home: this folder, not the user's.
        env.insert(QStringLiteral("HOME"), dir.path());
        // No display at all: the recorder needs none.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        prozess.setProcessEnvironment(env);
        prozess.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~RekorderProzess()
    {
        if (prozess.state() != QProcess::NotRunning) {
            prozess.kill();
            prozess.waitForFinished(5000);
        }
    }
    void setzeEinstellungen(const QString& conf)
    {
        QFile f(datei(QStringLiteral("Korvane.conf")));
        if (f.open(QIODevice::WriteOnly))
            f.write(conf.toUtf8());
    }
    QString datei(const QString& name) const { return dir.filePath(QStringLiteral("Korvane/") + name); }
    void starten(const QStringList& args = {})
    {
        stderrText.clear();
        if (vorweg.isEmpty())
            prozess.start(QStringLiteral(KORVANE_RECORDER), args);
        else
            prozess.start(vorweg.first(), vorweg.mid(1) + QStringList{QStringLiteral(KORVANE_RECORDER)} + args);
    }
    // The journal's lines so far.
    QStringList zeilen()
    {
        stderrText += QString::fromUtf8(prozess.readAllStandardError());
        QStringList z = stderrText.split(QLatin1Char('\n'));
        z.removeLast();
        return z;
    }
    // The journal so far as one text, for a failure's message.
    QString journal() { return zeilen().join(QLatin1Char('\n')); }
    bool hat(const QString& teil) { return !mit(teil).isEmpty(); }
    QStringList mit(const QString& teil)
    {
        QStringList treffer;
        for (const QString& z : zeilen())
            if (z.contains(teil))
                treffer << z;
        return treffer;
    }
};

// The lines of a measurement file, each without its CR LF ("<not ended>"
// when the file does not end in one).
inline QStringList messzeilen(const QString& pfad)
{
    QFile f(pfad);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    if (text.isEmpty())
        return {};
    if (!text.endsWith(QLatin1String("\r\n")))
        return {QStringLiteral("<not ended>")};
    QStringList l = text.split(QStringLiteral("\r\n"));
    l.removeLast();
    return l;
}

// The recovery file's lines without its comments.
inline QStringList gesicherteZeilen(const QString& pfad)
{
    QStringList z;
    for (const QString& l : messzeilen(pfad))
        if (!l.startsWith(QLatin1Char('#')))
            z << l;
    return z;
}

inline const QRegularExpression& messzeilenForm()
{
    static const QRegularExpression form(QStringLiteral(R"(^\d\d:\d\d:\d\d(;-?\d+\.\d){8};[01]{16}$)"));
    return form;
}

// Writes `daten` into DB `db` from DW `abDW` of the PLC behind `geraet`, as
// the PC would; true when the PLC took it.
inline bool spsSchreiben(const QString& geraet, qint16 db, qint16 abDW, const QByteArray& daten)
{
    SerialTransport leitung([geraet](int) { return geraet; });
    ProtocolLog log;
    LinkDienst link(leitung, log);
    constexpr qint16 kNummer = 1999;
    return PlcLinkTestzugang::WriteToDB(link.motor(), db, abDW, kNummer, daten) == kNummer;
}

// Counts the requests the simulated PLC served so far: its transcript has a
// line "close" at the end of each (the PC opens the port per request).
inline int spsAnfragen(const QString& mitschrift)
{
    QFile f(mitschrift);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count("close\n")) : 0;
}
