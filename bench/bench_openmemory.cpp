// Peak memory of opening the card table: a 1,000,000-card file against the
// 4-card template, each measured in a fresh process of its own, together
// with a process that opens nothing, for the baseline of Qt and the SQLite
// driver. The peak resident set is the kernel's high-water mark of the
// process image (VmHWM); getrusage's ru_maxrss would carry over the peak of
// the parent that started the process.
//
//   tolu-bench-openmemory

#include "BenchFiles.h"

#include "data/RecordSource.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <sys/resource.h>

#include <cstdio>

namespace {

long peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Opens the table and walks a little through it as the card window does.
int measure(const QString &path)
{
    if (!path.isEmpty()) {
        RecordSource rs;
        bool found = false;
        if (!rs.open(path, QStringLiteral("hm"), bench::cardColumns()) || !rs.moveLast() || !rs.movePrevious()
            || !rs.moveFirst() || !rs.moveNext()
            || !rs.findFirst(bench::cardColumns().at(0), QStringLiteral("3"), &found)) {
            std::fprintf(stderr, "%s\n", qPrintable(rs.error().message()));
            return 1;
        }
    }
    std::printf("%ld\n", peakKilobytes());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--measure"))
        return measure(args.at(2));
    if (args.size() == 2 && args.at(1) == QLatin1String("--measure"))
        return measure(QString());

    const std::pair<const char *, QString> runs[] = {
        {"nothing opened", QString()},
        {"4 cards", bench::cardFile(4)},
        {"1,000,000 cards", bench::cardFile(1000000)},
    };
    std::printf("| opened | peak resident memory (KB) |\n|---|---:|\n");
    for (const auto &[label, path] : runs) {
        QProcess child;
        QStringList childArgs{QStringLiteral("--measure")};
        if (!path.isEmpty())
            childArgs.append(path);
        child.start(app.applicationFilePath(), childArgs);
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            std::fprintf(
                stderr, "measuring %s failed: %s\n", label, child.readAllStandardError().constData());
            return 1;
        }
        std::printf("| %s | %s |\n", label, child.readAllStandardOutput().trimmed().constData());
    }
    return 0;
}
