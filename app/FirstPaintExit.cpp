#include "app/FirstPaintExit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#ifdef Q_OS_UNIX
#include <ctime>
#endif

namespace {

// The clock a parent process can read too (CLOCK_MONOTONIC).
long long monotonicNs()
{
#ifdef Q_OS_UNIX
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
#else
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference() * 1000000;
#endif
}

// The first paint of any top-level window ends the run. It watches the
// application rather than one window, so that it needs no knowledge of which
// window comes first (a message box may come before the login window).
class FirstPaintWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow()) {
            m_done = true;
            std::fprintf(stderr, "first-paint %s %lld\n", qPrintable(watched->objectName()), monotonicNs());
            std::fflush(stderr);
            // Once the paint is done, the process ends at once: the window
            // may be a modal box whose own event loop would otherwise carry
            // the start-up on. Nothing is being written at that moment.
            QTimer::singleShot(0, qApp, [] { std::_Exit(0); });
        }
        return false;
    }

private:
    bool m_done = false;
};

} // namespace

void exitAfterFirstPaintIfAsked(QApplication &app)
{
    if (qEnvironmentVariableIsEmpty("TOLU_FIRST_PAINT_EXIT"))
        return;
    app.installEventFilter(new FirstPaintWatch(&app));
}
