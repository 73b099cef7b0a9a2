// SPDX-License-Identifier: GPL-3.0-or-later
#include "messung/Verbindungszustand.h"

#include <QStringList>

#include "messung/Messkern.h"
#include "plc/PlcLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#  include <cerrno>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace {
// Turns stored poll outcomes into the status text and holds two file system checks that use no
// member state. abgefragt() advances the last outcome, the failure run and the freshness; the text
// functions rebuild their strings from these and from the port, source and line counts set
// beforehand. text() joins the link's part with the folder's part. A non-empty source switches the
// link's part to a wording that leaves the port out.
QString uhrzeit(const QDateTime& t)
{
    return t.time().toString(QStringLiteral("HH:mm:ss"));
}

// The name a run of failures goes by.
QString fehlerName(int fehlerNr)
{
    switch (fehlerNr) {
    case PlcLink::ZeitUeberschritten:
        return QStringLiteral("Zeitüberschreitungen");
    case PlcLink::DBZuKurz:
        return QStringLiteral("Datenbaustein zu kurz");
    case Messkern::NichtEigen:
        return QStringLiteral("Fremde Antworten");
    default:
        return QStringLiteral("Fehler %1").arg(fehlerNr);
    }
}
} // namespace

Verbindungszustand::Verbindungszustand(int taktMs)
    : m_frische(taktMs)
{
}

void Verbindungszustand::abgefragt(int fehlerNr, const QDateTime& jetzt)
{
    if (fehlerNr == 0) {
        m_frische.gelesen(jetzt);
        // Ends the run, so the next failure starts again at 1 with its own time.
        m_anzahl = 0;
    } else if (!m_abgefragt || fehlerNr != m_fehlerNr || m_anzahl == 0) {
        // A change of error number also starts a run: errors 3, 3, 5 count 1, 2, 1, and the start
        // time becomes that of the 5.
        m_seit = jetzt;
        m_anzahl = 1;
    } else {
        ++m_anzahl;
    }
    // Set after the branches above, which still need the previous outcome to tell a new run from a
    // continued one.
    m_abgefragt = true;
    m_fehlerNr = fehlerNr;
}

QString Verbindungszustand::anschlussText() const
{
    if (m_port.nummer <= 0)
        return {};
    return QStringLiteral("Com%1 (%2)").arg(m_port.nummer).arg(m_port.geraet);
}

QString Verbindungszustand::verbindungsText() const
{
    if (!m_herkunft.isEmpty()) {
        if (!m_abgefragt)
            return QStringLiteral("Noch keine Antwort ") + m_herkunft;
        if (m_fehlerNr == 0)
            return QStringLiteral("Verbunden %1, letzte Antwort %2").arg(m_herkunft, uhrzeit(m_frische.gelesen()));
        if (m_fehlerNr == PlcLink::PortNichtOffen)
            return QStringLiteral("Keine Verbindung %1: %2").arg(m_herkunft, m_fernGrund);
        // The source goes in last, so a percent sign with a digit in it can't be taken for a
        // placeholder.
        return QStringLiteral("%1 seit %2: %3 %4").arg(fehlerName(m_fehlerNr), uhrzeit(m_seit)).arg(m_anzahl).arg(m_herkunft);
    }
    // Until the PLC has answered once, the line names the port it tries;
    // after a time-out it also says where another port is chosen.
    const QString anschluss = m_frische.gelesen().isValid() ? QString() : anschlussText();
    if (!m_abgefragt)
        return anschluss.isEmpty() ? QStringLiteral("Noch keine Antwort")
                                   : QStringLiteral("Noch keine Antwort von ") + anschluss;
    if (m_fehlerNr == 0)
        return QStringLiteral("Verbunden, letzte Antwort ") + uhrzeit(m_frische.gelesen());
    if (m_fehlerNr != PlcLink::PortNichtOffen) {
        QString text = QStringLiteral("%1 seit %2: %3").arg(fehlerName(m_fehlerNr), uhrzeit(m_seit)).arg(m_anzahl);
        if (!anschluss.isEmpty()) {
            text += QStringLiteral(" an ") + anschluss;
            if (m_fehlerNr == PlcLink::ZeitUeberschritten)
                text += QStringLiteral(" – Schnittstelle wählen: Einstellen → ComNummer");
        }
        return text;
    }

    // The link's reason begins with the device's path, which the text names
    // already.
    QString grund = m_port.grund.trimmed();
    const QString kopf = m_port.geraet + QStringLiteral(": ");
    // For the device /dev/ttyUSB0, "/dev/ttyUSB0: Permission denied" becomes "Permission denied";
    // a reason without that prefix stays whole.
    if (!m_port.geraet.isEmpty() && grund.startsWith(kopf) && grund.size() > kopf.size())
        grund = grund.mid(kopf.size());
    if (grund.isEmpty())
        grund = QStringLiteral("Schnittstelle nicht geöffnet");
    QString text = QStringLiteral("Keine Verbindung: %1: %2").arg(anschlussText(), grund);
    if (m_port.zustand == Geraet::Fehlt)
        text += QStringLiteral(" – Gerät fehlt");
    else if (m_port.zustand == Geraet::KeinZugriff)
        text += QStringLiteral(" – Benutzer in der Gruppe dialout?");
    return text;
}

QString Verbindungszustand::ordnerText() const
{
    // Both notes can appear together: 3 lines waiting with 2 of them in memory only gives two
    // parts joined by "; ".
    QStringList teile;
    if (m_wartend == 1)
        teile << QStringLiteral("Messordner nicht beschreibbar, 1 Zeile wartet");
    else if (m_wartend > 1)
        teile << QStringLiteral("Messordner nicht beschreibbar, %1 Zeilen warten").arg(m_wartend);
    if (m_nurImSpeicher == 1)
        teile << QStringLiteral("Sicherungsdatei nicht beschreibbar, 1 Zeile nur im Speicher");
    else if (m_nurImSpeicher > 1)
        teile << QStringLiteral("Sicherungsdatei nicht beschreibbar, %1 Zeilen nur im Speicher").arg(m_nurImSpeicher);
    return teile.join(QStringLiteral("; "));
}

QString Verbindungszustand::text() const
{
    const QString ordner = ordnerText();
    return ordner.isEmpty() ? verbindungsText() : verbindungsText() + QStringLiteral("; ") + ordner;
}

Verbindungszustand::Geraet Verbindungszustand::pruefeGeraet(const QString& pfad)
{
    if (pfad.trimmed().isEmpty())
        return Geraet::Fehlt;
#ifdef Q_OS_WIN
    // COMn names no file.
    return Geraet::Da;
#else
    const QByteArray name = QFile::encodeName(pfad);
    struct stat st {};
    // stat follows links, so a dangling one counts as missing. Other errors, such as a parent
    // folder that may not be searched, don't prove absence and give Da, which adds no hint to the
    // text.
    if (::stat(name.constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Geraet::Fehlt : Geraet::Da;
    // Only EACCES leads to the hint about the group; a failure for another reason would not be
    // cured by it.
    if (::access(name.constData(), R_OK | W_OK) != 0 && errno == EACCES)
        return Geraet::KeinZugriff;
    return Geraet::Da;
#endif
}

bool Verbindungszustand::ordnerBeschreibbar(const QString& pfad)
{
    if (pfad.trimmed().isEmpty())
        return false;
    // An absolute path without ".." makes each step upwards below reach a real parent folder.
    QString p = QDir::cleanPath(QFileInfo(pfad).absoluteFilePath());
    for (int tiefe = 0; tiefe < 64; ++tiefe) {
        const QFileInfo info(p);
        // The first existing entry decides: for /data/a/b with only /data present, /data is
        // judged. A plain file in the way gives false. Creating entries in a folder needs the
        // execute right as well as the write right.
        if (info.exists())
            return info.isDir() && info.isWritable() && info.isExecutable();
        const QString oben = info.absolutePath();
        // The root is its own parent, so the climb ends here instead of repeating the same look.
        if (oben == p)
            return false;
        p = oben;
    }
    return false;
}
