#include "support/Control.h"

#include <QtGlobal>

#include <cstdlib>

void failMissingControl(
    const QObject *window, const QString &name, const char *type, const std::source_location &where)
{
    const QString windowName = window ? window->objectName() : QStringLiteral("(no window)");
    // A fatal message: QtTest reports it as the failure of the running test
    // function and stops, since the test cannot go on without the control.
    qFatal("%s(%u): no %s named \"%s\" in %s", where.file_name(), unsigned(where.line()), type,
        qPrintable(name), qPrintable(windowName));
    std::abort(); // not reached: a fatal message ends the process
}
