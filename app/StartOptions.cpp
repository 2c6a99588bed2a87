/*
 * Turns the command line into StartOptions and acts on them. parseStartOptions checks each option
 * in turn and stops at the first problem, keeping it as a Chinese message. asksForNoWindows scans
 * the raw arguments before any application object exists. runWithoutWindows,
 * reportCommandLineError and useDataFolder then carry out what the options ask. The data folder is
 * chosen by chooseDataFolder against the program's own folder in both runWithoutWindows and
 * useDataFolder, so --print-data-dir names the folder a real start would use.
 */
#include "app/StartOptions.h"

#include "platform/DataFolder.h"
#include "platform/SystemSeams.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

namespace {

// Compared exactly, byte for byte, so a form such as "--help=x" does not match and is left to the
// full parser.
const char *const noWindowFlags[] = {"--print-data-dir", "--help", "-h", "--version", "-v"};

// Converted to the local 8-bit encoding and flushed at once, so the text reaches a pipe or
// terminal before the program returns.
void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString programFolder() { return QCoreApplication::applicationDirPath(); }

} // namespace

StartOptions parseStartOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    // The parser accepts a repeated option, so repeats are refused below by counting its values.
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QString(), QStringLiteral("folder"));
    const QCommandLineOption printDataDir(QStringLiteral("print-data-dir"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption server(QStringLiteral("server"), QString(), QStringLiteral("connection"));
    parser.addOptions({dataDir, server, printDataDir, help, version});

    StartOptions options;
    // Parsing fails on an unknown option or a missing value; only the first unknown name is
    // reported, with one dash for a one-letter name: "x" shows as "-x", "foo" as "--foo".
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString name = unknown.first();
            options.error = QStringLiteral(u"未知的选项：%1")
                                .arg((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
        } else {
            // The only other fault the parser finds: an option without its value.
            options.error = parser.errorText().contains(QLatin1String("server"))
                ? QStringLiteral(u"选项 --server 后面要写数据库服务器的地址")
                : QStringLiteral(u"选项 --data-dir 后面要写数据目录（一个文件夹）");
        }
        return options;
    }
    // A plain argument is refused: "tolu-cards extra" reports "extra".
    if (!parser.positionalArguments().isEmpty()) {
        options.error = QStringLiteral(u"多余的参数：%1").arg(parser.positionalArguments().first());
        return options;
    }
    if (parser.values(dataDir).size() > 1) {
        options.error = QStringLiteral(u"选项 --data-dir 只能写一次");
        return options;
    }
    options.dataDir = parser.value(dataDir);
    // "--data-dir=" is set but empty and is refused rather than taken as no folder.
    if (parser.isSet(dataDir) && options.dataDir.isEmpty()) {
        options.error = QStringLiteral(u"选项 --data-dir 后面要写数据目录（一个文件夹）");
        return options;
    }
    if (parser.values(server).size() > 1) {
        options.error = QStringLiteral(u"选项 --server 只能写一次");
        return options;
    }
    // Trimmed, so a value of only spaces counts as empty and is refused just below.
    options.server = parser.value(server).trimmed();
    if (parser.isSet(server) && options.server.isEmpty()) {
        options.error = QStringLiteral(u"选项 --server 后面要写数据库服务器的地址");
        return options;
    }
    options.printDataDir = parser.isSet(printDataDir);
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);
    return options;
}

// Starts at 1 to skip the program itself; one matching argument is enough, since main parses the
// whole line again before acting on it.
bool asksForNoWindows(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char *flag : noWindowFlags)
            if (std::strcmp(argv[i], flag) == 0)
                return true;
    return false;
}

QString usageText()
{
    return QStringLiteral(u"用法：tolu-cards [选项]\n"
                          u"Tolu积分卡管理系统：小型商铺的积分卡管理程序。\n"
                          u"\n"
                          u"选项：\n"
                          u"  --data-dir 文件夹  数据文件（toludatayinba.mdb 和 bjt.jpg）所在的文件夹，\n"
                          u"                     这个文件夹必须已经存在\n"
                          u"  --server 地址      把卡片放在 PostgreSQL 数据库服务器上（几台收银机共用），\n"
                          u"                     地址如 postgresql://用户@服务器/数据库；密码放在\n"
                          u"                     ~/.pgpass 或 PGPASSWORD 中\n"
                          u"  --print-data-dir   显示程序所用的数据目录，然后退出\n"
                          u"  -h, --help         显示本说明，然后退出\n"
                          u"  -v, --version      显示版本，然后退出\n"
                          u"\n"
                          u"不写 --data-dir 时，数据文件放在程序所在的文件夹里（该文件夹可以写入，\n"
                          u"或者其中已有数据库时）；否则放在用户的数据目录里\n"
                          u"（Linux 上是 ~/.local/share/tolu-cards）。\n"
                          u"不写 --server 时，数据目录中的 tolu-server.ini 可以指定数据库服务器；\n"
                          u"两者都没有时，卡片放在数据库文件中。\n");
}

int runWithoutWindows(const StartOptions &options)
{
    // When several are given, help goes before version, and version before printing the folder.
    if (options.help) {
        print(stdout, usageText());
    } else if (options.version) {
        print(stdout, QStringLiteral(u"Tolu积分卡管理系统 %1\n").arg(QCoreApplication::applicationVersion()));
    } else {
        // Only chosen, not prepared: prepareDataFolder is not called on this path.
        const DataFolder folder = chooseDataFolder(options.dataDir, programFolder());
        print(stdout, QDir::toNativeSeparators(folder.path) + QLatin1Char('\n'));
    }
    return 0;
}

int reportCommandLineError(const StartOptions &options)
{
    print(stderr,
        QStringLiteral(u"tolu-cards：%1\n用法：tolu-cards [--data-dir 文件夹] [--server 地址] "
                       u"[--print-data-dir] [--help] "
                       u"[--version]\n")
            .arg(options.error));
    // Status 2 keeps a command-line mistake apart from the 1 main returns when the data folder
    // cannot be used.
    return 2;
}

bool useDataFolder(const StartOptions &options, DataDirectory &dataDir, MessageBoxes &boxes)
{
    const DataFolder folder = chooseDataFolder(options.dataDir, programFolder());
    // An empty text means the folder is ready; otherwise the same text goes to standard error and
    // to the box.
    const QString problem = prepareDataFolder(folder);
    if (!problem.isEmpty()) {
        print(stderr, QStringLiteral(u"tolu-cards：%1\n").arg(problem));
        // No window exists yet, so the box has no owner.
        boxes.show(nullptr, {problem, toluTitle(), MsgButtons::Ok, MsgIcon::Critical});
        return false;
    }
    // The folder and server reach dataDir only once the folder is ready; an empty server means
    // none was given on the command line.
    dataDir.setFolder(folder);
    dataDir.setServer(options.server);
    return true;
}
