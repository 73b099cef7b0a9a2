#pragma once
// Link: the request slot as an asker's client (LinkClient) sees it. Two
// kinds stand behind it: PlcLink, the program's own serial line to the PLC,
// and FernLink (fern/), the line of a korvane-recorder reached through the
// MQTT broker. Either takes one request at a time, returns only when it has
// ended (letting the event loop run meanwhile), gives the outcome in the
// same form, and says when its slot is free again.

#include <QByteArray>
#include <QObject>
#include <QString>

class Link : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Reads Länge_W words of DB DB_NO from DW AB_DW. Result: error digit,
    // then 2 × Länge_W data bytes on success (none on failure), then the
    // request number with at least four digits ("0" + data + "1000").
    virtual QByteArray FetchFromDB(qint16 DB_NO, qint16 AB_DW, qint16 Länge_W, qint16 Nummer) = 0;
    // Writes ZuSchreib into DB DB_NO from DW AB_DW. Returns FehlerNr + Nummer,
    // so the result equals Nummer exactly when the write succeeded.
    virtual qint16 WriteToDB(qint16 DB_NO, qint16 AB_DW, qint16 Nummer, const QByteArray& ZuSchreib) = 0;
    // True while a request holds the slot (from filling it to its end).
    virtual bool belegt() const = 0;

    // The protocol log the requests' lines go to, and its level (DebugInfo).
    virtual qint16 protokollStufe() const = 0;
    virtual void Schreib_MyString(const QString& MyString) = 0;
    virtual void Schreib_MyHex(const QByteArray& MyString) = 0;

Q_SIGNALS:
    // The request slot has become free: the request that held it has ended
    // (its call returns with the outcome right after). Connect queued, so
    // that the ended request returns to its own caller first.
    void frei();
};
