// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How Korvane programs ask a korvane-recorder's link through the MQTT
// broker: the topics, the request and answer as JSON, and what may be asked
// at all. Pure functions, no connection.
//
//   <Praefix>/link/anfrage/<frager>   a request of the asker <frager> (QoS 1)
//   <Praefix>/link/antwort/<frager>   its answer (QoS 1, not retained)
//   <Praefix>/link/weg/<frager>       the asker's last will: it has gone
//   <Praefix>/fernzugriff             "online" once the recorder takes requests
//                                     (its subscription confirmed), "offline"
//                                     when it ends or its connection is lost
//                                     (retained; its last will)
//
// Request: {"id": <any>, "art": "lesen", "db": 10, "dw": 9, "worte": 15, "nummer": 1000}
//      or  {"id": <any>, "art": "schreiben", "db": 33, "dw": 3, "daten": "0001", "nummer": 1320}
// Answer:  {"id": <as asked>, "art": "lesen", "db": 10, "dw": 9, "worte": 15,
//           "fehler": 0, "daten": "<hex>", "nummer": "1000"}
//          and "grund" when the recorder refused the request or could not
//          read it. art, db, dw and worte repeat what was asked (a write's
//          worte: the words it touches; absent when the request could not be
//          read); fehler, daten and nummer are the link's result: its error
//          number (0–5), a good read's data bytes (empty for a write or a
//          failure), the request number in at least four digits. A failure
//          on the recorder's own line carries no "grund": its number says
//          what failed and the asker puts it in words (linkfehlerText), so
//          that a "grund" always marks a refusal (error 2 NichtBedient, or
//          5 Unverstanden).
//
// The asker's name <frager> is its MQTT client id, so that the broker's ACL
// (a `pattern` with %c) lets each client ask, go and read answers only
// under its own name.
//
// What is served: the reads and writes the windows make, in their blocks'
// ranges (erlaubt()).

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <optional>

struct Ergebnis; // the link's result (plc/Anfrage.h)

namespace Fernprotokoll {

constexpr int LaengsterFrager = 64; // characters of an asker's name

QString anfrageThema(const QString& praefix, const QString& frager);
QString antwortThema(const QString& praefix, const QString& frager);
QString wegThema(const QString& praefix, const QString& frager);
QString alleAnfragen(const QString& praefix); // the recorder's subscriptions
QString alleWeg(const QString& praefix);
// One level below the prefix, so that a login that reads the plant's state
// reads it too.
QString bereitThema(const QString& praefix);
// The last level of a topic <praefix>/link/<art>/<frager>; empty when the
// topic is not one of them. Whether it is a usable name: fragerGueltig().
QString fragerAus(const QString& praefix, const QString& art, const QString& thema);
// A name usable as an asker's client id: 1–64 characters, each a letter
// A–Z or a–z, a digit, '-', '_' or '.' (what every broker takes as a client
// id, and what an ACL's %c can stand for: no / + # or space).
bool fragerGueltig(const QString& frager);

struct Anfrage {
    enum class Art { Lesen, Schreiben };
    QJsonValue id;
    Art art = Art::Lesen;
    qint16 db = 0;
    qint16 dw = 0;
    qint16 worte = 0;   // a read's words
    QByteArray daten;   // a write's bytes
    qint16 nummer = 0;
    // The words a request touches: a read's count, a write's bytes rounded up.
    int wortzahl() const { return art == Art::Lesen ? worte : int((daten.size() + 1) / 2); }
};

QByteArray anfrageJson(const Anfrage& a);
// A request as it came; otherwise nothing, `grund` says why and `id` holds
// the id when there was one.
std::optional<Anfrage> anfrageAus(const QByteArray& json, QString* grund, QJsonValue* id);

// Whether the recorder serves the request: reads of DB 5 DW 0–89, DB 9
// DW 33–44, DB 10 DW 9–23, DB 20–26 DW 0–33 and DB 31–41 DW 0–51; writes,
// only with `schreiben`, of DB 5 DW 10–29, DB 9 DW 33–37 and DB 31–41
// DW 3–51. Otherwise `grund` says why.
bool erlaubt(const Anfrage& a, bool schreiben, QString* grund);

// What a request asked, as its answer repeats it.
struct Gefragt {
    Anfrage::Art art = Anfrage::Art::Lesen;
    qint16 db = 0;
    qint16 dw = 0;
    int worte = 0; // Anfrage::wortzahl()
    bool operator==(const Gefragt& o) const { return art == o.art && db == o.db && dw == o.dw && worte == o.worte; }
    static Gefragt aus(const Anfrage& a) { return {a.art, a.db, a.dw, a.wortzahl()}; }
};

struct Antwort {
    QJsonValue id;
    std::optional<Gefragt> gefragt; // none for a request that could not be read
    int fehler = 0;    // the link's error number (0 success)
    QByteArray daten;  // a good read's bytes; empty otherwise
    QByteArray nummer; // the number field (nummernfeld)
    QString grund;     // why it was refused or not understood; empty otherwise
};

// An answer's number field: the request number in at least four digits
// ("1000", "0101").
QByteArray nummernfeld(qint16 nummer);
// The answer to `anfrage` from the link's typed result: its error number, a
// good read's bytes, the number field of the request.
Antwort antwortAus(const Anfrage& anfrage, const ::Ergebnis& ergebnis);
// A refusal of `anfrage`: error `fehler` and the reason.
Antwort ablehnung(const Anfrage& anfrage, int fehler, const QString& grund);
// A refusal of a request that could not be read (its id, when it had one).
Antwort unverstanden(const QJsonValue& id, const QString& grund);
QByteArray antwortJson(const Antwort& a);
std::optional<Antwort> antwortLesen(const QByteArray& json);
// Why answer `a` is not the answer to `anfrage` (whose id it was sent with):
// the id, what was asked or the number differ, or it does not say what was
// asked. Empty when it is the answer.
QString fremd(const Antwort& a, const Anfrage& anfrage);

// Error numbers of a refusal: not served (as the link's "data block too
// short", the request never reached the line), and not understood.
constexpr int NichtBedient = 2;
constexpr int Unverstanden = 5;

} // namespace Fernprotokoll
