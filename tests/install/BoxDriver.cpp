// A stand-in for the user at the screen, for the test of the installed
// program (tst_installed): the test loads it into the unchanged program with
// LD_PRELOAD. It answers every message box as a user would, by clicking a
// button (Yes to a question, OK to a notice), logs in on the login window
// with the default password, and closes the card window once it is shown,
// which ends the program. Everything it sees goes to standard output, one
// line each:
//
//   box <icon> <title> | <text>
//   window <object name>
//
// It is not part of the program and is never installed.

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void say(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString iconName(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::NoIcon: return QStringLiteral("none");
    case QMessageBox::Information: return QStringLiteral("information");
    case QMessageBox::Warning: return QStringLiteral("warning");
    case QMessageBox::Critical: return QStringLiteral("critical");
    case QMessageBox::Question: return QStringLiteral("question");
    }
    return QStringLiteral("?");
}

class Driver : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow()) {
            // Act once the window is up and its own code has run on.
            QPointer<QWidget> window = static_cast<QWidget *>(watched);
            QTimer::singleShot(0, this, [this, window] {
                if (window && window->isVisible())
                    act(window);
            });
        }
        return false;
    }

private:
    void act(QWidget *window)
    {
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            QString text = box->text();
            text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
            say(QStringLiteral("box %1 %2 | %3").arg(iconName(box->icon()), box->windowTitle(), text));
            QAbstractButton *button = box->button(QMessageBox::Yes);
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (button)
                button->click();
            return;
        }
        say(QStringLiteral("window ") + window->objectName());
        if (window->objectName() == QLatin1String("Form1")) {
            auto *password = window->findChild<QLineEdit *>(QStringLiteral("Text1"));
            auto *login = window->findChild<QPushButton *>(QStringLiteral("Command1"));
            if (password && login) {
                password->setText(QStringLiteral("640273815"));
                login->click();
            }
        } else if (window->objectName() == QLatin1String("Form2")) {
            window->close();
        }
    }
};

void startDriving()
{
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new Driver(app));
    // A program that waits for something that never comes ends the run.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        say(QStringLiteral("driver: nothing happened for 60 s"));
        std::_Exit(3);
    }).detach();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriving)
