// The stored password digest lies in a hidden box of the login window and of
// the change-password window, bound to column ma. Accessibility clients
// (screen readers, and any other program on the desktop that asks) must get
// it from no object of either window, by no kind of text or value.

#include "auth/Form1.h"
#include "auth/Form3.h"
#include "auth/LoginPicture.h"
#include "digest/Module1.h"
#include "platform/DataFiles.h"
#include "support/Control.h"
#include "support/FakeSeams.h"
#include "support/TestDatabase.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

class TestHiddenDigest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void digestReachesNoAccessibilityClient_data();
    void digestReachesNoAccessibilityClient();

private:
    std::unique_ptr<TestSeams> t;
};

namespace {

// Every accessible object of a window: its tree, walked from the window, and
// whatever each of its widgets answers when asked for directly.
QList<QAccessibleInterface *> accessibleObjects(QWidget *window)
{
    QList<QAccessibleInterface *> found;
    QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(window)};
    while (!pending.isEmpty()) {
        QAccessibleInterface *iface = pending.takeFirst();
        if (!iface || found.contains(iface))
            continue;
        found.append(iface);
        for (int i = 0; i < iface->childCount(); ++i)
            pending.append(iface->child(i));
    }
    for (QWidget *w : window->findChildren<QWidget *>()) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        if (iface && !found.contains(iface))
            found.append(iface);
    }
    return found;
}

// Everything an accessibility client can read from an object as text.
QStringList readable(QAccessibleInterface *iface)
{
    QStringList texts;
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value,
             QAccessible::Help, QAccessible::Accelerator, QAccessible::DebugDescription})
        texts.append(iface->text(kind));
    if (QAccessibleTextInterface *text = iface->textInterface()) {
        texts.append(text->text(0, text->characterCount()));
        int start = 0, end = 0;
        texts.append(text->textAtOffset(0, QAccessible::LineBoundary, &start, &end));
    }
    if (QAccessibleValueInterface *value = iface->valueInterface())
        texts.append(value->currentValue().toString());
    return texts;
}

} // namespace

void TestHiddenDigest::init()
{
    t = std::make_unique<TestSeams>();
    QVERIFY(writeTemplateFile(t->appDir.filePath(databaseFileName())));
    const QByteArray picture = loginPicture();
    QVERIFY(!picture.isEmpty() && writeBytes(t->appDir.filePath(pictureFileName()), picture));
}

void TestHiddenDigest::cleanup()
{
    QAccessible::setActive(false);
    QVERIFY2(t->boxes.problems().isEmpty(), qPrintable(t->boxes.problems()));
    deleteAllWindows();
    t.reset();
}

void TestHiddenDigest::digestReachesNoAccessibilityClient_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("hiddenBox");
    QTest::addColumn<bool>("clientListening"); // already while the window is built

    for (const bool listening : {false, true}) {
        const QByteArray when = listening ? ", client listening from the start" : "";
        QTest::newRow("login window" + when) << "Form1"
                                             << "Text2" << listening;
        QTest::newRow("change-password window" + when) << "Form3"
                                                       << "Text4" << listening;
    }
}

void TestHiddenDigest::digestReachesNoAccessibilityClient()
{
    QFETCH(QString, window);
    QFETCH(QString, hiddenBox);
    QFETCH(bool, clientListening);

    // Built while the event loop runs, as the program builds the
    // change-password window (from its menu item).
    QAccessible::setActive(clientListening);
    QPointer<QWidget> w;
    QTimer::singleShot(0, this, [&] {
        if (window == QLatin1String("Form1"))
            w = new Form1(t->seams(), {});
        else
            w = new Form3(t->seams());
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    QVERIFY(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QAccessible::setActive(true);

    // The box does hold the digest, for the window's own use.
    const QString digest = saltedPasswordDigest(QStringLiteral("640273815"));
    auto *box = control<QLineEdit>(w, hiddenBox);
    QCOMPARE(box->text(), digest);
    QVERIFY(!box->isVisible());

    const QList<QAccessibleInterface *> objects = accessibleObjects(w);
    QVERIFY(objects.size() > 5); // the window's controls are there
    for (QAccessibleInterface *iface : objects) {
        for (const QString &text : readable(iface)) {
            QVERIFY2(!text.contains(digest, Qt::CaseInsensitive),
                qPrintable(iface->object()->objectName() + QStringLiteral(": ") + text));
        }
    }
}

QTEST_MAIN(TestHiddenDigest)
#include "tst_hiddendigest.moc"
