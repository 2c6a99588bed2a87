#include "PowerCutVfs.h"
#include "support/TestDatabase.h"

#include "data/RecordSource.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Every kind of write, followed by a power cut at each moment at which the
// disk's durable state changed during it, the last one right after the call
// returned. A test that only kills the process cannot see this: after a
// kill the operating system still writes out everything it was given.
class TestPowerCut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeSurvivesAPowerCut_data();
    void writeSurvivesAPowerCut();
};

namespace {

const QString cardNo = QStringLiteral("积分卡号");
const QString holder = QStringLiteral("用户名");
const QString remark = QStringLiteral("备注");
const QString balance = QStringLiteral("当前积分");

// The table's rows with their rowids, through a connection of its own.
QList<QVariantList> rowsOf(const QString &path, const QString &table)
{
    return Peer(path).query(QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(table));
}

} // namespace

void TestPowerCut::writeSurvivesAPowerCut_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("write"); // add, update, delete

    QTest::newRow("add a card") << "hm"
                                << "add";
    QTest::newRow("update a card") << "hm"
                                   << "update";
    QTest::newRow("delete a card") << "hm"
                                   << "delete";
    // What the change-password window writes: the digest in dl's first row.
    QTest::newRow("change the password") << "dl"
                                         << "update";
}

void TestPowerCut::writeSurvivesAPowerCut()
{
    QFETCH(QString, table);
    QFETCH(QString, write);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("live")));
    const QString path = dir.filePath(QStringLiteral("live/toludatayinba.mdb"));
    QVERIFY(writeTemplateFile(path));
    const QList<QVariantList> before = rowsOf(path, table);

    std::vector<PowerCutVfs::Image> images;
    {
        PowerCutVfs power(dir.filePath(QStringLiteral("live")));
        RecordSource rs;
        QVERIFY2(rs.open(path, table), qPrintable(rs.error().message()));
        bool written = false;
        if (write == QLatin1String("add")) {
            written = rs.insert({{cardNo, QStringLiteral("90210")}, {balance, QStringLiteral("7")}});
        } else if (write == QLatin1String("delete")) {
            written = rs.moveNext() && rs.deleteCurrent();
        } else if (table == QLatin1String("dl")) {
            written = rs.update({{QStringLiteral("ma"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF")}});
        } else {
            written = rs.moveNext()
                && rs.update({{remark, QStringLiteral("断电之前")}, {holder, QStringLiteral("新名字")}});
        }
        QVERIFY2(written, qPrintable(rs.error().message()));
        // The power goes while the program still runs: the connection is
        // open, and the images are what the disk held at each moment.
        images = power.images();
    }
    const QList<QVariantList> after = rowsOf(path, table);
    QVERIFY(after != before);

    for (size_t i = 0; i < images.size(); ++i) {
        const PowerCutVfs::Image &image = images[i];
        const QString folder = dir.filePath(QStringLiteral("cut-%1").arg(i));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(PowerCutVfs::restore(image.files, folder));
        const QString copy = QDir(folder).filePath(QStringLiteral("toludatayinba.mdb"));
        const bool returned = i + 1 == images.size();
        const QByteArray at = ((returned ? "power cut right after the write returned (last durable step: the "
                                         : "power cut after the ")
            + image.after + (returned ? ")" : ""))
                                  .toUtf8();

        // The next start opens the file as the program does (putting back a
        // write that was cut off), and finds it whole.
        RecordSource rs;
        QVERIFY2(rs.open(copy, table), at + ": " + rs.error().message().toUtf8());
        rs.close();
        QCOMPARE(Peer(copy).query(QStringLiteral("PRAGMA integrity_check")).value(0).value(0).toString(),
            QStringLiteral("ok"));
        const QList<QVariantList> found = rowsOf(copy, table);
        // Nothing half done at any moment; and once the call has returned,
        // the write is there.
        if (returned)
            QVERIFY2(found == after, at + ": the write that had returned is undone");
        else
            QVERIFY2(found == before || found == after, at + ": half a write");
    }
}

QTEST_GUILESS_MAIN(TestPowerCut)
#include "tst_powercut.moc"
