// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/SerielleGeraete.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace SerielleGeraete {

namespace {
// The file a path finally means, links followed; empty when it is missing.
QString aufgeloest(const QString& pfad)
{
    return QFileInfo(pfad).canonicalFilePath();
}
} // namespace

QString byIdOrdner()
{
    return QStringLiteral("/dev/serial/by-id");
}

QString stabilerName(const QString& geraet, const QString& ordner)
{
    const QString ziel = aufgeloest(geraet);
    // A dangling link in the folder also resolves to an empty path, so without this return a
    // missing device would match it.
    if (ziel.isEmpty())
        return geraet;
    const QDir dir(ordner);
    // QDir::System is needed because the links lead to device nodes, which QDir::Files alone
    // leaves out. Sorting by name makes the choice repeatable when several links lead to one
    // device: the first wins.
    const QFileInfoList links = dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        if (link.isSymLink() && aufgeloest(link.absoluteFilePath()) == ziel)
            return link.absoluteFilePath();
    }
    return geraet;
}

QList<SeriellesGeraet> vorhanden(const QString& ordner)
{
    QList<SeriellesGeraet> liste;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
        const QString geraet = info.portName(); // "COM3", as the settings name it
#else
        const QString geraet = info.systemLocation();
#endif
        liste.append({stabilerName(geraet, ordner), geraet, info.description()});
    }
    std::sort(liste.begin(), liste.end(),
              [](const SeriellesGeraet& a, const SeriellesGeraet& b) { return a.pfad < b.pfad; });
    return liste;
}

// The parameter `vorhanden` hides the function of that name here, so the list is the caller's and
// no new device search runs.
QString bedeutung(const QString& pfad, const QList<SeriellesGeraet>& vorhanden)
{
    const QString text = pfad.trimmed();
    if (text.isEmpty())
        return {};
#ifdef Q_OS_WIN
    // COMn names no file; the device list tells what it is.
    for (const SeriellesGeraet& g : vorhanden)
        if (g.pfad.compare(text, Qt::CaseInsensitive) == 0)
            return g.beschreibung.isEmpty() ? g.geraet : g.beschreibung;
    // A COM name not in the list gives an empty text, not "Gerät fehlt".
    return {};
#else
    const QString ziel = aufgeloest(text);
    if (ziel.isEmpty())
        return QStringLiteral("Gerät fehlt");
    QString beschreibung;
    // Both sides are resolved, so a by-id link and the plain device path find the same entry.
    for (const SeriellesGeraet& g : vorhanden)
        if (aufgeloest(g.geraet) == ziel)
            beschreibung = g.beschreibung;
    // A link to /dev/ttyUSB0 described as "Adapter" gives "= /dev/ttyUSB0, Adapter"; the path
    // itself gives "Adapter", or "vorhanden" without a description.
    QString ergebnis = ziel == text ? QString() : QStringLiteral("= ") + ziel;
    if (!beschreibung.isEmpty())
        ergebnis += (ergebnis.isEmpty() ? QString() : QStringLiteral(", ")) + beschreibung;
    return ergebnis.isEmpty() ? QStringLiteral("vorhanden") : ergebnis;
#endif
}

} // namespace SerielleGeraete
