// A meter's settings follow its adapter, not the number the system gave the port today.
#include "link/port_identity.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestPortIdentity : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void anAdapterIsKnownByItsByIdLink();
    void shortNames_data();
    void shortNames();
};

void TestPortIdentity::anAdapterIsKnownByItsByIdLink() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dev = dir.filePath("dev");
    QVERIFY(QDir().mkpath(dev + "/serial/by-id"));
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyS0"}) {
        QFile f(dev + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString byId = dev + "/serial/by-id";
    const QString adapter0 = byId + "/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const QString adapter1 = byId + "/usb-Prolific_PL2303_0123-if00-port0";
    QVERIFY(QFile::link("../../ttyUSB0", adapter0));  // udev writes relative links
    QVERIFY(QFile::link(dev + "/ttyUSB1", adapter1));

    QCOMPARE(stablePortIdentity(dev + "/ttyUSB0", byId), adapter0);
    QCOMPARE(stablePortIdentity(dev + "/ttyUSB1", byId), adapter1);
    // Replugged: the same adapter now sits behind ttyUSB1, and its identity moves with it.
    QVERIFY(QFile::remove(adapter0));
    QVERIFY(QFile::remove(adapter1));
    QVERIFY(QFile::link("../../ttyUSB1", adapter0));
    QCOMPARE(stablePortIdentity(dev + "/ttyUSB1", byId), adapter0);
    QCOMPARE(stablePortIdentity(dev + "/ttyUSB0", byId), dev + "/ttyUSB0");
    // A built-in port has no by-id link; a device reached through a link of its own resolves too.
    QCOMPARE(stablePortIdentity(dev + "/ttyS0", byId), dev + "/ttyS0");
    QVERIFY(QFile::link(dev + "/ttyUSB1", dir.filePath("meter")));
    QCOMPARE(stablePortIdentity(dir.filePath("meter"), byId), adapter0);
    // No by-id folder at all (no USB adapter was ever plugged in), or a device that is gone.
    QCOMPARE(stablePortIdentity(dev + "/ttyUSB1", dir.filePath("none")), dev + "/ttyUSB1");
    QCOMPARE(stablePortIdentity(dev + "/ttyACM9", byId), dev + "/ttyACM9");
}

void TestPortIdentity::shortNames_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("name");
    QTest::newRow("linux") << "/dev/ttyUSB0" << "ttyUSB0";
    QTest::newRow("windows") << "COM3" << "COM3";
    QTest::newRow("pseudo-terminal") << "/dev/pts/7" << "7";
}

void TestPortIdentity::shortNames() {
    QFETCH(QString, device);
    QFETCH(QString, name);
    QCOMPARE(portShortName(device), name);
}

QTEST_GUILESS_MAIN(TestPortIdentity)
#include "test_port_identity.moc"
