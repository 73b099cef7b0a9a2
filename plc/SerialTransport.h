#pragma once
#include "plc/Transport.h"

#include <QSerialPort>
#include <functional>

// Transport over a real serial device. The device for port n comes from the
// settings (Ports/COMn), so a port number can name a USB adapter or a
// pseudo-terminal.
class SerialTransport : public Transport {
    Q_OBJECT
public:
    using DeviceForPort = std::function<QString(int portNumber)>;
    explicit SerialTransport(DeviceForPort deviceForPort, QObject* parent = nullptr);
    // Device paths from the user's settings.
    explicit SerialTransport(QObject* parent = nullptr);

    bool open(int portNumber) override;
    void close() override;
    bool isOpen() const override;
    void discardInput() override;
    void write(const QByteArray& bytes) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;

private:
    void onError(QSerialPort::SerialPortError error);

    DeviceForPort m_deviceForPort;
    QSerialPort m_port;
    bool m_closing = false; // a close after a device failure is on its way
};
