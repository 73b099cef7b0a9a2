#include "messung/Analog.h"

#include "settings/Settings.h"

#include <QDir>
#include <QFile>

QString MessDateiName(const QDate& datum)
{
    return QStringLiteral("%1_%2_%3.txt")
        .arg(datum.year(), 4, 10, QLatin1Char('0'))
        .arg(datum.month(), 2, 10, QLatin1Char('0'))
        .arg(datum.day());
}

QString MessZeile(const QTime& zeit, const QStringList& temperaturen, const QString& bits)
{
    QStringList felder;
    felder << zeit.toString(QStringLiteral("HH:mm:ss"));
    for (int i = 0; i < 8; ++i)
        felder << temperaturen.value(i);
    felder << bits;
    return felder.join(QLatin1Char(';'));
}

Analog::Analog(Protokoll protokoll, OrdnerQuelle ordner)
    : m_protokoll(std::move(protokoll))
    , m_ordner(ordner ? std::move(ordner) : OrdnerQuelle(&Einstellungen::speicherOrdner))
{
}

QString Analog::ordner() const
{
    return Einstellungen::ordnerAusText(m_ordner());
}

bool Analog::Analog_Speichern(const QStringList& temperaturen, const QString& Bits, const QDateTime& zeit)
{
    m_wartend.push_back({MessDateiName(zeit.date()),
                         (MessZeile(zeit.time(), temperaturen, Bits) + QStringLiteral("\r\n")).toUtf8()});
    if (m_wartend.size() > static_cast<size_t>(MaxWartend)) {
        m_wartend.pop_front();
        ++m_verworfen;
    }
    QString fehler;
    if (schreibeWartende(&fehler))
        return true;
    if (m_protokoll) {
        QString eintrag = QStringLiteral("Messdatei nicht geschrieben: %1; %2 Zeilen warten")
                              .arg(fehler)
                              .arg(m_wartend.size());
        if (m_verworfen > 0)
            eintrag += QStringLiteral(", %1 älteste verworfen").arg(m_verworfen);
        m_protokoll(eintrag);
    }
    return false;
}

bool Analog::schreibeWartende(QString* fehler)
{
    const QString pfad = ordner();
    QDir dir(pfad);
    if (!dir.exists() && !QDir().mkpath(pfad)) {
        *fehler = QStringLiteral("Ordner %1 nicht anlegbar").arg(QDir::toNativeSeparators(pfad));
        return false;
    }
    while (!m_wartend.empty()) {
        // The waiting lines of one day go into their file in one opening.
        const QString datei = m_wartend.front().datei;
        QByteArray block;
        size_t n = 0;
        while (n < m_wartend.size() && m_wartend[n].datei == datei) {
            block += m_wartend[n].text;
            ++n;
        }
        QFile f(dir.filePath(datei));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            *fehler = QDir::toNativeSeparators(f.fileName()) + QStringLiteral(": ") + f.errorString();
            return false;
        }
        const qint64 vorher = f.size();
        const bool ok = f.write(block) == block.size() && f.flush();
        if (!ok) {
            // A line cut short would stand in the file twice once it is
            // written again: take the part back.
            *fehler = QDir::toNativeSeparators(f.fileName()) + QStringLiteral(": ") + f.errorString();
            f.resize(vorher);
            f.close();
            return false;
        }
        f.close();
        m_wartend.erase(m_wartend.begin(), m_wartend.begin() + static_cast<std::ptrdiff_t>(n));
    }
    m_verworfen = 0;
    return true;
}
