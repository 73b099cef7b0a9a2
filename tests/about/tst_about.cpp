// SPDX-License-Identifier: GPL-3.0-or-later
// The about box: its texts, OK, and "&Systeminformationen…" with and without a
// system-information program on PATH.

#include "about/frmAbout.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Checks the about box through its widgets and its static search functions, with a new window in
// each test that needs one. The search for a system-information program depends on PATH, so two
// tests point PATH at a temporary folder: one plants an executable script there and waits for the
// file it writes, the other leaves the folder empty and expects the message in the label. PATH is
// saved once before the first test and put back after each one, so no test sees another's folder.
class TestAbout : public QObject {
    Q_OBJECT
    QByteArray m_path;

private Q_SLOTS:
    void initTestCase() { m_path = qgetenv("PATH"); }
    void cleanup() { qputenv("PATH", m_path); }

    void texte()
    {
        frmAbout about;
        QCOMPARE(about.windowTitle(), QStringLiteral("Über Korvane"));
        QCOMPARE(about.lblTitle->text(), QStringLiteral("Korvane"));
        QCOMPARE(about.lblVersion->text(), QStringLiteral("Version %1.%2.%3")
                                               .arg(KORVANE_VERSION_MAJOR)
                                               .arg(KORVANE_VERSION_MINOR)
                                               .arg(KORVANE_VERSION_PATCH));
        // Guards the macros too: one that expands to something other than a number would pass the
        // comparison above but not this pattern.
        QVERIFY(QRegularExpression(QStringLiteral("^Version \\d+\\.\\d+\\.\\d+$"))
                    .match(about.lblVersion->text())
                    .hasMatch());
        QCOMPARE(about.cmdOK->text(), QStringLiteral("OK"));
        QCOMPARE(about.cmdSysInfo->text(), QStringLiteral("&Systeminformationen…"));
    }

    void okSchliesst()
    {
        frmAbout about;
        about.show();
        QTest::mouseClick(about.cmdOK, Qt::LeftButton);
        QVERIFY(!about.isVisible());
    }

    void systemInfoStartet()
    {
        QTemporaryDir bin;
        const QString marke = bin.filePath(QStringLiteral("gestartet"));
        // Any of the listed programs will do; the second one stands here.
        const QString name = frmAbout::systemInfoProgramme().value(1);
        QFile prog(bin.filePath(name));
        QVERIFY(prog.open(QIODevice::WriteOnly));
        // The script writes its argument count into the marker file, so the marker shows both that
        // it ran and how it was called.
        prog.write(QStringLiteral("#!/bin/sh\necho \"$#\" > '%1'\n").arg(marke).toUtf8());
        prog.close();
        prog.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", bin.path().toLocal8Bit());
        QCOMPARE(frmAbout::findeSystemInfo(), bin.filePath(name));

        frmAbout about;
        QTest::mouseClick(about.cmdSysInfo, Qt::LeftButton);
        // The shell creates the marker before echo fills it, so existence alone could be seen too
        // early; the size is awaited as well.
        QTRY_VERIFY(QFile::exists(marke) && QFile(marke).size() > 0);
        QFile f(marke);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("0\n")); // started without arguments
        QCOMPARE(about.lblSysInfo->text(), QString());
    }

    void systemInfoFehlt()
    {
        QTemporaryDir leer;
        qputenv("PATH", leer.path().toLocal8Bit());
        frmAbout about;
        QTest::mouseClick(about.cmdSysInfo, Qt::LeftButton);
        QCOMPARE(about.lblSysInfo->text(), QStringLiteral("Systeminformationen sind zurzeit nicht verfügbar"));
    }
};

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
