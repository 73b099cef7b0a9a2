#include "plc/SerialTransport.h"

#include "settings/Settings.h"

#include <QMetaObject>

SerialTransport::SerialTransport(DeviceForPort deviceForPort, QObject* parent)
    : Transport(parent)
    , m_deviceForPort(std::move(deviceForPort))
{
    connect(&m_port, &QSerialPort::readyRead, this, &Transport::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialTransport::onError);
}

SerialTransport::SerialTransport(QObject* parent)
    : SerialTransport(&Einstellungen::portDevice, parent)
{
}

bool SerialTransport::open(int portNumber)
{
    if (m_port.isOpen())
        return true;
    const QString device = m_deviceForPort ? m_deviceForPort(portNumber) : QString();
    if (device.isEmpty())
        return false;
    m_port.setPortName(device);
    // All line settings before open(): a pseudo-terminal refuses a parity
    // change on an open port.
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setParity(QSerialPort::EvenParity);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    const bool ok = m_port.open(QIODevice::ReadWrite);
    m_port.clearError();
    return ok;
}

void SerialTransport::close()
{
    if (!m_port.isOpen())
        return;
    // The last acknowledgement of a request is written just before the port
    // closes; let it leave first, or the PLC never sees it.
    m_port.flush();
    for (int i = 0; i < 5 && m_port.bytesToWrite() > 0; ++i)
        m_port.waitForBytesWritten(100);
    m_port.close();
    m_port.clearError();
}

bool SerialTransport::isOpen() const
{
    return m_port.isOpen();
}

void SerialTransport::discardInput()
{
    if (!m_port.isOpen())
        return;
    m_port.clear(QSerialPort::Input); // the port's own buffer too
}

void SerialTransport::write(const QByteArray& bytes)
{
    if (m_port.isOpen())
        m_port.write(bytes);
}

qint64 SerialTransport::bytesAvailable() const
{
    return m_port.isOpen() ? m_port.bytesAvailable() : 0;
}

QByteArray SerialTransport::readAll()
{
    // Exactly what has come: readAll() would first make room for 16 KiB,
    // and a block that size, taken and given back for every byte of a
    // reply, keeps the allocator asking the system for memory.
    return m_port.isOpen() ? m_port.read(m_port.bytesAvailable()) : QByteArray();
}

void SerialTransport::onError(QSerialPort::SerialPortError error)
{
    // Qt reports no framing, parity or break errors. What it does report on
    // an open port is the device failing under it: an adapter pulled, a
    // pseudo-terminal whose other end went away. Qt then keeps reporting on
    // every notifier wake-up, so the port is closed and the loss reported once.
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
    case QSerialPort::UnsupportedOperationError:
        return;
    default:
        break;
    }
    if (!m_port.isOpen() || m_closing)
        return;
    m_closing = true;
    // Close outside QSerialPort's own notifier handling.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_closing = false;
            if (!m_port.isOpen())
                return;
            m_port.close();
            m_port.clearError();
            Q_EMIT deviceLost();
        },
        Qt::QueuedConnection);
}
