// SPDX-License-Identifier: GPL-3.0-or-later
#include "ende/Beendigung.h"

#include "plc/Link.h"

#include <QDir>
#include <QPointer>

Beendigung::Beendigung(Link& link, Analog& analog, Schritte schritte, QObject* parent)
    : QObject(parent)
    , m_link(link)
    , m_analog(analog)
    , m_schritte(std::move(schritte))
{
    m_frist.setSingleShot(true);
    m_frist.setInterval(FristMs);
    connect(&m_frist, &QTimer::timeout, this, &Beendigung::linkFrei);
}

void Beendigung::beenden(Anlass anlass)
{
    if (m_laeuft)
        return;
    m_laeuft = true;
    m_anlass = anlass;
    if (m_schritte.anhalten)
        m_schritte.anhalten();
    // Armed before the first look at the link, because warteAufFrei may run linkFrei at once, and
    // that stops the timer.
    m_frist.start();
    warteAufFrei();
}

void Beendigung::warteAufFrei()
{
    if (m_getrennt)
        return;
    if (!m_link.belegt()) {
        linkFrei();
        return;
    }
    // Queued: the request that ends returns to its own caller first, and
    // a caller that asks again at once is seen busy here.
    m_warten = connect(&m_link, &Link::frei, this, &Beendigung::warteAufFrei,
                       Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void Beendigung::linkFrei()
{
    if (m_getrennt)
        return;
    m_getrennt = true;
    m_frist.stop();
    disconnect(m_warten);
    // Still running after the wait: it ends at its next step, as a
    // time-out ends it.
    m_link.abbrechen();
    if (m_schritte.trennen)
        m_schritte.trennen();

    // Stored before melden is called, so sicherung() already answers inside that callback.
    m_sicherung = m_datei.isEmpty() ? m_analog.sichereWartende() : m_analog.sichereWartende(m_datei);
    if (m_schritte.melden)
        m_schritte.melden(m_sicherung, m_anlass);

    // The continuation may come after this object is gone, hence the QPointer; a second call of it
    // stops at m_fertig.
    if (m_schritte.abmelden)
        m_schritte.abmelden([self = QPointer<Beendigung>(this)] {
            if (self)
                self->abschliessen();
        });
    else
        abschliessen();
}

void Beendigung::abschliessen()
{
    if (m_fertig)
        return;
    m_fertig = true;
    if (m_schritte.fertig)
        m_schritte.fertig();
    Q_EMIT beendet();
}

QString Beendigung::meldungstext(const Analog::Sicherung& s)
{
    const QString datei = QDir::toNativeSeparators(s.datei);
    // Lost lines are looked at first, then saved ones. The arguments go in through one arg call,
    // so a percent sign in the path isn't taken for a placeholder.
    if (s.offen == 1)
        return QStringLiteral("1 Messzeile konnte weder in ihre Tagesdatei noch in %1 geschrieben werden "
                              "und ist verloren: %2")
            .arg(datei, s.fehler);
    if (s.offen > 1)
        return QStringLiteral("%1 Messzeilen konnten weder in ihre Tagesdateien noch in %2 geschrieben werden "
                              "und sind verloren: %3")
            .arg(QString::number(s.offen), datei, s.fehler);
    if (s.zeilen == 1)
        return QStringLiteral("1 Messzeile konnte nicht in ihre Tagesdatei geschrieben werden. Sie steht in %1 "
                              "und wird beim nächsten Start nachgetragen.")
            .arg(datei);
    if (s.zeilen > 1)
        return QStringLiteral("%1 Messzeilen konnten nicht in ihre Tagesdateien geschrieben werden. Sie stehen "
                              "in %2 und werden beim nächsten Start nachgetragen.")
            .arg(QString::number(s.zeilen), datei);
    return {};
}
