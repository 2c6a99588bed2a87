/*
 * Opens a web address by starting an opener program as a detached process, with the address as its
 * one argument and all three standard streams sent to the null device. The opener is fixed at
 * construction. When the start fails, open builds its Chinese reason from whether that program can
 * be found.
 */
#include "platform/DesktopLauncher.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

QString defaultOpener()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("explorer.exe");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("open");
#else
    return QStringLiteral("xdg-open");
#endif
}

} // namespace

DesktopLauncher::DesktopLauncher(QString program)
    : m_program(program.isEmpty() ? defaultOpener() : std::move(program))
{
}

bool DesktopLauncher::open(const QString &address, QString *reason)
{
    const QUrl url(address, QUrl::StrictMode);
    // StrictMode parsing alone accepts a bare word such as "example" as a relative URL; requiring
    // a scheme and a host turns it away before any process starts.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        if (reason)
            *reason = QStringLiteral(u"网址无效：%1").arg(address);
        return false;
    }

    QProcess process;
    process.setProgram(m_program);
    process.setArguments({url.toString(QUrl::FullyEncoded)});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (process.startDetached())
        return true;
    // The process's own error text is the system's English; say it in
    // Chinese, naming the likely cause.
    if (reason) {
        // findExecutable searches PATH, or checks a given path directly, so a hit means the
        // program exists but could not be started.
        const bool found = !QStandardPaths::findExecutable(m_program).isEmpty();
        *reason = QStringLiteral(u"无法启动 %1：%2")
                      .arg(m_program,
                          found ? QStringLiteral(u"没有运行它的权限，或者它无法运行")
                                : QStringLiteral(u"找不到这个程序"));
    }
    return false;
}
