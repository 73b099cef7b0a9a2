// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/LinkDienst.h"

#include "plc/SerialTransport.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>
#include <optional>

// The service's part on the link's thread: the transport, the engine, and
// the turn of the next request as soon as the running one has ended.
class Linkmotor : public QObject {
public:
    Linkmotor(LinkDienst& dienst, bool eigenerFaden)
        : m_d(dienst)
        , m_eigenerFaden(eigenerFaden)
    {
    }

    // On the link's thread.
    void aufbauen(Transport* leitung, ProtocolLog* protokoll)
    {
        m_leitung = leitung;
        if (!protokoll) {
            // The log lives with its viewers on the owner's thread: the
            // engine's lines go there queued, in order, from a log here that
            // keeps only its newest line.
            m_zwischen = std::make_unique<ProtocolLog>(1, 1);
            protokoll = m_zwischen.get();
            ProtocolLog* ziel = m_d.m_protokoll;
            connect(protokoll, &ProtocolLog::appended, &m_d, [ziel](const QString& text) { ziel->append(text); });
        }
        m_fernTakt.setSingleShot(true);
        connect(&m_fernTakt, &QTimer::timeout, this, [this] { anstossen(); });
        engine = std::make_unique<PlcLink>(*m_leitung, *protokoll);
        LinkDienst* d = &m_d;
        if (m_eigenerFaden) {
            // The owner's thread is woken for the engine's steps only while
            // somebody shows them, and then at most once in
            // SchrittAbstandMs: it shows the newest (LinkDienst::
            // schrittZeigen).
            connect(engine.get(), &PlcLink::schritt, this, [this, d](int zustand, int fehlerNr) {
                m_zustand.store(zustand);
                m_fehlerNr.store(fehlerNr);
                if (!m_schritteLive.load() || m_schrittUnterwegs.exchange(true))
                    return;
                QMetaObject::invokeMethod(d, [d] { d->schrittZeigen(); }, Qt::QueuedConnection);
            });
        } else {
            connect(engine.get(), &PlcLink::schritt, d, [d](int zustand, int fehlerNr) {
                d->m_zustand = zustand;
                d->m_fehlerNr = fehlerNr;
                Q_EMIT d->schritt(zustand, fehlerNr);
            });
        }
        connect(engine.get(), &PlcLink::auftragBegonnen, d, [d](int nummer) {
            d->m_nummerAkt = qint16(nummer);
            ++d->m_laufend;
            Q_EMIT d->auftragBegonnen(nummer);
        });
        connect(engine.get(), &PlcLink::portFehlerGeaendert, d, [d](const QString& grund) {
            d->m_portFehler = grund;
            Q_EMIT d->portFehlerGeaendert(grund);
        });
        connect(engine.get(), &PlcLink::beendet, this, [this](const Ergebnis& e) { beendet(e); });
    }

    // On the link's thread, before it ends.
    void abbauen()
    {
        m_fernTakt.stop();
        engine.reset();
        m_zwischen.reset();
        m_eigeneLeitung.reset();
    }

    void anstossen()
    {
        if (!engine || engine->belegt() || m_laufend)
            return;
        std::optional<Warteschlange::Eintrag> e;
        qint64 warten = -1;
        {
            QMutexLocker sperre(&m_d.m_sperre);
            if (m_d.m_beendet)
                return;
            e = m_d.m_schlange.naechste();
            if (!e)
                warten = m_d.m_schlange.fernWarteMs();
            else
                m_beginn = m_d.m_schlange.jetzt();
        }
        if (!e) {
            // Only remote askers wait, beyond their share: when it has
            // fallen below again.
            if (warten > 0 && !m_fernTakt.isActive())
                m_fernTakt.start(int(qMin<qint64>(warten, Warteschlange::AnteilFensterMs)));
            return;
        }
        m_laufend = std::move(e);
        engine->beginnen(m_laufend->anfrage, m_laufend->vorspann);
    }

    void beendet(Ergebnis e)
    {
        // (A request a test gave the engine itself has no count.)
        if (m_laufend) {
            e.kennung = m_laufend->kennung;
            e.anfrage = m_laufend->anfrage;
            QMutexLocker sperre(&m_d.m_sperre);
            m_d.m_schlange.erledigt(m_laufend->anfrage.vorrang, m_beginn, m_d.m_schlange.jetzt());
        }
        m_laufend.reset();
        LinkDienst* d = &m_d;
        QMetaObject::invokeMethod(d, [d, e] { d->fertig(e); }, Qt::QueuedConnection);
        // On its own thread the next request starts at once; beside the
        // owner, after the owner has taken this one's result.
        if (m_eigenerFaden)
            anstossen();
        else
            QMetaObject::invokeMethod(this, [this] { anstossen(); }, Qt::QueuedConnection);
    }

    std::unique_ptr<PlcLink> engine;
    std::unique_ptr<Transport> m_eigeneLeitung;
    Transport* m_leitung = nullptr;

private:
    LinkDienst& m_d;
    const bool m_eigenerFaden;
    std::unique_ptr<ProtocolLog> m_zwischen;
    QTimer m_fernTakt{this}; // a child: it goes to the link's thread with the motor
    std::optional<Warteschlange::Eintrag> m_laufend;
    qint64 m_beginn = 0;
public:
    // The newest step, for the owner's thread; while m_schrittUnterwegs is
    // set, the owner will look at it again and the engine posts nothing.
    std::atomic<bool> m_schrittUnterwegs{false};
    std::atomic<bool> m_schritteLive{false};
    std::atomic<int> m_zustand{PlcLink::Ruhe};
    std::atomic<int> m_fehlerNr{0};
};

LinkDienst::LinkDienst(Transportmacher machen, QObject* parent)
    : Link(parent)
{
    aufbauen(std::move(machen), nullptr);
}

LinkDienst::LinkDienst(std::unique_ptr<Transport> leitung, Faden faden, QObject* parent)
    : Link(parent)
{
    if (faden == Faden::Eigener) {
        aufbauen({}, std::move(leitung));
        return;
    }
    m_eigenesProtokoll = std::make_unique<ProtocolLog>();
    m_protokoll = m_eigenesProtokoll.get();
    m_motor = new Linkmotor(*this, false);
    m_motor->setParent(this);
    m_motor->m_eigeneLeitung = std::move(leitung);
    m_motor->aufbauen(m_motor->m_eigeneLeitung.get(), m_protokoll);
}

LinkDienst::LinkDienst(Transport& leitung, ProtocolLog& protokoll, QObject* parent)
    : Link(parent)
    , m_protokoll(&protokoll)
{
    m_motor = new Linkmotor(*this, false);
    m_motor->setParent(this);
    m_motor->aufbauen(&leitung, &protokoll);
}

void LinkDienst::aufbauen(Transportmacher machen, std::unique_ptr<Transport> leitung)
{
    m_eigenerFaden = true;
    m_schrittRuhe.setSingleShot(true);
    connect(&m_schrittRuhe, &QTimer::timeout, this, [this] {
        // What the engine did meanwhile shows. While it goes on stepping the
        // owner looks again after the next pause, the engine posting
        // nothing; once it has stood still, its next step posts anew.
        m_motor->m_schrittUnterwegs.store(false);
        if (neuestenSchrittZeigen() && !m_motor->m_schrittUnterwegs.exchange(true))
            m_schrittRuhe.start(SchrittAbstandMs);
    });
    m_eigenesProtokoll = std::make_unique<ProtocolLog>();
    m_protokoll = m_eigenesProtokoll.get();
    m_faden.setObjectName(QStringLiteral("korvane-link"));
    m_faden.start();
    m_motor = new Linkmotor(*this, true);
    m_motor->moveToThread(&m_faden);
    if (leitung) {
        leitung->setParent(nullptr);
        leitung->moveToThread(&m_faden);
    }
    Transport* gegeben = leitung.release();
    amLinkfaden([this, gegeben, machen] {
        if (gegeben)
            m_motor->m_eigeneLeitung.reset(gegeben);
        else if (machen)
            m_motor->m_eigeneLeitung = machen();
        else
            m_motor->m_eigeneLeitung = std::make_unique<SerialTransport>();
        m_motor->aufbauen(m_motor->m_eigeneLeitung.get(), nullptr);
    });
}

LinkDienst::~LinkDienst()
{
    if (!m_eigenerFaden) {
        // The engine goes before the transport and the log it refers to.
        m_motor->abbauen();
        return;
    }
    QThread* hier = thread();
    amLinkfaden([this, hier] {
        m_motor->abbauen();
        m_motor->moveToThread(hier);
    });
    m_faden.quit();
    m_faden.wait();
    delete m_motor;
}

void LinkDienst::amLinkfaden(std::function<void()> tun)
{
    if (m_eigenerFaden && QThread::currentThread() != &m_faden)
        QMetaObject::invokeMethod(m_motor, std::move(tun), Qt::BlockingQueuedConnection);
    else
        tun();
}

namespace {
// A setting for the engine: at once beside it, queued onto its own thread.
template <class F>
void spaeter(QObject* motor, bool eigenerFaden, F tun)
{
    if (eigenerFaden)
        QMetaObject::invokeMethod(motor, std::move(tun), Qt::QueuedConnection);
    else
        tun();
}
} // namespace

quint64 LinkDienst::anfragen(const Anfrage& anfrage, const Protokollvorspann& vorspann)
{
    quint64 kennung = 0;
    {
        QMutexLocker sperre(&m_sperre);
        if (m_beendet)
            return 0;
        kennung = m_naechsteKennung++;
        m_schlange.einreihen({kennung, anfrage, vorspann});
    }
    // Never inside the asker's handler: the request starts from the link's
    // event loop.
    Linkmotor* motor = m_motor;
    QMetaObject::invokeMethod(m_motor, [motor] { motor->anstossen(); }, Qt::QueuedConnection);
    return kennung;
}

QVector<quint64> LinkDienst::leseVerwerfen(const QString& wer)
{
    QMutexLocker sperre(&m_sperre);
    return m_schlange.leseVerwerfen(wer);
}

int LinkDienst::wartend() const
{
    QMutexLocker sperre(&m_sperre);
    return m_schlange.wartend();
}

void LinkDienst::abbrechen()
{
    Linkmotor* motor = m_motor;
    spaeter(m_motor, m_eigenerFaden, [motor] {
        if (motor->engine)
            motor->engine->abbrechen();
    });
}

void LinkDienst::beenden()
{
    {
        QMutexLocker sperre(&m_sperre);
        m_beendet = true;
        m_schlange.alleNehmen();
    }
    Linkmotor* motor = m_motor;
    amLinkfaden([motor] {
        if (!motor->engine)
            return;
        motor->engine->abbrechen();
        if (motor->m_leitung->isOpen())
            motor->m_leitung->close();
    });
}

void LinkDienst::setzeProtokollStufe(qint16 stufe)
{
    m_stufe = stufe;
    Linkmotor* motor = m_motor;
    spaeter(m_motor, m_eigenerFaden, [motor, stufe] { motor->engine->setzeDebugInfo(stufe); });
}

void LinkDienst::setzeComNummer(qint16 nummer)
{
    m_comNummer = nummer;
    Linkmotor* motor = m_motor;
    spaeter(m_motor, m_eigenerFaden, [motor, nummer] { motor->engine->setzeComNummer(nummer); });
}

void LinkDienst::setzeZeitlimitMs(int ms)
{
    Linkmotor* motor = m_motor;
    spaeter(m_motor, m_eigenerFaden, [motor, ms] { motor->engine->setzeZeitlimitMs(ms); });
}

void LinkDienst::setzeFernAnteil(double anteil)
{
    {
        QMutexLocker sperre(&m_sperre);
        m_schlange.setzeFernAnteil(anteil);
    }
    Linkmotor* motor = m_motor;
    QMetaObject::invokeMethod(m_motor, [motor] { motor->anstossen(); }, Qt::QueuedConnection);
}

double LinkDienst::fernAnteil() const
{
    QMutexLocker sperre(&m_sperre);
    return m_schlange.fernAnteil();
}

void LinkDienst::Schreib_MyString(const QString& MyString)
{
    const int state = m_eigenerFaden ? m_zustand : m_motor->engine->zustand();
    m_protokoll->append(PlcLink::zeilenText(state, MyString));
}

void LinkDienst::Schreib_MyHex(const QByteArray& MyString)
{
    if (!MyString.isEmpty())
        m_protokoll->append(PlcLink::hexText(MyString));
}

QThread* LinkDienst::linkFaden() const
{
    return m_eigenerFaden ? const_cast<QThread*>(&m_faden) : thread();
}

PlcLink& LinkDienst::motor()
{
    return *m_motor->engine;
}

Transport& LinkDienst::leitung()
{
    return *m_motor->m_leitung;
}

void LinkDienst::schritteZeigen(bool live)
{
    if (!m_eigenerFaden)
        return; // beside the owner every step is seen anyway
    m_motor->m_schritteLive.store(live);
    if (live)
        neuestenSchrittZeigen();
}

void LinkDienst::schrittZeigen()
{
    neuestenSchrittZeigen();
    m_schrittRuhe.start(SchrittAbstandMs);
}

bool LinkDienst::neuestenSchrittZeigen(bool auchUnveraendert)
{
    const int zustand = m_motor->m_zustand.load(), fehlerNr = m_motor->m_fehlerNr.load();
    if (!auchUnveraendert && zustand == m_zustand && fehlerNr == m_fehlerNr)
        return false;
    m_zustand = zustand;
    m_fehlerNr = fehlerNr;
    Q_EMIT schritt(zustand, fehlerNr);
    return true;
}

void LinkDienst::fertig(const Ergebnis& e)
{
    // The steps up to this request's end show before its result, the last
    // one even when it looks like the one before (the rest after a rest).
    if (m_eigenerFaden)
        neuestenSchrittZeigen(true);
    if (m_laufend > 0)
        --m_laufend;
    Q_EMIT ergebnis(e);
    Q_EMIT frei();
}
