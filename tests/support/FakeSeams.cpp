/*
 * Fakes for the program's message boxes and launcher, plus helpers for typing and cleanup. A test
 * queues answers with answer(). The code under test calls show(), which records each box and takes
 * the next answer. The test then compares messages() with an expected list built by msg() and
 * checks problems() for mismatches; QTest::toString lets QCOMPARE print such lists. clear() resets
 * the fake between steps.
 */
#include "support/FakeSeams.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

FakeMessageBoxes &FakeMessageBoxes::answer(MsgResult result)
{
    script.append(result);
    // Returning the fake lets answers be chained, e.g.
    // boxes.answer(MsgResult::Yes).answer(MsgResult::Ok).
    return *this;
}

MsgResult FakeMessageBoxes::show(QWidget *parent, const Message &message)
{
    // The box is recorded before it is answered, so even a box with no answer queued shows up in
    // messages().
    shown.append({parent, message});
    // With nothing queued, the box is noted as a problem and answered with its own default button,
    // so the code under test carries on instead of stalling.
    if (script.isEmpty()) {
        unexpected.append(QStringLiteral("unexpected box: ") + message.text);
        return message.defaultButton;
    }
    return script.takeFirst();
}

QString FakeMessageBoxes::problems() const
{
    QStringList all = unexpected;
    // Leftover answers mean fewer boxes were shown than the test queued: two queued and one shown
    // gives "1 scripted answer(s) never used". An empty result means every box had its answer and
    // every answer was used.
    if (!script.isEmpty())
        all.append(QStringLiteral("%1 scripted answer(s) never used").arg(script.size()));
    return all.join(QLatin1Char('\n'));
}

QList<Message> FakeMessageBoxes::messages() const
{
    QList<Message> out;
    for (const Shown &s : shown)
        out.append(s.message);
    return out;
}

void FakeMessageBoxes::clear()
{
    shown.clear();
    script.clear();
    unexpected.clear();
}

bool FakeLauncher::open(const QString &address, QString *reason)
{
    // The address is recorded even when the launch is made to fail, so a test can check what was
    // attempted.
    opened.append(address);
    if (fail && reason)
        *reason = QStringLiteral("no browser");
    return !fail;
}

Message msg(
    const QString &text, const QString &title, MsgButtons buttons, MsgIcon icon, MsgResult defaultButton)
{
    return Message{text, title, buttons, icon, defaultButton};
}

namespace {
const char *name(MsgButtons b) { return b == MsgButtons::Ok ? "Ok" : "YesNo"; }
const char *name(MsgIcon i)
{
    switch (i) {
    case MsgIcon::None: return "None";
    case MsgIcon::Warning: return "Warning";
    case MsgIcon::Critical: return "Critical";
    }
    // Reached only for a value outside the listed cases, which then prints as "?".
    return "?";
}
const char *name(MsgResult r)
{
    switch (r) {
    case MsgResult::Ok: return "Ok";
    case MsgResult::Yes: return "Yes";
    case MsgResult::No: return "No";
    }
    return "?";
}
} // namespace

char *QTest::toString(const Message &m)
{
    const QString s = QStringLiteral("[%1 | %2 | %3 | %4 | default %5]")
                          .arg(m.text, m.title, QLatin1String(name(m.buttons)), QLatin1String(name(m.icon)),
                              QLatin1String(name(m.defaultButton)));
    // QTest frees the returned string with delete[], hence a qstrdup copy instead of a pointer
    // into the temporary QByteArray.
    return qstrdup(s.toUtf8().constData());
}

void typeText(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        // ASCII goes through keyClick, which maps the character to its key; other characters have
        // no key code, so their events carry only the text.
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, char(c.unicode()));
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
            QApplication::sendEvent(widget, &release);
        }
    }
}

void deleteAllWindows()
{
    // Windows without an owner only: an owned window goes with its owner
    // (and may be gone by the time the loop reaches it).
    QList<QPointer<QWidget>> windows;
    // The windows are gathered into guarded pointers first: deleting an owner also deletes the
    // windows it owns, and their QPointer then reads null instead of dangling.
    for (QWidget *w : QApplication::topLevelWidgets())
        windows.append(w);
    for (const QPointer<QWidget> &w : windows)
        if (w && !w->parentWidget())
            delete w.data();
}
