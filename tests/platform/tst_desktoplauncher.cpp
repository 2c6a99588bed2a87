// Starting the browser: the address reaches the opener as one argument, the
// call returns without waiting for it, and failures come back with a reason.

#include "platform/DesktopLauncher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// One case runs a real shell script as the opener to check argument passing and timing. The
// data-driven case checks the failure reasons.
class TestDesktopLauncher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void passesTheAddressWithoutWaiting();
    void failsWithAReason_data();
    void failsWithAReason();
};

void TestDesktopLauncher::passesTheAddressWithoutWaiting()
{
    // A slow opener that notes what it was given once it is done.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString opener = dir.filePath(QStringLiteral("slow-opener"));
    const QString note = dir.filePath(QStringLiteral("opened"));
    QFile script(opener);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script sleeps one second and then writes the argument count and the first argument,
    // joined by "|". A result of "1|" plus the address shows that the address arrived as a single
    // argument. %1 is filled in with the note's path, in single quotes.
    script.write(
        QStringLiteral("#!/bin/sh\nsleep 1\nprintf '%s|%s' \"$#\" \"$1\" > '%1'\n").arg(note).toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);

    DesktopLauncher launcher(opener);
    QString reason;
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(launcher.open(homePageAddress(), &reason), qPrintable(reason));
    // The 800 ms limit stays below the script's one-second sleep, so a call that waited for the
    // opener would fail here.
    QVERIFY2(clock.elapsed() < 800, "open() waited for the opener");
    // The note cannot exist yet, which also shows that open returned before the opener finished.
    QVERIFY(!QFile::exists(note));

    // This polls for up to ten seconds. The size check avoids reading the note in the moment after
    // the shell's redirection creates it but before printf has written to it.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(note) && QFile(note).size() > 0, 10000);
    QFile result(note);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(result.readAll()), QStringLiteral("1|") + homePageAddress());
}

void TestDesktopLauncher::failsWithAReason_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reasonMentions");

    QTest::newRow("opener missing") << QStringLiteral("tolu-no-such-opener") << homePageAddress()
                                    << QStringLiteral("tolu-no-such-opener");
    // The true command succeeds whatever it is given, so in these rows a failure can come only
    // from checking the address.
    QTest::newRow("empty address") << QStringLiteral("true") << QString() << QStringLiteral(u"网址无效");
    QTest::newRow("no scheme") << QStringLiteral("true") << QStringLiteral("ketra.example.com")
                               << QStringLiteral(u"网址无效");
    QTest::newRow("malformed") << QStringLiteral("true") << QStringLiteral("http://exa mple.com/")
                               << QStringLiteral(u"网址无效");
}

void TestDesktopLauncher::failsWithAReason()
{
    QFETCH(QString, program);
    QFETCH(QString, address);
    QFETCH(QString, reasonMentions);

    DesktopLauncher launcher(program);
    QString reason;
    QVERIFY(!launcher.open(address, &reason));
    QVERIFY2(reason.contains(reasonMentions), qPrintable(reason));
    // Chinese throughout: apart from the program and the address, no word
    // of the system's English.
    QString rest = reason;
    // The program and the address are removed first because they may contain Latin letters. Any
    // run of two Latin letters left in the reason fails the row.
    rest.remove(program).remove(address);
    QVERIFY2(!rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}"))), qPrintable(reason));
    // A null reason pointer must be accepted, and open must still return false.
    QVERIFY(!launcher.open(address, nullptr));
}

QTEST_GUILESS_MAIN(TestDesktopLauncher)
#include "tst_desktoplauncher.moc"
