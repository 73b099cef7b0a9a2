// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PLC link's engine: the single request slot, the AS511 state machine
// `as511` that carries one request over the programming port step by step,
// the serial layer under it (Sende_Str, Warte_auf_Str, receive handler,
// 2000 ms time-out) and the log routines. No widget lives here.
//
// The engine is driven by its line's events: `beginnen` fills the slot, and
// from then on every step runs from the event loop of the thread the engine
// lives on (the link service's thread, plc/LinkDienst.h), until `beendet`
// gives the request's result. Nothing in it waits inside a call.

#include "plc/Anfrage.h"
#include "plc/Link.h"
#include "plc/ProtocolLog.h"
#include "plc/Transport.h"

#include <QByteArray>
#include <QObject>
#include <QElapsedTimer>
#include <QTimer>

class PlcLinkTestzugang;

class PlcLink : public QObject {
    Q_OBJECT
public:
    // Error numbers of a request (FehlerNr).
    enum Fehler : qint16 {
        KeinFehler = 0,
        PortNichtOffen = 1,   // the serial port could not be opened
        DBZuKurz = 2,         // the data block is shorter than the words asked for
        FalscherAuftrag = 3,  // job kind neither read nor write after the address phase
        ZeitUeberschritten = 4, // an awaited reply did not come, or did not match
        UngueltigerAuftrag = 5, // unknown job kind found while idle
    };
    static constexpr int StandardZeitlimitMs = 2000;
    // How long after the closing reply a byte beyond it is still looked for:
    // two characters at 9600 baud 8E1.
    static constexpr qint64 NachlaufNs = 2 * 11 * 1000000000LL / 9600;

    // The engine's states (State). The numbers are the ones the log and
    // lab_State show. Bytes in hex; "send" states transmit and move on at
    // once, "wait" states stay until the buffer holds exactly the reply.
    enum Zustand : int {
        Ruhe = 0,                       // idle, until a request fills the slot
        PortOeffnen = 5,                // opens the port (error 1 when it cannot)
        // Block address: where the DB lies and how long it is.
        AdrVerbinden = 10,              // send 02
        AdrWarteVerbunden = 20,         // wait 10 06
        AdrSendeFunktion = 30,          // send 1A
        AdrWarteStx = 40,               // wait 02
        AdrQuittung1 = 50,              // send 10 06
        AdrWarteFunktionQuittung = 60,  // wait 16 10 03
        AdrSendeAnfrage = 70,           // send 10 06 01 DB 10 04
        AdrWarteAntwortStx = 80,        // wait 10 06 02
        AdrQuittung2 = 90,              // send 10 06
        AdrEmpfangeAdresse = 100,       // the block address reply
        AdrQuittung3 = 110,             // send 10 06
        AdrWarteStx2 = 120,             // wait 02
        AdrQuittung4 = 130,             // send 10 06
        AdrWarteEnde = 140,             // wait 12 10 03
        AdrSchluss = 150,               // send 10 06, then read or write
        // Read.
        LesVerbinden = 160,             // send 02
        LesWarteVerbunden = 170,        // wait 10 06
        LesSendeFunktion = 180,         // send 04
        LesWarteStx = 190,              // wait 02
        LesQuittung1 = 200,             // send 10 06
        LesWarteFunktionQuittung = 210, // wait 16 10 03
        LesSendeBereich = 220,          // send 10 06 AH AL EH EL 10 04
        LesWarteAntwortStx = 230,       // wait 10 06 02
        LesQuittung2 = 240,             // send 10 06
        LesEmpfangeDaten = 250,         // the data reply
        LesQuittung3 = 260,             // send 10 06
        LesWarteStx2 = 270,             // wait 02
        LesQuittung4 = 280,             // send 10 06
        LesWarteEnde = 290,             // wait 12 10 03
        LesSchluss = 300,               // send the last 10 06
        // Write.
        SchrVerbinden = 500,            // send 02
        SchrWarteVerbunden = 510,       // wait 10 06
        SchrSendeFunktion = 520,        // send 03
        SchrWarteStx = 530,             // wait 02
        SchrQuittung1 = 540,            // send 10 06
        SchrWarteFunktionQuittung = 550, // wait 16 10 03
        SchrSendeDaten = 560,           // send 10 06 AH AL data 10 04
        SchrWarteAntwortStx = 570,      // wait 10 06 02
        SchrSchluss = 580,              // send the last 10 06
        Ende = -1,                      // closes the port, the request has ended
    };

    PlcLink(Transport& leitung, ProtocolLog& protokoll, QObject* parent = nullptr);
    ~PlcLink() override;

    // ---- request interface ------------------------------------------------
    // Fills the slot with `anfrage` and starts it from the event loop; the
    // level-3 lines `vorspann` go into the log first. False, and nothing
    // started, while a request holds the slot.
    bool beginnen(const Anfrage& anfrage, const Protokollvorspann& vorspann = {});
    // True while a request holds the slot (from filling it to its end).
    bool belegt() const { return m_belegt; }
    // Why the port could not be opened at the last try: "<device>: <the
    // system's words>", e.g. "/dev/ttyUSB0: Permission denied". Empty while
    // the port opens.
    QString portFehler() const { return m_portFehler; }

    // ---- protocol log -------------------------------------------------------
    void Schreib_MyString(const QString& MyString);
    void Schreib_MyHex(const QByteArray& MyString);
    // The log's line of Schreib_MyString in state `state`, and the bytes in
    // hexadecimal as Schreib_MyHex writes them.
    static QString zeilenText(int state, const QString& text);
    static QString hexText(const QByteArray& bytes);
    ProtocolLog& protokoll() { return m_protokoll; }
    // Milliseconds since the computer started, as a 32-bit signed count.
    static qint32 GetTickCount();

    // The time-out of an awaited reply (2000 ms; tests and fuzzing shorten it).
    void setzeZeitlimitMs(int ms) { m_zeitlimitMs = ms; }
    int zeitlimitMs() const { return m_zeitlimitMs; }

    // ---- state, to be read (the debug window shows it) ---------------------
    int zustand() const { return State; }           // a Zustand
    qint16 comNummer() const { return ComNummer; }  // serial port number 1–16
    qint16 debugInfo() const { return DebugInfo; }  // debug level 1, 2, 3 or 10
    qint16 nummerAkt() const { return Nummer_Akt; } // request number holding the slot
    void setzeComNummer(qint16 nummer) { ComNummer = nummer; }
    void setzeDebugInfo(qint16 stufe) { DebugInfo = stufe; }

    // ---- the request slot, to be read ---------------------------------------
    // Only the engine and the request interface change it.
    struct Auftragsplatz {
        qint16 Auftrag = 0;     // 0 none, 1 read, 2 write
        qint16 DB_Akt = 0;
        qint16 DW_Akt = 0;
        qint16 Länge_Akt = 0;
        QByteArray Schreibdaten;
        qint16 FehlerNr = 0;
        bool Fertig = false;
        QByteArray Gelesen;
        QByteArray Empfangspuffer;
        QByteArray SendeStr;
        QByteArray WarteStr;
        qint32 DB_Anfang = 0;
        quint16 DB_Länge = 0;   // unsigned: a length of 32768 or more stays positive
        qint32 Adr_Anfang = 0;
        qint32 Adr_Ende = 0;
        QByteArray AnfangsAdresse;
        QByteArray EndAdresse;
        QByteArray Rohdaten;
        int RThreshold = 2;     // waiting bytes that raise a receive event
    };
    const Auftragsplatz& platz() const { return m_platz; }
    // Whether the time-out Timer1 is running.
    bool zeitlimitLaeuft() const { return Timer1.isActive(); }

    // Ends the running request at its next step with error 4, as the
    // time-out does (the program's end uses it). Nothing while idle.
    void abbrechen();

Q_SIGNALS:
    // After every engine step: lab_State and LabERR show these.
    void schritt(int zustand, int fehlerNr);
    // A request has filled the slot: Lab_Num shows its number.
    void auftragBegonnen(int nummer);
    // The request has ended (the slot is free again) with this result.
    void beendet(const Ergebnis& ergebnis);
    // portFehler() has changed: a new reason, or empty when the port opens
    // again.
    void portFehlerGeaendert(const QString& grund);

private:
    // Tests and fuzzing step the engine and set its state through this.
    friend class PlcLinkTestzugang;

    // One step of the state machine. Returns true when the step did
    // something (changed state, sent, or took a reply); false when it is
    // waiting for bytes that have not come.
    bool as511(qint16 comNummer);
    qint16 Sende_Str(const QByteArray& Stri);
    qint16 Warte_auf_Str(const QByteArray& Str);

    // Steps the request on until it waits for the line or has ended.
    void treiben(bool ereignisseVorher);
    void schrittPlanen();
    void nachEreignis();
    void abschliessen();

    int State = Ruhe;       // a Zustand; an int, as the log uses it
    qint16 ComNummer = 1;
    qint16 DebugInfo = 10;
    qint16 Nummer_Akt = 0;
    Anfrage m_anfrage;               // the request holding the slot
    bool m_schrittGeplant = false;   // the next step waits in the event loop
    QTimer m_schrittTakt;            // runs it
    bool m_imSchritt = false;        // treiben runs
    bool m_nachLesen = false;        // a read waits to settle before the step
    void empfangen();
    void leitungsereignis(int ereignis);
    void Timer1_Timer();
    void geraetVerloren();
    void nichtGesendet(int bytes);
    void anhaengen(const QString& text);
    void portGeoeffnet();
    void portNichtGeoeffnet(const QString& grund);
    bool sendeSchritt(const QByteArray& telegramm, Zustand naechster, bool pufferLeeren = true);
    void schwelleVorSenden(int wartend);
    void schlussantwortGekommen();
    bool schlussantwortPruefen(); // false: bytes beyond the reply, the request ends
    bool nachlaufPruefen();
    void ueberzaehligeBytes();
    void aufnehmen(const QByteArray& eingang);
    void empfangsZeile();
    void alsZeitueberschreitungBeenden();
    qsizetype antwortLaenge(int zustand) const;
    void leseSchwelle();
    bool warteSchritt(const QByteArray& antwort, Zustand naechster);
    bool blockAdresse();
    bool datenAntwort();
    void freigeben();

    Transport& m_leitung;
    ProtocolLog& m_protokoll;
    Auftragsplatz m_platz;
    QTimer Timer1; // the time-out (one-shot, precise)
    int m_zeitlimitMs = StandardZeitlimitMs;
    bool m_belegt = false;  // a request holds the slot
    bool m_gesendet = false; // the last step sent a telegram
    QString m_portFehler;
    bool m_verloren = false; // the device went away; logged until the port opens again
    QElapsedTimer m_seitSchlussantwort; // since the closing reply matched, until the port closes
    bool m_nachlaufVorbei = false;      // Timer1 ended the wait after it
};

// "%d" with a sign position: " 10", " 0", "-1".
QString mitVorzeichenstelle(qint64 wert);
