#include "app/Program.h"

#include "app/TerminationSignals.h"
#include "auth/Form1.h"
#include "cards/Form2.h"
#include "platform/Identity.h"

#include <QApplication>
#include <QPointer>
#include <QSessionManager>
#include <QWidget>

#include <cstdio>

Program::Program(const Seams &seams)
    : m_seams(seams)
{
}

Program::~Program() = default;

Form1 *Program::start()
{
    const Seams seams = m_seams;
    Form1 *login = seams.windows.instance<Form1>([seams] {
        return new Form1(seams, [seams] {
            Form2 *cards = seams.windows.instance<Form2>([seams] { return new Form2(seams); });
            cards->show();
        });
    });
    login->show();
    return login;
}

void Program::endWhenTold()
{
    m_signals = std::make_unique<TerminationSignals>();
    QObject::connect(
        m_signals.get(), &TerminationSignals::received, m_signals.get(), [this] { endUnattended(); });
    // The session may still go on after this (a logout that is cancelled,
    // a checkpoint), so the program does not end here; when the session does
    // end, nothing is left pending that closing the window would ask about.
    QObject::connect(
        qGuiApp, &QGuiApplication::commitDataRequest, m_signals.get(),
        [this](QSessionManager &) { storePendingUnattended(); }, Qt::DirectConnection);
}

QStringList Program::storePendingUnattended()
{
    Form2 *cards = m_seams.windows.existing<Form2>();
    const QStringList lines = cards ? cards->storePendingUnattended() : QStringList();
    for (const QString &line : lines)
        std::fprintf(
            stderr, "%s\n", (QStringLiteral(u"Tolu积分卡管理系统：") + line).toLocal8Bit().constData());
    std::fflush(stderr);
    return lines;
}

void Program::endUnattended()
{
    if (m_ending)
        return;
    m_ending = true;
    storePendingUnattended();
    // exit() rather than quit(): quit() would send close events, and a
    // question box ignores its close button. Every event loop returns, and
    // one that starts from now on returns at once.
    QCoreApplication::exit(0);
}

void setApplicationIdentity()
{
    setCoreApplicationIdentity();
    QGuiApplication::setDesktopFileName(QStringLiteral("tolu-cards"));
}

void deleteRemainingWindows()
{
    // Owned windows go with their owner; a window may also take others
    // with it as it goes, hence the guarded pointers.
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!w->parentWidget())
            windows.append(w);
    for (const QPointer<QWidget> &w : windows)
        delete w.data();
}
