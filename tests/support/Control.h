#pragma once

// The tests' one way to a window's controls: by the name the window gives
// each of them (its objectName), the way a person finds a control on screen.
// The windows keep their controls to themselves.

#include <QObject>
#include <QString>

#include <source_location>
#include <type_traits>

// Ends the test run with a message naming the missing control, its type, the
// window and the line of the test that asked for it.
[[noreturn]] void failMissingControl(
    const QObject *window, const QString &name, const char *type, const std::source_location &where);

// The control (or menu item) called name in window, at any depth, as a T.
// A control that is missing, or is not a T, fails the test at once: a
// renamed control is a clear failure, never a crash on a null pointer.
template<class T>
T *control(const QObject *window, const QString &name,
    const std::source_location &where = std::source_location::current())
{
    static_assert(std::is_base_of_v<QObject, T>, "controls and menu items are QObjects");
    T *found = window ? window->findChild<T *>(name) : nullptr;
    if (!found)
        failMissingControl(window, name, T::staticMetaObject.className(), where);
    return found;
}
