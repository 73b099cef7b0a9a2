// SPDX-License-Identifier: GPL-3.0-or-later
#include "plc/Portfehler.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#  include <signal.h>
#endif

#ifndef Q_OS_WIN
namespace {
// A holder's name as a lock file gives it: the file may stand in a folder
// everyone may write, so its words are anyone's. Control and format
// characters (line breaks, escapes, direction overrides) go, and at most 40
// characters stay.
QString holderName(const QString& raw)
{
    constexpr qsizetype kMax = 40;
    QString name;
    for (QChar c : raw) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            continue;
        default:
            name += c;
        }
    }
    if (name.size() > kMax) {
        name.truncate(kMax);
        if (name.back().isHighSurrogate())
            name.chop(1);
    }
    return name;
}
} // namespace

// The program that holds a port through its lock file, as "minicom
// (Prozess 1234), Sperrdatei /var/lock/LCK..ttyUSB0"; empty when no live
// process holds one. QSerialPort and the other serial programs lock a port
// with a file LCK..<name> in the first usable of these folders (the last
// one is the temporary folder), <name> being the path without "/dev/" and
// with '/' as '_'; the file's first line is the holder's process number, a
// second line may name the program.

QString lockFileName(const QString& device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

QString lockHolder(const QString& device, const QString& firstFolder)
{
    const QString name = lockFileName(device);
    const QString folders[] = {firstFolder, QStringLiteral("/run/lock"), QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                               QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"), QDir::tempPath()};
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.read(4096).split('\n');
        bool isNumber = false;
        const qint64 pid = lines.value(0).trimmed().toLongLong(&isNumber);
        if (!isNumber || pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM))
            continue; // left behind by a program that has ended
        QString program = holderName(QString::fromLocal8Bit(lines.value(1).trimmed()));
        if (program.isEmpty()) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (comm.open(QIODevice::ReadOnly))
                program = holderName(QString::fromLocal8Bit(comm.read(4096).trimmed()));
        }
        const QString who = program.isEmpty() ? QStringLiteral("Prozess %1").arg(pid)
                                              : QStringLiteral("%1 (Prozess %2)").arg(program).arg(pid);
        return who + QStringLiteral(", Sperrdatei ") + path;
    }
    return QString();
}
#endif

QString portOpenError(const QString& device, QSerialPort::SerialPortError error, const QString& systemWords)
{
    const QString head = device + QStringLiteral(": ");
#ifdef Q_OS_WIN
    // Windows refuses a port that another program has open as access denied.
    if (error == QSerialPort::PermissionError)
        return head + systemWords + QStringLiteral(" (von einem anderen Programm belegt?)");
#else
    if (error == QSerialPort::PermissionError) {
        const QString holder = lockHolder(device);
        if (!holder.isEmpty())
            return head + QStringLiteral("belegt von ") + holder;
        // Only a refusal by the device file's permissions is about this
        // user. Anything else is another program: it has the port open for
        // exclusive use (TIOCEXCL, "busy"), or its lock file stood there at
        // the moment of the attempt and has gone since, its request over
        // (two programs polling one port meet like this).
        const bool refused = systemWords == QString::fromLocal8Bit(std::strerror(EACCES))
                                || systemWords == QString::fromLocal8Bit(std::strerror(EPERM));
        if (!refused)
            return head + systemWords + QStringLiteral(" (von einem anderen Programm belegt)");
    }
#endif
    return head + systemWords;
}


QString portOpenError(const QString& device, int err)
{
    const QString words = QString::fromLocal8Bit(std::strerror(err));
#ifndef Q_OS_WIN
    // The device file's permissions are about this user; EBUSY (TIOCEXCL)
    // and EWOULDBLOCK (flock) are another program that has the port.
    if (err == EBUSY || err == EWOULDBLOCK) {
        const QString holder = lockHolder(device);
        if (!holder.isEmpty())
            return device + QStringLiteral(": belegt von ") + holder;
        return device + QStringLiteral(": ") + words + QStringLiteral(" (von einem anderen Programm belegt)");
    }
#endif
    return device + QStringLiteral(": ") + words;
}
