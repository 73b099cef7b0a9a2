// SPDX-License-Identifier: GPL-3.0-or-later
#include "fern/FernLink.h"

#include "fern/Fernprotokoll.h"
#include "plc/PlcLink.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>

namespace {
const QByteArray kOffline = QByteArrayLiteral("offline");
} // namespace

FernLink::FernLink(ProtocolLog& protokoll, MqttEinstellungen einstellungen, const QString& frager, QObject* parent)
    : Link(parent)
    , m_protokoll(protokoll)
    , m_e(std::move(einstellungen))
    , m_frager(frager)
{
    // 96 bits from the system's source: no one else can guess an id.
    quint32 zufall[3];
    QRandomGenerator::system()->fillRange(zufall);
    m_idAnfang = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(zufall), sizeof zufall).toHex());
    m_frist.setSingleShot(true);
    connect(&m_frist, &QTimer::timeout, this, [this] {
        if (m_stufe < 10)
            Schreib_MyString(QStringLiteral("Fernanfrage: keine Antwort von korvane-recorder in %1 ms").arg(m_fristMs));
        // Held back all the time: the recorder never said it takes requests.
        enden(Linkfehler::ZeitUeberschritten, m_wartet ? QStringLiteral("keine Antwort von korvane-recorder")
                                                       : QStringLiteral("korvane-recorder nimmt keine Fernanfragen an"));
    });
    connect(&m_verbindung, &MqttVerbindung::verbundenMit, this, &FernLink::beiVerbunden);
    connect(&m_verbindung, &MqttVerbindung::getrennt, this, &FernLink::beiGetrennt);
    connect(&m_verbindung, &MqttVerbindung::nachricht, this, &FernLink::beiNachricht);
}

FernLink::~FernLink() = default;

QString FernLink::eigenerName(const QString& clientId)
{
    if (Fernprotokoll::fragerGueltig(clientId))
        return clientId;
    QString host = QSysInfo::machineHostName();
    for (QChar& c : host)
        if (!Fernprotokoll::fragerGueltig(QString(c)))
            c = QLatin1Char('_');
    if (host.isEmpty())
        host = QStringLiteral("korvane");
    const QString pid = QString::number(QCoreApplication::applicationPid());
    return host.left(Fernprotokoll::LaengsterFrager - 1 - int(pid.size())) + QLatin1Char('-') + pid;
}

bool FernLink::starten(QString* fehler)
{
    MqttVerbindung::Ziel z = MqttVerbindung::Ziel::aus(m_e);
    z.sofort = true;
    z.clientId = m_frager;
    z.willeThema = Fernprotokoll::wegThema(m_e.praefix, m_frager);
    z.willeInhalt = QByteArrayLiteral("weg");
    z.willeRetained = false;
    m_brokerGrund = QStringLiteral("Broker %1:%2 noch nicht verbunden").arg(m_e.host).arg(m_e.port);
    return m_verbindung.starten(z, fehler);
}

void FernLink::beenden()
{
    if (m_beendet)
        return;
    m_beendet = true;
    m_schlange.alleNehmen();
    if (m_laufend)
        enden(Linkfehler::ZeitUeberschritten);
    if (m_verbindung.verbunden())
        m_verbindung.senden(Fernprotokoll::wegThema(m_e.praefix, m_frager), QByteArrayLiteral("weg"), QoS, false);
    m_verbindung.trennen();
}

QString FernLink::grund() const
{
    // The broker comes first, as the recorder's state is learned through it.
    if (!m_verbindung.verbunden())
        return m_brokerGrund;
    if (!m_recorderDa)
        return QStringLiteral("korvane-recorder ist nicht da");
    return {};
}

void FernLink::Schreib_MyString(const QString& MyString)
{
    // No engine runs here: the lines stand in the idle state.
    m_protokoll.append(PlcLink::zeilenText(PlcLink::Ruhe, MyString));
}

void FernLink::Schreib_MyHex(const QByteArray& MyString)
{
    if (!MyString.isEmpty())
        m_protokoll.append(PlcLink::hexText(MyString));
}

quint64 FernLink::anfragen(const Anfrage& anfrage, const Protokollvorspann& vorspann)
{
    const quint64 kennung = m_naechsteKennung++;
    m_schlange.einreihen({kennung, anfrage, vorspann});
    anstossen();
    return kennung;
}

QVector<quint64> FernLink::leseVerwerfen(const QString& wer)
{
    return m_schlange.leseVerwerfen(wer);
}

void FernLink::abbrechen()
{
    if (m_laufend)
        enden(Linkfehler::ZeitUeberschritten);
}

void FernLink::anstossen()
{
    // From the event loop, never inside the asker's handler.
    if (m_angestossen)
        return;
    m_angestossen = true;
    QMetaObject::invokeMethod(this, [this] {
        m_angestossen = false;
        naechste();
    }, Qt::QueuedConnection);
}

void FernLink::naechste()
{
    if (m_laufend)
        return;
    std::optional<Warteschlange::Eintrag> e = m_schlange.naechste();
    if (!e)
        return;
    m_laufend = std::move(e);
    if (m_stufe == 3 && !m_laufend->vorspann.zeile.isEmpty()) {
        Schreib_MyString(m_laufend->vorspann.zeile);
        Schreib_MyHex(m_laufend->vorspann.hex);
    }
    const QString grundJetzt = m_beendet ? QStringLiteral("das Programm endet") : grund();
    if (!grundJetzt.isEmpty()) {
        if (m_stufe < 10)
            Schreib_MyString(QStringLiteral("Fernanfrage nicht gesendet: ") + grundJetzt);
        enden(Linkfehler::PortNichtOffen, grundJetzt);
        return;
    }
    if (m_fernzugriffDa == false) {
        if (m_stufe < 10)
            Schreib_MyString(QStringLiteral("Fernanfrage nicht gesendet: korvane-recorder nimmt keine Fernanfragen an"));
        enden(Linkfehler::PortNichtOffen, QStringLiteral("korvane-recorder nimmt keine Fernanfragen an"));
        return;
    }
    // Its time runs from now, also while it waits for the recorder.
    m_frist.start(m_fristMs);
    if (m_fernzugriffDa)
        senden();
}

void FernLink::senden()
{
    const Anfrage& a = m_laufend->anfrage;
    Fernprotokoll::Anfrage f;
    f.art = a.istLesen() ? Fernprotokoll::Anfrage::Art::Lesen : Fernprotokoll::Anfrage::Art::Schreiben;
    f.db = a.db;
    f.dw = a.dw;
    f.worte = a.worte;
    f.daten = a.daten;
    f.nummer = a.nummer;
    f.id = m_idAnfang + QLatin1Char('-') + QString::number(++m_zaehler);
    m_wartet = f;
    m_fremde = 0;
    if (m_verbindung.senden(Fernprotokoll::anfrageThema(m_e.praefix, m_frager), Fernprotokoll::anfrageJson(f), QoS,
                            false)
        < 0)
        enden(Linkfehler::PortNichtOffen, m_brokerGrund);
}

void FernLink::enden(Linkfehler fehler, const QString& grund)
{
    if (!m_laufend)
        return;
    endenMit(Ergebnis::fehlgeschlagen(m_laufend->anfrage, fehler, grund));
}

void FernLink::fremdeAntwort(const QString& grund)
{
    // Once per request, whatever the log's level (someone else answers
    // under this asker's name): a flood of them leaves one line.
    if (++m_fremde == 1)
        Schreib_MyString(QStringLiteral("Fernantwort verworfen: ") + grund);
}

void FernLink::endenMit(const Ergebnis& ergebnis)
{
    m_frist.stop();
    m_wartet.reset();
    if (m_fremde > 1)
        Schreib_MyString(QStringLiteral("Fernanfrage: %1 fremde Antworten verworfen").arg(m_fremde));
    Ergebnis e = ergebnis;
    e.kennung = m_laufend->kennung;
    m_laufend.reset();
    // Queued, as the own line's results: never inside a handler of the
    // broker's connection or of an asker.
    QMetaObject::invokeMethod(this, [this, e] {
        Q_EMIT this->ergebnis(e);
        Q_EMIT frei();
    }, Qt::QueuedConnection);
    anstossen();
}

void FernLink::beiVerbunden()
{
    m_verbindung.abonnieren(Fernprotokoll::antwortThema(m_e.praefix, m_frager), QoS);
    m_verbindung.abonnieren(m_e.praefix + QStringLiteral("/status"), QoS);
    m_verbindung.abonnieren(Fernprotokoll::bereitThema(m_e.praefix), QoS);
    m_fernzugriffDa.reset(); // what it says comes with the subscription
    m_brokerGrund.clear();
    Q_EMIT erreichbarGeaendert();
}

void FernLink::beiGetrennt(const QString& grund, bool, int)
{
    m_brokerGrund = QStringLiteral("Broker %1:%2 nicht erreichbar: %3").arg(m_e.host).arg(m_e.port).arg(grund);
    // A request that waits gets no answer any more.
    if (m_laufend)
        enden(Linkfehler::ZeitUeberschritten, m_brokerGrund);
    Q_EMIT erreichbarGeaendert();
}

void FernLink::beiNachricht(const QString& thema, const QByteArray& inhalt, bool)
{
    if (thema == Fernprotokoll::bereitThema(m_e.praefix)) {
        const bool da = inhalt != kOffline;
        m_fernzugriffDa = da;
        if (m_laufend && !m_wartet) {
            // The request held back goes now, or ends.
            if (da)
                senden();
            else
                enden(Linkfehler::PortNichtOffen, QStringLiteral("korvane-recorder nimmt keine Fernanfragen an"));
        } else if (!da && m_laufend) {
            enden(Linkfehler::ZeitUeberschritten, QStringLiteral("korvane-recorder nimmt keine Fernanfragen an"));
        }
        return;
    }
    if (thema == m_e.praefix + QStringLiteral("/status")) {
        const bool da = inhalt != kOffline;
        if (da == m_recorderDa)
            return;
        m_recorderDa = da;
        if (!da && m_laufend)
            enden(Linkfehler::ZeitUeberschritten, QStringLiteral("korvane-recorder ist nicht da"));
        Q_EMIT erreichbarGeaendert();
        return;
    }
    if (thema != Fernprotokoll::antwortThema(m_e.praefix, m_frager) || !m_laufend)
        return;
    const auto a = Fernprotokoll::antwortLesen(inhalt);
    if (!a || !m_wartet) {
        fremdeAntwort(QStringLiteral("keine lesbare Antwort"));
        return;
    }
    // An answer to an earlier request (one that timed out here), or one
    // someone else sent: not this request's.
    const QString fremd = Fernprotokoll::fremd(*a, *m_wartet);
    if (!fremd.isEmpty()) {
        fremdeAntwort(fremd);
        return;
    }
    if (!a->grund.isEmpty())
        Schreib_MyString(QStringLiteral("korvane-recorder: ") + a->grund);
    const Anfrage& frage = m_laufend->anfrage;
    if (a->fehler != 0) {
        // A refusal comes with the recorder's reason.
        const bool abgelehnt = !a->grund.isEmpty() && a->fehler == Fernprotokoll::NichtBedient;
        const Linkfehler f = abgelehnt ? Linkfehler::Abgelehnt : linkfehlerAus(a->fehler);
        const QString grund = a->grund.isEmpty()
            ? QString()
            : linkfehlerText(Linkfehler::Abgelehnt) + QStringLiteral(": ") + a->grund;
        endenMit(Ergebnis::fehlgeschlagen(frage, f, grund));
        return;
    }
    // A good read carries exactly the words asked for.
    if (frage.istLesen() && a->daten.size() != 2 * qsizetype(qMax<qint16>(frage.worte, 0))) {
        fremdeAntwort(QStringLiteral("Daten passen nicht zur Anfrage"));
        return;
    }
    endenMit(Ergebnis::gut(frage, a->daten));
}
