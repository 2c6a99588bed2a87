// The clean-up of what an interrupted writeNewFile leaves behind: only the
// program's own temporary files, in its own folder, and none that another
// copy of the program is still writing.

#include "platform/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// Each row builds one entry in a fresh temporary folder next to a separate target file, runs
// removeStaleTemporaryFiles on that folder, and checks both the returned count and whether the
// entry is still there.
class TestDataFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void staleTemporaryFiles_data();
    void staleTemporaryFiles();
};

void TestDataFiles::staleTemporaryFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>(
        "kind"); // file, locked (a writer holds it), folder, link, nested (in a subfolder)
    QTest::addColumn<bool>("removed");

    // The first row sets the pattern: a leading dot, a known file's name, a dot and six letters or
    // digits, as mkstemp fills in for XXXXXX. Each false row below changes just one of these, or
    // the kind of entry.
    QTest::newRow("database's temporary file") << ".toludatayinba.mdb.a1B2c3"
                                               << "file" << true;
    QTest::newRow("picture's temporary file") << ".bjt.jpg.Zz9900"
                                              << "file" << true;
    // This name is the same as in the first row, but another descriptor holds an flock on the
    // file, so it counts as still being written and must stay.
    QTest::newRow("one being written") << ".toludatayinba.mdb.a1B2c3"
                                       << "locked" << false;
    QTest::newRow("the database itself") << "toludatayinba.mdb"
                                         << "file" << false;
    QTest::newRow("not hidden") << "toludatayinba.mdb.a1B2c3"
                                << "file" << false;
    QTest::newRow("seven characters") << ".toludatayinba.mdb.a1B2c3d"
                                      << "file" << false;
    QTest::newRow("a character mkstemp never uses") << ".toludatayinba.mdb.a1-2c3"
                                                    << "file" << false;
    QTest::newRow("somebody else's file") << ".other.mdb.a1B2c3"
                                          << "file" << false;
    QTest::newRow("a folder of that name") << ".toludatayinba.mdb.a1B2c3"
                                           << "folder" << false;
    QTest::newRow("a link of that name") << ".bjt.jpg.a1B2c3"
                                         << "link" << false;
    QTest::newRow("in a subfolder") << ".toludatayinba.mdb.a1B2c3"
                                    << "nested" << false;
}

void TestDataFiles::staleTemporaryFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A link row points at the target. The target must still exist at the end, which shows that
    // the clean-up neither follows links nor deletes anything outside its matches.
    const QString target = dir.filePath(QStringLiteral("target"));
    QFile targetFile(target);
    QVERIFY(targetFile.open(QIODevice::WriteOnly));
    targetFile.close();
    QString path = dir.filePath(name);
    // This holds the descriptor of the locking writer, or -1 when the row has none. It is closed
    // only after the checks, so the lock lasts through the clean-up.
    int writer = -1;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(name));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QFile::link(target, path));
    } else {
        if (kind == QLatin1String("nested")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
            // The nested file lies in sub/. The clean-up is given only the top folder, so leaving
            // this file shows that it does not descend into subfolders.
            path = dir.filePath(QStringLiteral("sub/") + name);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("half a file"), 11);
        file.close();
        if (kind == QLatin1String("locked")) {
            // Another copy of the program, writing: it holds the lock.
            writer = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(writer >= 0);
            // flock locks are advisory and belong to this open descriptor. The lock lasts until
            // writer is closed, after removeStaleTemporaryFiles has run.
            QCOMPARE(::flock(writer, LOCK_EX), 0);
        }
    }

    // The return value counts the entries removed: 1 for a true row, 0 for every other row.
    QCOMPARE(removeStaleTemporaryFiles(dir.path()), removed ? 1 : 0);
    // QFileInfo::exists follows links, so isSymLink is checked as well. Removal means that neither
    // the entry nor a link of that name is left.
    QCOMPARE(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink(), removed);
    QVERIFY(QFileInfo::exists(target));
    if (writer >= 0)
        ::close(writer);
}

QTEST_GUILESS_MAIN(TestDataFiles)
#include "tst_datafiles.moc"
