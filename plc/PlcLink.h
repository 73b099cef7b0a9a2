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

#include "plc/ProtocolLog.h"
#include "plc/Transport.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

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
    static constexpr int DefaultTimeoutMs = 2000;

    PlcLink(Transport& transport, ProtocolLog& log, QObject* parent = nullptr);
    ~PlcLink() override;

    // ---- request interface ------------------------------------------------
    // Reads Länge_W words of DB DB_NO from DW AB_DW. Result: error digit,
    // then 2 × Länge_W data bytes on success (none on failure), then the
    // request number with at least four digits ("0" + data + "1000").
    QByteArray FetchFromDB(qint16 DB_NO, qint16 AB_DW, qint16 Länge_W, qint16 Nummer);
    // Writes ZuSchreib into DB DB_NO from DW AB_DW. Returns FehlerNr + Nummer,
    // so the result equals Nummer exactly when the write succeeded.
    qint16 WriteToDB(qint16 DB_NO, qint16 AB_DW, qint16 Nummer, const QByteArray& ZuSchreib);
    // True while a request holds the slot (from filling it to its end).
    bool busy() const { return m_belegt; }

    // ---- engine -------------------------------------------------------------
    // One step of the state machine. Returns true when the step did
    // something (changed state, sent, or took a reply); false when it is
    // waiting for bytes that have not come.
    bool as511(qint16 comNummer);

    // ---- serial layer -------------------------------------------------------
    qint16 Sende_Str(const QByteArray& Stri);
    qint16 Warte_auf_Str(const QByteArray& Str);

    // ---- protocol log -------------------------------------------------------
    void Schreib_MyString(const QString& MyString);
    void Schreib_MyHex(const QByteArray& MyString);
    ProtocolLog& log() { return m_log; }
    // Milliseconds since the computer started, as a 32-bit signed count.
    static qint32 tickCount();

    // The time-out of an awaited reply (2000 ms; tests and fuzzing shorten it).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

    // ---- public state (read by the windows) --------------------------------
    int State = 0;          // 0 idle; see the state table in as511
    qint16 ComNummer = 1;   // serial port number 1–16
    qint16 DebugInfo = 10;  // debug level 1, 2, 3 or 10
    qint16 Nummer_Akt = 0;  // request number holding the slot

    // ---- the request slot ---------------------------------------------------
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

    // The time-out timer (one-shot, precise).
    QTimer Timer1;

Q_SIGNALS:
    // After every engine step: lab_State and LabERR show these.
    void stepped(int state, int fehlerNr);
    // A request has filled the slot: Lab_Num shows its number.
    void requestStarted(int nummer);
    // The request slot has become free: the request that held it has ended
    // (its call returns with the outcome right after). Connect queued, so
    // that the ended request returns to its own caller first.
    void frei();

private:
    void onReceive();
    void onLineEvent(int commEvent);
    void onTimeout();
    void onDeviceLost();
    void appendLog(const QString& text);
    void warteBisFertig();
    bool sendStep(const QByteArray& telegram, int next, bool emptyBuffer = true);
    bool waitStep(const QByteArray& reply, int next);
    bool blockAdresse();
    bool datenAntwort();
    void freigeben();

    Transport& m_transport;
    ProtocolLog& m_log;
    int m_timeoutMs = DefaultTimeoutMs;
    bool m_belegt = false;  // a request holds the slot
};

// "%d" with a sign position: " 10", " 0", "-1".
QString mitVorzeichenstelle(qint64 value);
