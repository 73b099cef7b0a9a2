// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/MqttVerbindung.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QSocketNotifier>
#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// The library has to be initialised before its first use. The static local makes this happen once
// per process, however many connections are started.
void bibliothekEinmal()
{
    static const bool bereit = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)bereit;
}

// fehlernummer must be errno as saved directly after the failed call, since later calls may
// overwrite it. It is used only for the codes that point to it; the others have a text of their
// own.
QString fehlerText(int rc, int fehlernummer)
{
    if (rc == MOSQ_ERR_ERRNO && fehlernummer != 0)
        return QString::fromLocal8Bit(std::strerror(fehlernummer));
    if (rc == MOSQ_ERR_EAI) // the resolver's code stands in errno
        return QStringLiteral("Rechnername nicht gefunden (%1)")
            .arg(QString::fromLocal8Bit(gai_strerror(fehlernummer)));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// The broker's answer to CONNECT when it refuses (MQTT 3.1.1 return codes).
QString ablehnungText(int rc)
{
    switch (rc) {
    case 1:
        return QStringLiteral("der Broker lehnt die Protokollversion ab");
    case 2:
        return QStringLiteral("der Broker lehnt die Client-Kennung ab");
    case 3:
        return QStringLiteral("der Broker ist nicht bereit");
    case 4:
        return QStringLiteral("Benutzer oder Passwort falsch");
    case 5:
        return QStringLiteral("Anmeldung abgelehnt: nicht berechtigt (Benutzer oder Passwort falsch?)");
    default:
        return QStringLiteral("der Broker lehnt die Verbindung ab: %1")
            .arg(QString::fromUtf8(mosquitto_connack_string(rc)));
    }
}

} // namespace

// Takes over the address, the login and the TLS settings. Client id, last will and the sofort flag
// keep their defaults and are up to the caller.
MqttVerbindung::Ziel MqttVerbindung::Ziel::aus(const MqttEinstellungen& e)
{
    Ziel z;
    z.host = e.host;
    z.port = e.port;
    z.benutzer = e.benutzer;
    z.passwort = e.passwort;
    z.tls = e.tls;
    z.ca = e.ca;
    return z;
}

MqttVerbindung::CaOrte MqttVerbindung::systemCas()
{
    CaOrte o;
    o.datei = qEnvironmentVariable("SSL_CERT_FILE");
    o.ordner = qEnvironmentVariable("SSL_CERT_DIR");
    // The folder is a fallback for when neither variable is set. With only SSL_CERT_FILE set, the
    // folder stays empty and that file alone counts.
    if (o.datei.isEmpty() && o.ordner.isEmpty())
        o.ordner = QStringLiteral("/etc/ssl/certs");
    return o;
}

MqttVerbindung::MqttVerbindung(QObject* parent)
    : QObject(parent)
{
    m_haushalt.setInterval(HaushaltMs);
    connect(&m_haushalt, &QTimer::timeout, this, &MqttVerbindung::haushalt);
    m_wieder.setSingleShot(true);
    connect(&m_wieder, &QTimer::timeout, this, &MqttVerbindung::versuchen);
    m_antwortFrist.setSingleShot(true);
    m_antwortFrist.setInterval(AntwortFristMs);
    // Ends an attempt that neither succeeds nor fails, such as a server that accepts the
    // connection but never answers CONNECT. A reason noted on the way, from TLS for example, is
    // preferred to the bare time-out.
    connect(&m_antwortFrist, &QTimer::timeout, this, [this] {
        if (m_versuchLaeuft && !m_verbunden)
            versuchAbbrechen(m_grund.isEmpty()
                                 ? QStringLiteral("keine Antwort in %1 s").arg(AntwortFristMs / 1000)
                                 : m_grund);
    });
}

MqttVerbindung::~MqttVerbindung()
{
    blockSignals(true); // whoever listens may be half gone already
    clientWeg();
}

void MqttVerbindung::clientWeg()
{
    // The notifiers go first, because destroying the client closes the socket they watch.
    notifierWeg();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

bool MqttVerbindung::starten(const Ziel& ziel, QString* fehler)
{
    if (m_mosq || m_wieder.isActive() || m_versuchLaeuft) {
        if (fehler)
            *fehler = QStringLiteral("die Verbindung läuft schon");
        return false;
    }
    bibliothekEinmal();
    m_ziel = ziel;
    m_ende = false;
    // The client is created here so that unusable settings, such as a bad CA file, come back to
    // the caller at once and are not retried. Network errors do not make starten return false;
    // they arrive through getrennt, possibly even before it returns.
    if (!clientAnlegen(fehler)) {
        clientWeg();
        return false;
    }
    versuchen();
    return true;
}

bool MqttVerbindung::clientAnlegen(QString* fehler)
{
    auto scheitern = [fehler](const QString& text) {
        if (fehler)
            *fehler = text;
        return false;
    };
    const QByteArray id = m_ziel.clientId.toUtf8();
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!m_mosq)
        return scheitern(fehlerText(MOSQ_ERR_ERRNO, errno));
    m_frisch = true;
    // Small messages leave at once: with Nagle's algorithm a request and its
    // answer would each wait for the peer's delayed acknowledgement (40 ms).
    if (m_ziel.sofort)
        mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_mosq, &MqttVerbindung::beiConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttVerbindung::beiDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttVerbindung::beiPublish);
    mosquitto_subscribe_callback_set(m_mosq, &MqttVerbindung::beiSubscribe);
    mosquitto_message_callback_set(m_mosq, &MqttVerbindung::beiMessage);
    mosquitto_log_callback_set(m_mosq, &MqttVerbindung::beiLog);

    int rc = MOSQ_ERR_SUCCESS;
    if (!m_ziel.benutzer.isEmpty()) {
        const QByteArray benutzer = m_ziel.benutzer.toUtf8();
        const QByteArray passwort = m_ziel.passwort.toUtf8();
        rc = mosquitto_username_pw_set(m_mosq, benutzer.constData(),
                                       passwort.isEmpty() ? nullptr : passwort.constData());
        if (rc != MOSQ_ERR_SUCCESS)
            return scheitern(QStringLiteral("Benutzer nicht verwendbar: %1").arg(fehlerText(rc, errno)));
    }
    if (!m_ziel.willeThema.isEmpty()) {
        rc = mosquitto_will_set(m_mosq, m_ziel.willeThema.toUtf8().constData(), int(m_ziel.willeInhalt.size()),
                                m_ziel.willeInhalt.constData(), 1, m_ziel.willeRetained);
        if (rc != MOSQ_ERR_SUCCESS)
            return scheitern(QStringLiteral("letzter Wille nicht gesetzt: %1").arg(fehlerText(rc, errno)));
    }
    if (m_ziel.tls) {
        // The system's CAs as files and folders named here, not through the
        // library's "default paths" option: that one holds only for the
        // first attempt of a client.
        CaOrte orte;
        if (m_ziel.ca.isEmpty())
            orte = systemCas();
        else
            orte.datei = m_ziel.ca;
        const QByteArray datei = QFile::encodeName(orte.datei);
        const QByteArray ordner = QFile::encodeName(orte.ordner);
        rc = mosquitto_tls_set(m_mosq, datei.isEmpty() ? nullptr : datei.constData(),
                               ordner.isEmpty() ? nullptr : ordner.constData(), nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            QStringList orteText;
            for (const QString& o : {orte.datei, orte.ordner})
                if (!o.isEmpty())
                    orteText << o;
            const QString wo = m_ziel.ca.isEmpty()
                                   ? QStringLiteral("System-CAs (%1)").arg(orteText.join(QStringLiteral(", ")))
                                   : QStringLiteral("CA-Datei %1").arg(m_ziel.ca);
            return scheitern(QStringLiteral("%1 nicht verwendbar: %2").arg(wo, fehlerText(rc, errno)));
        }
    }
    return true;
}

void MqttVerbindung::versuchen()
{
    if (m_ende)
        return;
    m_naechster = QDateTime();
    // A client serves one attempt only. The one made by starten is still fresh and is used for the
    // first; later attempts build a new one, which also reads the CA files again.
    if (!m_mosq || !m_frisch) {
        // The client of the attempt before goes with everything it held.
        clientWeg();
        QString fehler;
        if (!clientAnlegen(&fehler)) {
            clientWeg();
            fehlschlag(fehler, false);
            return;
        }
    }
    m_grund.clear();
    m_abgelehnt = false;
    m_systemFehler = 0;
    notifierWeg();
    m_versuchLaeuft = true;
    m_frisch = false;
    m_antwortFrist.start();
    // Cleared so that a value left by some earlier call is not taken for the reason, and saved
    // right after the call before anything else can change it.
    errno = 0;
    const int rc = mosquitto_connect_async(m_mosq, m_ziel.host.toUtf8().constData(), m_ziel.port, KeepAliveS);
    const int fehlernummer = errno;
    systemFehlerMerken(fehlernummer);
    // An error counts as final only if no socket is left. With a socket the attempt goes on, and
    // the notifiers or the answer deadline decide it.
    if (rc != MOSQ_ERR_SUCCESS && mosquitto_socket(m_mosq) < 0) {
        fehlschlag(m_grund.isEmpty() ? fehlerText(rc, fehlernummer) : m_grund, false);
        return;
    }
    sockelAbgleichen();
}

void MqttVerbindung::systemFehlerMerken(int fehlernummer)
{
    // The first real reason of the attempt; "would block" is none, and a
    // broken pipe only follows another.
    if (fehlernummer == 0 || fehlernummer == EAGAIN || fehlernummer == EINPROGRESS || fehlernummer == EINTR)
        return;
    // ECONNREFUSED followed by EPIPE keeps ECONNREFUSED, while an EPIPE that came first gives way
    // to the next real error.
    if (m_systemFehler == 0 || m_systemFehler == EPIPE)
        m_systemFehler = fehlernummer;
}

// Returns true when it has ended the attempt. The client is destroyed by then, so the caller must
// return without touching m_mosq.
bool MqttVerbindung::sockelFehler(bool bereit)
{
    if (!m_versuchLaeuft || m_verbunden || m_fd < 0)
        return false;
    int fehler = 0;
    socklen_t laenge = sizeof fehler;
    // Reading SO_ERROR also clears it, so the error has to be acted on here; a second query would
    // find nothing.
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &fehler, &laenge) == 0 && fehler != 0) {
        versuchAbbrechen(QString::fromLocal8Bit(std::strerror(fehler)));
        return true;
    }
    // The socket said it is ready, yet has no peer: its connect failed, and
    // the library (with TLS) took the error for itself and would try to
    // write on it for ever.
    sockaddr_storage peer{};
    socklen_t peerLaenge = sizeof peer;
    if (bereit && ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &peerLaenge) != 0 && errno == ENOTCONN) {
        versuchAbbrechen(QString::fromLocal8Bit(std::strerror(m_systemFehler != 0 ? m_systemFehler : ECONNABORTED)));
        return true;
    }
    return false;
}

void MqttVerbindung::versuchAbbrechen(const QString& grund)
{
    // Not called from inside the library: the client may go at once.
    const bool abgelehnt = m_abgelehnt;
    clientWeg();
    fehlschlag(grund, abgelehnt);
}

void MqttVerbindung::fehlschlag(const QString& grund, bool abgelehnt)
{
    m_verbunden = false;
    m_versuchLaeuft = false;
    m_antwortFrist.stop();
    if (m_ende) {
        emit getrennt(grund, abgelehnt, 0);
        return;
    }
    const int warte = m_wartezeitMs - int(QRandomGenerator::global()->bounded(m_wartezeitMs / 5 + 1));
    m_wartezeitMs = std::min(2 * m_wartezeitMs, LaengsteWartezeitMs);
    m_wieder.start(warte);
    m_naechster = QDateTime::currentDateTime().addMSecs(warte);
    emit getrennt(grund, abgelehnt, warte);
}

void MqttVerbindung::lesen()
{
    if (sockelFehler(true))
        return;
    errno = 0;
    const int rc = mosquitto_loop_read(m_mosq, 1);
    // Saved before setsockopt below can overwrite it.
    const int fehlernummer = errno;
    if (m_ziel.sofort) {
        // What came is acknowledged at once, not up to 40 ms later: a
        // broker that holds small messages back until its last one is
        // acknowledged (Nagle's algorithm) then sends the next answer or
        // request without waiting. The kernel drops the flag again by
        // itself, so it is set after every read.
        const int fd = mosquitto_socket(m_mosq);
        const int ein = 1;
        if (fd >= 0)
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &ein, sizeof ein);
    }
    if (!m_verbunden)
        systemFehlerMerken(fehlernummer);
    nachSchritt(rc, fehlernummer);
}

void MqttVerbindung::schreiben()
{
    if (sockelFehler(true))
        return;
    errno = 0;
    const int rc = mosquitto_loop_write(m_mosq, 1);
    const int fehlernummer = errno;
    if (!m_verbunden)
        systemFehlerMerken(fehlernummer);
    nachSchritt(rc, fehlernummer);
}

void MqttVerbindung::haushalt()
{
    // A timer, not the socket: a connect still running has no peer yet.
    if (!m_mosq || sockelFehler(false))
        return;
    errno = 0;
    // Sends the keep-alive pings and notices when the broker no longer answers them, so it has to
    // run regularly even when no data flows.
    const int rc = mosquitto_loop_misc(m_mosq);
    nachSchritt(rc, errno);
}

void MqttVerbindung::nachSchritt(int rc, int fehlernummer)
{
    // The library closes its socket on any failure and normally says so
    // through the disconnect callback, which schedules the next attempt.
    if (!m_mosq)
        return;
    // Catches a socket that vanished without the disconnect callback. A running m_wieder shows
    // that fehlschlag has already dealt with it. After trennen no timer runs, and the cleared
    // m_verbunden and m_versuchLaeuft then prevent a second getrennt.
    if (mosquitto_socket(m_mosq) < 0 && !m_wieder.isActive() && (m_verbunden || m_versuchLaeuft || !m_ende)) {
        notifierWeg();
        fehlschlag(m_grund.isEmpty() ? fehlerText(rc, fehlernummer) : m_grund, m_abgelehnt);
    }
    sockelAbgleichen();
}

void MqttVerbindung::sockelAbgleichen()
{
    const int fd = m_mosq ? mosquitto_socket(m_mosq) : -1;
    if (fd != m_fd) {
        notifierWeg();
        if (fd >= 0) {
            m_fd = fd;
            m_leser = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(m_leser, &QSocketNotifier::activated, this, &MqttVerbindung::lesen);
            m_schreiber = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            connect(m_schreiber, &QSocketNotifier::activated, this, &MqttVerbindung::schreiben);
        }
    }
    // An idle socket is nearly always writable, so a write notifier left on would fire without
    // pause. It is therefore enabled only while the library has something to send, and this
    // function must run after each call that may queue data.
    if (m_schreiber)
        m_schreiber->setEnabled(mosquitto_want_write(m_mosq));
    if (m_fd < 0)
        m_haushalt.stop();
    else if (!m_haushalt.isActive())
        m_haushalt.start();
}

void MqttVerbindung::notifierWeg()
{
    // Called from a notifier's own signal too: switched off now, deleted later.
    for (QSocketNotifier** n : {&m_leser, &m_schreiber}) {
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
    // With -1 the next sockelAbgleichen treats any socket as new, even if the system hands out the
    // same descriptor number again.
    m_fd = -1;
    m_haushalt.stop();
}

// Returns the message id that zugestellt later reports, or -1. Nothing is queued while there is no
// connection, so the caller has to send such messages again after verbundenMit.
int MqttVerbindung::senden(const QString& thema, const QByteArray& inhalt, int qos, bool retain)
{
    if (!m_verbunden)
        return -1;
    int mid = -1;
    const int rc = mosquitto_publish(m_mosq, &mid, thema.toUtf8().constData(), int(inhalt.size()),
                                     inhalt.constData(), qos, retain);
    sockelAbgleichen();
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

bool MqttVerbindung::abonnieren(const QString& muster, int qos, int* mid)
{
    if (!m_verbunden)
        return false;
    const int rc = mosquitto_subscribe(m_mosq, mid, muster.toUtf8().constData(), qos);
    sockelAbgleichen();
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttVerbindung::abbestellen(const QString& muster)
{
    if (!m_verbunden)
        return false;
    const int rc = mosquitto_unsubscribe(m_mosq, nullptr, muster.toUtf8().constData());
    sockelAbgleichen();
    return rc == MOSQ_ERR_SUCCESS;
}

// Returns true if a sign-off is under way, in which case getrennt follows later. With false there
// is nothing to wait for: a running attempt has been aborted and reported already, and a mere wait
// between attempts ends without a signal.
bool MqttVerbindung::trennen()
{
    // Set first, so that whatever fails from here on no longer schedules an attempt.
    m_ende = true;
    m_wieder.stop();
    m_naechster = QDateTime();
    if (!m_mosq || !m_verbunden) {
        if (m_versuchLaeuft)
            versuchAbbrechen(QStringLiteral("abgemeldet"));
        return false;
    }
    const int rc = mosquitto_disconnect(m_mosq);
    sockelAbgleichen();
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttVerbindung::beiConnect(mosquitto* m, void* self, int rc)
{
    auto* v = static_cast<MqttVerbindung*>(self);
    // The broker's answer replaces any reason logged before. Codes 4 and 5 are marked as a refused
    // login, so listeners can tell them from faults that may pass by themselves.
    if (rc != 0) {
        v->m_grund = ablehnungText(rc);
        v->m_abgelehnt = rc == 4 || rc == 5;
        return; // the library closes the connection; beiDisconnect follows
    }
    if (v->m_ende) {
        mosquitto_disconnect(m);
        return;
    }
    v->m_verbunden = true;
    v->m_versuchLaeuft = false;
    v->m_antwortFrist.stop();
    // Reset only after the broker has accepted. A broker that can be reached but refuses keeps
    // lengthening the wait.
    v->m_wartezeitMs = ErsteWartezeitMs;
    v->m_grund.clear();
    // Comes last, when m_verbunden is already true, so that listeners can call senden and
    // abonnieren directly from the signal.
    emit v->verbundenMit();
}

void MqttVerbindung::beiDisconnect(mosquitto*, void* self, int rc)
{
    auto* v = static_cast<MqttVerbindung*>(self);
    const int fehlernummer = errno;
    // The library has closed the socket already: its number may come back
    // at once for the next connection (this one's or another's, a reload's),
    // and notifiers still on it would be a second pair for that socket.
    v->notifierWeg();
    QString grund = v->m_grund;
    if (grund.isEmpty())
        grund = rc == 0 ? QStringLiteral("abgemeldet") : fehlerText(rc, fehlernummer);
    v->fehlschlag(grund, v->m_abgelehnt);
}

void MqttVerbindung::beiPublish(mosquitto*, void* self, int mid)
{
    emit static_cast<MqttVerbindung*>(self)->zugestellt(mid);
}

void MqttVerbindung::beiSubscribe(mosquitto*, void* self, int mid, int, const int*)
{
    emit static_cast<MqttVerbindung*>(self)->abonniert(mid);
}

void MqttVerbindung::beiMessage(mosquitto*, void* self, const mosquitto_message* m)
{
    // Topic and payload are copied, because the library frees the message after the callback. The
    // length is passed along, so payloads may contain zero bytes.
    emit static_cast<MqttVerbindung*>(self)->nachricht(
        QString::fromUtf8(m->topic), QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retain);
}

void MqttVerbindung::beiLog(mosquitto*, void* self, int level, const char* text)
{
    // Errors the library notes while connecting (TLS above all) give the reason.
    auto* v = static_cast<MqttVerbindung*>(self);
    // Only the first error is kept, since later ones are often just its consequences. versuchen
    // clears the text before each attempt.
    if ((level & MOSQ_LOG_ERR) && v->m_grund.isEmpty() && text)
        v->m_grund = QString::fromUtf8(text);
}
