#include "support/TestDatabase.h"

#include "data/RecordSource.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <map>
#include <optional>

// A writer killed at random moments: a child process adds, updates and
// deletes cards through the record source without end, printing each write
// before it starts and again once it has returned, and is killed (SIGKILL)
// at a random moment, again and again on the same file. After each kill the
// file opens, passes SQLite's integrity check, holds every write that had
// returned, and nothing half done: it is the state after the writes reported
// done, or after those and the one under way.
//
// TOLU_CRASH_KILLS sets the number of kills (a modest number by default;
// scripts/crash-test runs many), TOLU_CRASH_SEED the first child's seed.
class TestCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedWriterLosesNothing();
};

namespace {

using Cards = std::map<QString, qint64>; // card number -> the write that last wrote it

struct Write {
    qint64 n = 0;
    QString kind; // add, update, delete
    QString card;
};

void applyWrite(Cards &cards, const Write &w)
{
    if (w.kind == QLatin1String("delete"))
        cards.erase(w.card);
    else
        cards[w.card] = w.n;
}

QString describe(const Cards &cards)
{
    QStringList parts;
    for (const auto &[card, n] : cards)
        parts.append(card + QLatin1Char('=') + QString::number(n));
    return parts.join(QLatin1Char(' '));
}

} // namespace

void TestCrash::killedWriterLosesNothing()
{
    const int kills = qEnvironmentVariableIsSet("TOLU_CRASH_KILLS")
        ? qEnvironmentVariableIntValue("TOLU_CRASH_KILLS")
        : 20;
    quint32 seed = qEnvironmentVariableIsSet("TOLU_CRASH_SEED")
        ? quint32(qEnvironmentVariableIntValue("TOLU_CRASH_SEED"))
        : QRandomGenerator::global()->generate();
    QRandomGenerator timing(seed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("toludatayinba.mdb"));
    QVERIFY(writeTemplateFile(path));
    QVERIFY(Peer(path).exec(QStringLiteral("DELETE FROM hm")));

    Cards cards; // what the file holds, as checked after the last kill
    qint64 next = 0;
    qint64 writesDone = 0;
    for (int kill = 0; kill < kills; ++kill, ++seed) {
        QProcess writer;
        writer.start(QStringLiteral(TOLU_DRIVER),
            {QStringLiteral("writes"), path, QString::number(seed), QString::number(next)});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        // Anywhere from the start-up (and the recovery of the last kill's
        // cut-off write) to some dozens of writes.
        QThread::msleep(timing.bounded(300));
        writer.kill();
        QVERIFY(writer.waitForFinished());
        const QString output = QString::fromUtf8(writer.readAllStandardOutput());
        const QByteArray where = QStringLiteral("kill %1, seed %2").arg(kill).arg(seed).toUtf8();
        QVERIFY2(!output.contains(QLatin1String("error")), where + ": " + output.toUtf8());

        // The writes reported done, and the one under way when the kill came.
        Cards done = cards;
        std::optional<Write> underWay;
        for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = line.split(QLatin1Char(' '));
            if (f.value(0) == QLatin1String("op") && f.size() == 4) {
                underWay = Write{f[1].toLongLong(), f[2], f[3]};
                next = std::max(next, underWay->n);
            } else if (f.value(0) == QLatin1String("done") && underWay
                && f.value(1).toLongLong() == underWay->n) {
                applyWrite(done, *underWay);
                underWay.reset();
                ++writesDone;
            } else {
                QFAIL(where + ": unexpected output: " + line.toUtf8());
            }
        }
        Cards withUnderWay = done;
        if (underWay)
            applyWrite(withUnderWay, *underWay);

        // Opened as the program opens it, which puts back a cut-off write.
        RecordSource rs;
        QVERIFY2(rs.open(path, QStringLiteral("hm")), where + ": " + rs.error().message().toUtf8());
        rs.close();
        Peer peer(path);
        QCOMPARE(peer.query(QStringLiteral("PRAGMA integrity_check")).value(0).value(0).toString(),
            QStringLiteral("ok"));
        Cards found;
        for (const QVariantList &row : peer.cards()) {
            const QString n = row.value(4).toString();
            const QVariantList whole{
                row.value(0), QLatin1Char('u') + n, QLatin1Char('d') + n, QLatin1Char('r') + n, n};
            QVERIFY2(row == whole, where + ": card written halfway: " + row.value(0).toString().toUtf8());
            found[row.value(0).toString()] = n.toLongLong();
        }
        QVERIFY2(found == done || found == withUnderWay,
            where + ":\nfound:    " + describe(found).toUtf8() + "\nexpected: " + describe(done).toUtf8()
                + (underWay ? "\nor:       " + describe(withUnderWay).toUtf8() : QByteArray()));
        cards = found;
    }
    qInfo("%d kills, %lld writes reported done, all there", kills, writesDone);
}

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
