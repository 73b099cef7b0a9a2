#pragma once
// The PLC link: the single request slot, the AS511 engine `as511` that
// carries one request over the programming port step by step, the serial
// layer under it (Sende_Str, Warte_auf_Str, receive handler, 2000 ms
// time-out) and the log routines. No widget lives here; the debug window
// Form1 owns one PlcLink and shows its log and labels.
//
// FetchFromDB / WriteToDB return only when the request has ended, letting
// the event loop run meanwhile. The windows do not call them themselves:
// each asks through a LinkClient (plc/LinkClient.h), which calls them only
// when the slot is free (signal `frei`) and checks its window afterwards.

#include "plc/Link.h"
#include "plc/ProtocolLog.h"
#include "plc/Transport.h"

#include <QByteArray>
#include <QObject>
#include <QElapsedTimer>
#include <QTimer>

class PlcLink : public Link {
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
    // Reads Länge_W words of DB DB_NO from DW AB_DW. Result: error digit,
    // then 2 × Länge_W data bytes on success (none on failure), then the
    // request number with at least four digits ("0" + data + "1000").
    QByteArray FetchFromDB(qint16 DB_NO, qint16 AB_DW, qint16 Länge_W, qint16 Nummer) override;
    // Writes ZuSchreib into DB DB_NO from DW AB_DW. Returns FehlerNr + Nummer,
    // so the result equals Nummer exactly when the write succeeded.
    qint16 WriteToDB(qint16 DB_NO, qint16 AB_DW, qint16 Nummer, const QByteArray& ZuSchreib) override;
    // True while a request holds the slot (from filling it to its end).
    bool belegt() const override { return m_belegt; }
    // Why the port could not be opened at the last try: "<device>: <the
    // system's words>", e.g. "/dev/ttyUSB0: Permission denied". Empty while
    // the port opens.
    QString portFehler() const { return m_portFehler; }

    // ---- engine -------------------------------------------------------------
    // One step of the state machine. Returns true when the step did
    // something (changed state, sent, or took a reply); false when it is
    // waiting for bytes that have not come.
    bool as511(qint16 comNummer);

    // ---- serial layer -------------------------------------------------------
    qint16 Sende_Str(const QByteArray& Stri);
    qint16 Warte_auf_Str(const QByteArray& Str);

    // ---- protocol log -------------------------------------------------------
    void Schreib_MyString(const QString& MyString) override;
    void Schreib_MyHex(const QByteArray& MyString) override;
    qint16 protokollStufe() const override { return DebugInfo; }
    ProtocolLog& protokoll() { return m_protokoll; }
    // Milliseconds since the computer started, as a 32-bit signed count.
    static qint32 GetTickCount();

    // The time-out of an awaited reply (2000 ms; tests and fuzzing shorten it).
    void setzeZeitlimitMs(int ms) { m_zeitlimitMs = ms; }
    int zeitlimitMs() const { return m_zeitlimitMs; }

    // ---- public state (read by the windows) --------------------------------
    int State = Ruhe;       // a Zustand; an int, as the windows and the log use it
    qint16 ComNummer = 1;   // serial port number 1–16
    qint16 DebugInfo = 10;  // debug level 1, 2, 3 or 10
    qint16 Nummer_Akt = 0;  // request number holding the slot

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

    // ---- test hooks: only tests and fuzzing call these ------------------------
    // Timer1 elapses now.
    void testZeitlimitAblaufen() { Timer1_Timer(); }
    // The receive event's threshold, as the engine sets it in states 10 and 30.
    void testSetzeRThreshold(int bytes) { m_platz.RThreshold = bytes; }

Q_SIGNALS:
    // After every engine step: lab_State and LabERR show these.
    void schritt(int zustand, int fehlerNr);
    // A request has filled the slot: Lab_Num shows its number.
    void auftragBegonnen(int nummer);
    // (frei(), the slot free again, is Link's.)
    // portFehler() has changed: a new reason, or empty when the port opens
    // again.
    void portFehlerGeaendert(const QString& grund);

private:
    void empfangen();
    void leitungsereignis(int ereignis);
    void Timer1_Timer();
    void geraetVerloren();
    void nichtGesendet(int bytes);
    void anhaengen(const QString& text);
    void portGeoeffnet();
    void portNichtGeoeffnet(const QString& grund);
    void warteBisFertig();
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
