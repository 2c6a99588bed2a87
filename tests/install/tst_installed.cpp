// The program as a user gets it from the Debian package: the package holds
// what a desktop needs and passes Debian's and the desktop's checkers, and
// the program, unpacked from it into a folder its user cannot write, keeps
// its data in the user's data folder; a copy in a folder of one's own keeps
// its data beside itself.
//
// The package is made by the ctest fixture install_package (cpack) before
// this test runs. The program runs as its own process on the offscreen
// platform, with a stand-in for the user (BoxDriver.cpp, loaded with
// LD_PRELOAD) who answers its message boxes and logs in. Run by root, the
// program is started as the user nobody, for whom the unpacked files are
// read-only, as /usr/bin is for a user.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const uid_t nobody = 65534;

QStringList listTree(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    out.sort();
    return out;
}

struct Run {
    int exitCode = -1;
    QStringList boxes; // "box <icon> <title> | <text>"
    QStringList windows;
    QString out;
    QString err;
};

} // namespace

class TestInstalled : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void packageHoldsTheFiles_data();
    void packageHoldsTheFiles();
    void passesTheCheckers_data();
    void passesTheCheckers();
    void dependsOn_data();
    void dependsOn();
    void starts_data();
    void starts();
    void secondStartUsesTheSameData();
    void adminCommandUsesTheProgramsData();

private:
    QString pkg(const QString &path = QString()) const
    {
        return m_root.filePath(QStringLiteral("pkg/") + path);
    }
    QString area(const QString &path) const { return m_area->filePath(path); }
    void makeFolder(const QString &path, bool forRunner = true);
    Run run(const QString &program, const QStringList &arguments, bool withDisplay = true);

    bool m_asRoot = ::geteuid() == 0;
    QString m_deb;
    QTemporaryDir m_root; // the unpacked package and the driver
    QStringList m_installed; // what the package put into the root
    std::unique_ptr<QTemporaryDir> m_area; // one case's home, data and portable folders
};

void TestInstalled::initTestCase()
{
    const QStringList debs
        = QDir(QStringLiteral(TOLU_PACKAGE_DIR)).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QVERIFY2(debs.size() == 1,
        qPrintable(QStringLiteral("expected one package in %1, found: %2")
                       .arg(QStringLiteral(TOLU_PACKAGE_DIR), debs.join(QLatin1Char(' ')))));
    m_deb = QDir(QStringLiteral(TOLU_PACKAGE_DIR)).filePath(debs.first());
    QVERIFY(m_root.isValid());
    // Others (nobody) must reach the files, as they reach /usr.
    QVERIFY(QFile::setPermissions(m_root.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther));
    QCOMPARE(QProcess::execute(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, pkg()}), 0);
    QVERIFY(QFile::copy(QStringLiteral(TOLU_BOX_DRIVER), m_root.filePath(QStringLiteral("driver.so"))));
    m_installed = listTree(pkg());
    if (!m_asRoot) {
        // The unpacked files are the user's own: take the write permission
        // away, as /usr is not the user's.
        QCOMPARE(
            QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a-w"), pkg()}),
            0);
    }
}

void TestInstalled::cleanupTestCase()
{
    if (!m_asRoot)
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), pkg()});
}

void TestInstalled::init()
{
    m_area = std::make_unique<QTemporaryDir>(m_root.filePath(QStringLiteral("case-XXXXXX")));
    QVERIFY(m_area->isValid());
    QVERIFY(QFile::setPermissions(m_area->path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    makeFolder(area(QStringLiteral("home")));
    makeFolder(area(QStringLiteral("data")));
    makeFolder(area(QStringLiteral("runtime")));
    QFile::setPermissions(
        area(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestInstalled::cleanup()
{
    // Whatever a case did, the program's own folder is as the package made it.
    QCOMPARE(listTree(pkg()), m_installed);
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), m_area->path()});
    m_area.reset();
}

// A folder the program's user owns (root hands it to nobody).
void TestInstalled::makeFolder(const QString &path, bool forRunner)
{
    QVERIFY(QDir().mkpath(path));
    if (forRunner && m_asRoot)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
}

// Starts the program as its user would, with a clean environment: the
// user's data folder in this case's area, no display but the offscreen one
// (none at all without withDisplay), and the stand-in for the user.
Run TestInstalled::run(const QString &program, const QStringList &arguments, bool withDisplay)
{
    QStringList command;
    if (m_asRoot)
        command << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(nobody)
                << QStringLiteral("--regid=%1").arg(nobody) << QStringLiteral("--clear-groups");
    command << QStringLiteral("env") << QStringLiteral("-i") << QStringLiteral("PATH=/usr/bin:/bin")
            << QStringLiteral("LC_ALL=C.UTF-8") << QStringLiteral("HOME=") + area(QStringLiteral("home"))
            << QStringLiteral("XDG_DATA_HOME=") + area(QStringLiteral("data"))
            << QStringLiteral("XDG_RUNTIME_DIR=") + area(QStringLiteral("runtime"))
            << QStringLiteral("LD_PRELOAD=") + m_root.filePath(QStringLiteral("driver.so"));
    if (withDisplay)
        command << QStringLiteral("QT_QPA_PLATFORM=offscreen");
    command << program << arguments;

    QProcess process;
    process.setWorkingDirectory(area(QStringLiteral("home")));
    process.start(command.takeFirst(), command);
    Run result;
    if (!process.waitForFinished(90000)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("did not end");
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    for (const QString &line : result.out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("box ")))
            result.boxes.append(line);
        else if (line.startsWith(QLatin1String("window ")))
            result.windows.append(line.mid(7));
    }
    return result;
}

void TestInstalled::packageHoldsTheFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("iconSize"); // PNG icons: their size; 0 for other files
    QTest::addColumn<bool>("executable");

    QTest::newRow("program") << "usr/bin/tolu-cards" << 0 << true;
    // The other commands, where the tree builds them.
    for (const QString &tool :
        QStringLiteral(TOLU_OTHER_PROGRAMS).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        QTest::newRow(qPrintable(tool)) << QStringLiteral("usr/bin/") + tool << 0 << true;
    QTest::newRow("desktop entry") << "usr/share/applications/tolu-cards.desktop" << 0 << false;
    QTest::newRow("AppStream metadata")
        << "usr/share/metainfo/com.example.ketra.ToluCards.metainfo.xml" << 0 << false;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        QTest::addRow("icon %d", size)
            << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/tolu-cards.png").arg(size) << size << false;
    QTest::newRow("scalable icon") << "usr/share/icons/hicolor/scalable/apps/tolu-cards.svg" << 0 << false;
    QTest::newRow("manual page") << "usr/share/man/man1/tolu-cards.1.gz" << 0 << false;
    QTest::newRow("Chinese manual page") << "usr/share/man/zh_CN/man1/tolu-cards.1.gz" << 0 << false;
    QTest::newRow("administration command's manual page")
        << "usr/share/man/man1/tolu-cards-admin.1.gz" << 0 << false;
    QTest::newRow("administration command's Chinese manual page")
        << "usr/share/man/zh_CN/man1/tolu-cards-admin.1.gz" << 0 << false;
    QTest::newRow("copyright") << "usr/share/doc/tolu-cards/copyright" << 0 << false;
    QTest::newRow("change log") << "usr/share/doc/tolu-cards/changelog.gz" << 0 << false;
}

void TestInstalled::packageHoldsTheFiles()
{
    QFETCH(QString, path);
    QFETCH(int, iconSize);
    QFETCH(bool, executable);

    const QFileInfo file(pkg(path));
    QVERIFY2(file.isFile(), qPrintable(path));
    QCOMPARE(file.isExecutable(), executable);
    if (iconSize) {
        const QImage icon(file.filePath());
        QCOMPARE(icon.size(), QSize(iconSize, iconSize));
        QVERIFY(icon.hasAlphaChannel());
    }
}

void TestInstalled::passesTheCheckers_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    // lintian: errors fail, warnings and notes are shown.
    QTest::newRow("lintian") << "lintian" << QStringList{"--fail-on", "error", "--info", m_deb};
    QTest::newRow("desktop-file-validate")
        << "desktop-file-validate"
        << QStringList{pkg(QStringLiteral("usr/share/applications/tolu-cards.desktop"))};
    QTest::newRow("appstreamcli") << "appstreamcli"
                                  << QStringList{"validate", "--no-net", "--pedantic",
                                         pkg(QStringLiteral(
                                             "usr/share/metainfo/com.example.ketra.ToluCards.metainfo.xml"))};
}

void TestInstalled::passesTheCheckers()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    QVERIFY2(process.waitForFinished(120000), qPrintable(program + QStringLiteral(" did not end")));
    const QString output = QString::fromUtf8(process.readAll()).trimmed();
    if (!output.isEmpty())
        qInfo().noquote() << program << "says:\n" << output;
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestInstalled::dependsOn_data()
{
    QTest::addColumn<QString>("package");

    // Loaded only when a server is used, so named by hand: --server must
    // work right after installing.
    QTest::newRow("PostgreSQL client") << "libpq5";
    // Found from the executables' shared libraries, beside the one above.
    QTest::newRow("Qt widgets") << "libqt6widgets6";
    QTest::newRow("SQLite") << "libsqlite3-0";
}

void TestInstalled::dependsOn()
{
    QFETCH(QString, package);

    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), m_deb, QStringLiteral("Depends")});
    QVERIFY(dpkg.waitForFinished(60000));
    QCOMPARE(dpkg.exitCode(), 0);
    const QString depends = QString::fromUtf8(dpkg.readAllStandardOutput()).trimmed();
    static const QRegularExpression separator(QStringLiteral(R"(\s*[,|]\s*)"));
    bool found = false;
    for (const QString &entry : depends.split(separator))
        found = found || entry.section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0) == package;
    QVERIFY2(found, qPrintable(QStringLiteral("Depends: ") + depends));
}

void TestInstalled::starts_data()
{
    QTest::addColumn<QString>("program"); // "installed", or "portable": a copy in a folder of its own
    QTest::addColumn<QStringList>("arguments"); // @named: a folder of this case's area
    QTest::addColumn<QString>("named"); // what @named is: "folder", "missing", "file", "read-only"
    QTest::addColumn<bool>("userFolderIsAFile");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("dataIn"); // where the data files end up: "user", "beside", "named", ""
    QTest::addColumn<QString>("problem"); // a part of the stop message; empty when it starts

    const QStringList none;
    const QStringList named{"--data-dir", "@named"};
    QTest::newRow("installed, first start") << "installed" << none << "" << false << 0 << "user"
                                            << "";
    QTest::newRow("copy in a folder of its own") << "portable" << none << "" << false << 0 << "beside"
                                                 << "";
    QTest::newRow("installed, data folder named") << "installed" << named << "folder" << false << 0 << "named"
                                                  << "";
    QTest::newRow("named folder missing")
        << "installed" << named << "missing" << false << 1 << "" << QStringLiteral(u"不存在");
    QTest::newRow("named folder is a file")
        << "installed" << named << "file" << false << 1 << "" << QStringLiteral(u"不是文件夹");
    QTest::newRow("named folder read-only")
        << "installed" << named << "read-only" << false << 1 << "" << QStringLiteral(u"不可写入");
    QTest::newRow("user data folder is a file")
        << "installed" << none << "" << true << 1 << "" << QStringLiteral(u"不是文件夹");
    QTest::newRow("unknown option") << "installed" << QStringList{"--datadir", "x"} << "" << false << 2 << ""
                                    << QStringLiteral(u"未知的选项：--datadir");
}

void TestInstalled::starts()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    QFETCH(bool, userFolderIsAFile);
    QFETCH(int, exitCode);
    QFETCH(QString, dataIn);
    QFETCH(QString, problem);

    const QString userFolder = area(QStringLiteral("data/tolu-cards"));
    const QString namedFolder = area(QStringLiteral("shop"));
    QString executable = pkg(QStringLiteral("usr/bin/tolu-cards"));
    if (program == QLatin1String("portable")) {
        makeFolder(area(QStringLiteral("portable")));
        const QString copy = area(QStringLiteral("portable/tolu-cards"));
        QVERIFY(QFile::copy(executable, copy));
        if (m_asRoot)
            QCOMPARE(::chown(QFile::encodeName(copy).constData(), nobody, nobody), 0);
        executable = copy;
    }
    if (named == QLatin1String("folder"))
        makeFolder(namedFolder);
    if (named == QLatin1String("read-only")) {
        makeFolder(namedFolder, false);
        QVERIFY(QFile::setPermissions(
            namedFolder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    }
    if (named == QLatin1String("file")) {
        QFile file(namedFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (userFolderIsAFile) {
        QFile file(userFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    arguments.replaceInStrings(QStringLiteral("@named"), namedFolder);
    const QStringList before = listTree(m_area->path());

    const Run result = run(executable, arguments);
    QVERIFY2(result.exitCode == exitCode,
        qPrintable(QStringLiteral("exit %1\n%2\n%3").arg(result.exitCode).arg(result.out, result.err)));

    if (!problem.isEmpty()) {
        QVERIFY2(result.err.contains(problem), qPrintable(result.err));
        QCOMPARE(result.windows, QStringList());
        if (exitCode == 1) {
            // Told in a box as well, for a program started from the menu.
            QCOMPARE(result.boxes.size(), 1);
            QVERIFY2(result.boxes.first().startsWith(QStringLiteral(u"box critical Tolu提示 | ")),
                qPrintable(result.boxes.first()));
            QVERIFY2(result.boxes.first().contains(problem), qPrintable(result.boxes.first()));
        } else {
            QCOMPARE(result.boxes, QStringList());
        }
        // No data file or folder was made (the home and runtime folders
        // take Qt's and the font library's caches).
        const auto ours = [](QStringList paths) {
            paths.removeIf([](const QString &p) {
                return p.startsWith(QLatin1String("runtime/")) || p.startsWith(QLatin1String("home/"));
            });
            return paths;
        };
        QCOMPARE(ours(listTree(m_area->path())), ours(before));
        return;
    }

    // The two questions name the data folder, unless it is the program's own.
    const QString folder = dataIn == QLatin1String("user") ? userFolder
        : dataIn == QLatin1String("named")                 ? namedFolder
                                                           : area(QStringLiteral("portable"));
    const QString where = dataIn == QLatin1String("beside") ? QStringLiteral(u"主目录")
                                                            : QStringLiteral(u"数据目录 ") + folder;
    const QString box = QStringLiteral(u"box none Tolu提示 | ");
    QCOMPARE(result.boxes,
        (QStringList{
            box + QStringLiteral(u"数据库文件 toludatayinba.mdb 不在%1 是否要创建新的数据库？").arg(where),
            box + QStringLiteral(u"创建完成，默认登录口令为 640273815"),
            box + QStringLiteral(u"背景图文件1 bjt.jpg 不在%1，是否要创建？").arg(where),
            box + QStringLiteral(u"创建 bjt.jpg 完成")}));
    // The login window came up, and the new database took the default password.
    QCOMPARE(result.windows, (QStringList{"Form1", "Form2"}));
    for (const QString &name : {QStringLiteral("toludatayinba.mdb"), QStringLiteral("bjt.jpg")})
        QVERIFY2(
            QFileInfo(QDir(folder).filePath(name)).isFile(), qPrintable(folder + QLatin1Char('/') + name));
    QVERIFY(QFileInfo::exists(userFolder) == (dataIn == QLatin1String("user")));
    QCOMPARE(QFileInfo::exists(namedFolder), named == QLatin1String("folder"));

    // --print-data-dir names the same folder, without a display.
    const Run printed = run(executable, arguments + QStringList{QStringLiteral("--print-data-dir")}, false);
    QCOMPARE(printed.exitCode, 0);
    QCOMPARE(printed.out.trimmed(), folder);
}

// The next start finds the data it made: no questions, straight to the login.
void TestInstalled::secondStartUsesTheSameData()
{
    const QString executable = pkg(QStringLiteral("usr/bin/tolu-cards"));
    const Run first = run(executable, {});
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.boxes.size(), 4);

    const Run second = run(executable, {});
    QVERIFY2(second.exitCode == 0, qPrintable(second.out + second.err));
    QCOMPARE(second.boxes, QStringList());
    QCOMPARE(second.windows, (QStringList{"Form1", "Form2"}));
}

// The administration command, installed beside the program, works on the
// program's own data without being told where it is: the user's data
// folder, where the first start put the database, and where leaving the
// card window made the day's backup.
void TestInstalled::adminCommandUsesTheProgramsData()
{
    if (!QStringLiteral(TOLU_OTHER_PROGRAMS)
             .split(QLatin1Char(' '))
             .contains(QStringLiteral("tolu-cards-admin")))
        QSKIP("the tree builds no administration command");
    const Run first = run(pkg(QStringLiteral("usr/bin/tolu-cards")), {});
    QCOMPARE(first.exitCode, 0);
    const QString userFolder = area(QStringLiteral("data/tolu-cards"));
    const QStringList backups = QDir(userFolder + QStringLiteral("/backups")).entryList(QDir::Files);
    QCOMPARE(backups.size(), 1);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^toludatayinba-\\d{8}\\.mdb$")).match(backups.first()).hasMatch(),
        qPrintable(backups.first()));

    const Run check = run(pkg(QStringLiteral("usr/bin/tolu-cards-admin")), {QStringLiteral("check")}, false);
    QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    QVERIFY2(check.out.contains(userFolder + QStringLiteral("/toludatayinba.mdb")), qPrintable(check.out));
    QVERIFY2(check.out.contains(QStringLiteral(u"积分卡：4 张")), qPrintable(check.out));
}

QTEST_GUILESS_MAIN(TestInstalled)
#include "tst_installed.moc"
