// The data folder: which folder is chosen, how it is made ready (or why it
// cannot be used), and how messages name it.

#include "platform/DataFiles.h"
#include "platform/DataFolder.h"
#include "platform/Identity.h"
#include "platform/SystemSeams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Registering Source lets it serve as a QTest data column and be fetched and compared with
// QCOMPARE.
Q_DECLARE_METATYPE(DataFolder::Source)

namespace {

// Creates or truncates the file with one byte. QFile closes it when it goes out of scope. It puts
// a plain file where a folder or a database file would go.
void makeFile(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Lists every entry, hidden and system ones included but without . and .., so that prepares can
// compare a folder's contents before and after the call and catch anything it made.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// One data home stays in place for the whole run, while init gives each case a new temporary
// folder. cleanup restores permissions and removes the user folder, so no case sees what an
// earlier one made.
class TestDataFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void chooses_data();
    void chooses();
    void prepares_data();
    void prepares();
    void namesTheFolderInMessages_data();
    void namesTheFolderInMessages();

private:
    bool makeReadOnly(const QString &folder);

    QStringList m_readOnly; // folders to make writable again after the case
    QTemporaryDir m_home; // stands in for the user's XDG_DATA_HOME
    // This is rebuilt in init and reset in cleanup, only after any read-only folders inside it are
    // writable again.
    std::unique_ptr<QTemporaryDir> m_dir;
    // This is the folder expected for UserData. initTestCase checks it against what QStandardPaths
    // reports.
    QString userFolder() const { return m_home.filePath(QStringLiteral("tolu-cards")); }
};

void TestDataFolder::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The variable is set before any data location is looked up, so that AppDataLocation resolves
    // inside m_home and never inside the real home.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
    // AppDataLocation is built from the application's identity, so the identity must be set before
    // the comparison below.
    setCoreApplicationIdentity();
    // The user's data folder is named after the program's command on Linux.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), userFolder());
}

void TestDataFolder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDataFolder::cleanup()
{
    // Give back what a case took away, so that the folders can be removed.
    for (const QString &folder : std::as_const(m_readOnly))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Clearing the list stops a later case from touching folders that are already gone.
    m_readOnly.clear();
    // The temporary folder is removed only after permissions are restored. A folder without write
    // permission would keep QTemporaryDir from deleting what lies inside it.
    m_dir.reset();
    // chooses asserts that the user folder does not exist, so a user folder created by prepares
    // must be removed before the next case.
    QDir(userFolder()).removeRecursively();
}

// Takes away the write permission; false when that does not stop this user
// (root writes anywhere), so that the case cannot be made here.
bool TestDataFolder::makeReadOnly(const QString &folder)
{
    // The folder is recorded before its permissions change, so cleanup restores it even when the
    // case is then skipped.
    m_readOnly.append(folder);
    // The owner keeps read and execute, so the folder can still be listed and entered, but loses
    // write.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // access() asks with the real user's rights. For root it still reports the folder writable, so
    // this returns false.
    return ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
}

void TestDataFolder::chooses_data()
{
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("program"); // what the program's folder is like
    QTest::addColumn<DataFolder::Source>("source");

    // The rows expect the following. A requested folder is used first. Without one, the program's
    // folder is used when it is writable or already holds a database file; otherwise the user
    // folder is used. An installed layout chooses the user folder even when its bin folder is
    // writable.
    QTest::newRow("folder on the command line wins") << "named"
                                                     << "writable" << DataFolder::CommandLine;
    QTest::newRow("writable program folder") << QString() << "writable" << DataFolder::BesideProgram;
    QTest::newRow("read-only program folder") << QString() << "read-only" << DataFolder::UserData;
    QTest::newRow("read-only program folder holding the database")
        << QString() << "read-only with database" << DataFolder::BesideProgram;
    // A folder that carries the database file's name does not count as the database, so this
    // read-only folder is passed over.
    QTest::newRow("read-only program folder holding a folder of the database's name")
        << QString() << "read-only with folder" << DataFolder::UserData;
    QTest::newRow("program folder gone") << QString() << "missing" << DataFolder::UserData;
    QTest::newRow("installed program, even where this user may write")
        << QString() << "installed" << DataFolder::UserData;
    QTest::newRow("installed program with the database beside it")
        << QString() << "installed with database" << DataFolder::BesideProgram;
}

void TestDataFolder::chooses()
{
    QFETCH(QString, requested);
    QFETCH(QString, program);
    QFETCH(DataFolder::Source, source);

    QString programFolder = m_dir->filePath(QStringLiteral("program"));
    // The "installed" rows put the program in usr/bin with a .desktop file under
    // usr/share/applications, next to it.
    if (program.startsWith(QLatin1String("installed"))) {
        // The layout of an installation: prefix/bin and prefix/share.
        programFolder = m_dir->filePath(QStringLiteral("usr/bin"));
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("usr/share/applications"))));
        makeFile(m_dir->filePath(QStringLiteral("usr/share/applications/tolu-cards.desktop")));
    }
    // For the "missing" row, programFolder is named but never created.
    if (program != QLatin1String("missing"))
        QVERIFY(QDir().mkpath(programFolder));
    if (program.endsWith(QLatin1String("with database")))
        makeFile(QDir(programFolder).filePath(databaseFileName()));
    if (program.endsWith(QLatin1String("with folder")))
        QVERIFY(QDir(programFolder).mkdir(databaseFileName()));
    // makeReadOnly has already recorded the folder when it returns false, so cleanup still
    // restores its permissions after the skip.
    if (program.startsWith(QLatin1String("read-only")) && !makeReadOnly(programFolder))
        QSKIP("this user writes in read-only folders (root); the installed-program test covers it");

    // A folder on the command line is taken as typed, relative to the
    // current folder, whether or not it exists.
    QDir::setCurrent(m_dir->path());
    // requested is either empty or the relative "named". With the current folder set to m_dir, the
    // CommandLine expectation is m_dir/named.
    const DataFolder chosen = chooseDataFolder(requested, programFolder);
    QCOMPARE(chosen.source, source);
    switch (source) {
    case DataFolder::CommandLine: QCOMPARE(chosen.path, m_dir->filePath(requested)); break;
    case DataFolder::BesideProgram: QCOMPARE(chosen.path, programFolder); break;
    case DataFolder::UserData: QCOMPARE(chosen.path, userFolder()); break;
    }
    // Choosing creates nothing.
    QVERIFY(!QFileInfo::exists(userFolder()));
    // The named folder is never made by this test, so its absence shows that chooseDataFolder did
    // not make it either.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("named"))));
}

void TestDataFolder::prepares_data()
{
    QTest::addColumn<DataFolder::Source>("source");
    QTest::addColumn<QString>("situation"); // what lies at the folder's path
    QTest::addColumn<QString>("problem"); // a part of the message; empty when ready

    // Short aliases keep each row on a single line.
    const auto line = DataFolder::CommandLine;
    const auto user = DataFolder::UserData;
    const auto beside = DataFolder::BesideProgram;
    // problem holds a fragment of the expected message. When it is empty, prepareDataFolder must
    // return an empty message and leave a folder at the path.
    QTest::newRow("named folder exists") << line << "folder"
                                         << "";
    QTest::newRow("named folder missing is not created") << line << "missing" << QStringLiteral(u"不存在");
    QTest::newRow("named folder is a file") << line << "file" << QStringLiteral(u"不是文件夹");
    QTest::newRow("named folder read-only") << line << "read-only" << QStringLiteral(u"不可写入");
    QTest::newRow("user folder exists") << user << "folder"
                                        << "";
    // Only the user folder is created when missing, together with any missing parents. The same
    // situation on the command line is an error.
    QTest::newRow("user folder missing is created with its parents") << user << "missing"
                                                                     << "";
    QTest::newRow("user folder is a file") << user << "file" << QStringLiteral(u"不是文件夹");
    // Here the parent is a regular file, so the folder cannot be created beneath it.
    QTest::newRow("user folder under a file")
        << user << "under a file" << QStringLiteral(u"无法建立数据目录");
    QTest::newRow("user folder under a read-only folder")
        << user << "under read-only" << QStringLiteral(u"没有在");
    // With an empty path, the message is expected to mention HOME instead of naming a folder.
    QTest::newRow("user folder unknown") << user << "no path" << QStringLiteral(u"HOME");
    QTest::newRow("read-only program folder with the database")
        << beside << "read-only" << QStringLiteral(u"不可写入");
}

void TestDataFolder::prepares()
{
    QFETCH(DataFolder::Source, source);
    QFETCH(QString, situation);
    QFETCH(QString, problem);

    const QString root = m_dir->path();
    // The folder sits one level down, in data/. This lets the "under read-only" row take write
    // permission from data alone, and lets both root and data be watched for changes.
    QString path = QDir(root).filePath(QStringLiteral("data/tolu-cards"));
    // This creates data/ but not the final folder. The situation then decides what, if anything,
    // lies at path.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (situation == QLatin1String("folder") || situation == QLatin1String("read-only"))
        QVERIFY(QDir().mkdir(path));
    if (situation == QLatin1String("file"))
        makeFile(path);
    if (situation == QLatin1String("under a file")) {
        makeFile(QDir(root).filePath(QStringLiteral("file")));
        path = QDir(root).filePath(QStringLiteral("file/tolu-cards"));
    }
    if (situation == QLatin1String("read-only") && !makeReadOnly(path))
        QSKIP("this user writes in read-only folders (root); the installed-program test covers it");
    if (situation == QLatin1String("under read-only") && !makeReadOnly(QFileInfo(path).path()))
        QSKIP("this user writes in read-only folders (root); the installed-program test covers it");
    // The path is cleared only after setup, so data/ exists while the call gets no folder at all.
    if (situation == QLatin1String("no path"))
        path.clear();
    // The snapshots are taken after setup and just before the call, so any difference afterwards
    // comes from prepareDataFolder.
    const QStringList before = entries(root);
    const QStringList dataBefore = entries(QDir(root).filePath(QStringLiteral("data")));

    const QString message = prepareDataFolder({path, source});

    if (problem.isEmpty()) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        // For a ready row the path must be a folder afterwards. This includes the user folder that
        // was created because it was missing.
        QVERIFY(QFileInfo(path).isDir());
        return;
    }
    QVERIFY2(message.contains(problem), qPrintable(message));
    // The message names the folder with native separators, so the path is converted before it is
    // searched for.
    if (!path.isEmpty())
        QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    // Nothing was made or changed.
    QCOMPARE(entries(root), before);
    // data/ is compared separately because a folder made at path would appear inside data/, not in
    // root.
    QCOMPARE(entries(QDir(root).filePath(QStringLiteral("data"))), dataBefore);
}

void TestDataFolder::namesTheFolderInMessages_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<DataFolder::Source>("source");
    QTest::addColumn<QString>("where"); // "program" for the program's folder, "other" for another
    QTest::addColumn<bool>("named");

    // Without setFolder, path() falls back to the program's folder and the message uses the fixed
    // name.
    QTest::newRow("nothing chosen yet") << false << DataFolder::BesideProgram << "program" << false;
    QTest::newRow("beside the program") << true << DataFolder::BesideProgram << "program" << false;
    QTest::newRow("user data folder") << true << DataFolder::UserData << "other" << true;
    QTest::newRow("named on the command line") << true << DataFolder::CommandLine << "other" << true;
    // A folder chosen on the command line is still not named when it is the program's own folder.
    // The spelling below uses "..", so it is recognised as the same folder, not matched by text.
    QTest::newRow("command line names the program's folder")
        << true << DataFolder::CommandLine << "program" << false;
}

void TestDataFolder::namesTheFolderInMessages()
{
    QFETCH(bool, set);
    QFETCH(DataFolder::Source, source);
    QFETCH(QString, where);
    QFETCH(bool, named);

    // The program's folder spelled differently from Qt's own report of it.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../")
        + QFileInfo(QCoreApplication::applicationDirPath()).fileName();
    const QString path = where == QLatin1String("program") ? program : m_dir->path();
    // A new DataDirectory is built for each row. When set is false, only its defaults are checked.
    DataDirectory dir;
    if (set)
        dir.setFolder({path, source});
    // path() returns the folder as it was given, with ".." kept, not a cleaned-up form of it.
    QCOMPARE(dir.path(), set ? path : QCoreApplication::applicationDirPath());
    // A named folder gets the prefix followed by its native path. The others get one fixed text.
    QCOMPARE(dir.nameInMessages(),
        named ? QStringLiteral(u"数据目录 ") + QDir::toNativeSeparators(path) : QStringLiteral(u"主目录"));
}

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
