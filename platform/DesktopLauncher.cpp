#include "platform/DesktopLauncher.h"

#include <QProcess>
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
    if (reason)
        *reason = QStringLiteral(u"无法启动 %1：%2").arg(m_program, process.errorString());
    return false;
}
