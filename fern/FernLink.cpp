#include "fern/FernLink.h"

#include "fern/Fernprotokoll.h"
#include "plc/PlcLink.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>

namespace {
QByteArray fehlerErgebnis(int fehler, qint16 nummer)
{
    return QByteArray::number(fehler) + QByteArray::number(nummer).rightJustified(4, '0');
}

const QByteArray kOffline = QByteArrayLiteral("offline");
} // namespace

FernLink::FernLink(PlcLink& protokoll, MqttEinstellungen einstellungen, const QString& frager, QObject* parent)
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
        if (m_protokoll.DebugInfo < 10)
            Schreib_MyString(QStringLiteral("Fernanfrage: keine Antwort von korvane-recorder in %1 ms").arg(m_fristMs));
        enden(PlcLink::ZeitUeberschritten);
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
    if (m_belegt && !m_fertig)
        enden(PlcLink::ZeitUeberschritten);
    if (m_verbindung.verbunden())
        m_verbindung.senden(Fernprotokoll::wegThema(m_e.praefix, m_frager), QByteArrayLiteral("weg"), QoS, false);
    m_verbindung.trennen();
}

QString FernLink::grund() const
{
    if (!m_verbindung.verbunden())
        return m_brokerGrund;
    if (!m_recorderDa)
        return QStringLiteral("korvane-recorder ist nicht da");
    return {};
}

qint16 FernLink::protokollStufe() const { return m_protokoll.DebugInfo; }
void FernLink::Schreib_MyString(const QString& MyString) { m_protokoll.Schreib_MyString(MyString); }
void FernLink::Schreib_MyHex(const QByteArray& MyString) { m_protokoll.Schreib_MyHex(MyString); }

QByteArray FernLink::FetchFromDB(qint16 DB_NO, qint16 AB_DW, qint16 Länge_W, qint16 Nummer)
{
    Fernprotokoll::Anfrage a;
    a.art = Fernprotokoll::Anfrage::Art::Lesen;
    a.db = DB_NO;
    a.dw = AB_DW;
    a.worte = Länge_W;
    a.nummer = Nummer;
    return fragen(a);
}

qint16 FernLink::WriteToDB(qint16 DB_NO, qint16 AB_DW, qint16 Nummer, const QByteArray& ZuSchreib)
{
    Fernprotokoll::Anfrage a;
    a.art = Fernprotokoll::Anfrage::Art::Schreiben;
    a.db = DB_NO;
    a.dw = AB_DW;
    a.daten = ZuSchreib;
    a.nummer = Nummer;
    const QByteArray r = fragen(a);
    const int fehler = r.isEmpty() ? int(PlcLink::ZeitUeberschritten) : r.at(0) - '0';
    return static_cast<qint16>(fehler + r.mid(1).toInt());
}

QByteArray FernLink::fragen(Fernprotokoll::Anfrage anfrage)
{
    // A call while a request waits starts nothing: it waits for that one
    // and returns its outcome, as the own line does.
    if (!m_belegt) {
        m_belegt = true;
        m_fertig = false;
        m_ergebnis.clear();
        m_nummer = anfrage.nummer;
        const QString grundJetzt = m_beendet ? QStringLiteral("das Programm endet") : grund();
        if (!grundJetzt.isEmpty()) {
            if (m_protokoll.DebugInfo < 10)
                Schreib_MyString(QStringLiteral("Fernanfrage nicht gesendet: ") + grundJetzt);
            m_ergebnis = fehlerErgebnis(PlcLink::PortNichtOffen, m_nummer);
            m_fertig = true;
        } else {
            anfrage.id = m_idAnfang + QLatin1Char('-') + QString::number(++m_zaehler);
            m_wartet = anfrage;
            m_fremde = 0;
            if (m_verbindung.senden(Fernprotokoll::anfrageThema(m_e.praefix, m_frager),
                                    Fernprotokoll::anfrageJson(anfrage), QoS, false)
                < 0) {
                m_ergebnis = fehlerErgebnis(PlcLink::PortNichtOffen, m_nummer);
                m_fertig = true;
            } else {
                m_frist.start(m_fristMs);
            }
        }
        while (!m_fertig)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        m_belegt = false;
        Q_EMIT frei();
        return m_ergebnis;
    }
    while (!m_fertig)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return m_ergebnis;
}

void FernLink::enden(int fehler)
{
    if (!m_belegt || m_fertig)
        return;
    m_frist.stop();
    m_wartet.reset();
    m_ergebnis = fehlerErgebnis(fehler, m_nummer);
    m_fertig = true;
    if (m_fremde > 1)
        Schreib_MyString(QStringLiteral("Fernanfrage: %1 fremde Antworten verworfen").arg(m_fremde));
}

void FernLink::fremdeAntwort(const QString& grund)
{
    // Once per request, whatever the log's level (someone else answers
    // under this asker's name): a flood of them leaves one line.
    if (++m_fremde == 1)
        Schreib_MyString(QStringLiteral("Fernantwort verworfen: ") + grund);
}

void FernLink::beiVerbunden()
{
    m_verbindung.abonnieren(Fernprotokoll::antwortThema(m_e.praefix, m_frager), QoS);
    m_verbindung.abonnieren(m_e.praefix + QStringLiteral("/status"), QoS);
    m_brokerGrund.clear();
    Q_EMIT erreichbarGeaendert();
}

void FernLink::beiGetrennt(const QString& grund, bool, int)
{
    m_brokerGrund = QStringLiteral("Broker %1:%2 nicht erreichbar: %3").arg(m_e.host).arg(m_e.port).arg(grund);
    // A request that waits gets no answer any more.
    if (m_belegt && !m_fertig)
        enden(PlcLink::ZeitUeberschritten);
    Q_EMIT erreichbarGeaendert();
}

void FernLink::beiNachricht(const QString& thema, const QByteArray& inhalt, bool)
{
    if (thema == m_e.praefix + QStringLiteral("/status")) {
        const bool da = inhalt != kOffline;
        if (da == m_recorderDa)
            return;
        m_recorderDa = da;
        if (!da && m_belegt && !m_fertig)
            enden(PlcLink::ZeitUeberschritten);
        Q_EMIT erreichbarGeaendert();
        return;
    }
    if (thema != Fernprotokoll::antwortThema(m_e.praefix, m_frager) || !m_belegt || m_fertig)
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
    m_frist.stop();
    m_wartet.reset();
    m_ergebnis = a->ergebnis();
    m_fertig = true;
    if (m_fremde > 1)
        Schreib_MyString(QStringLiteral("Fernanfrage: %1 fremde Antworten verworfen").arg(m_fremde));
}
