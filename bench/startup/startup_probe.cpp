// Started by bench_startup: starts the program's windows the way the program
// does and prints the monotonic time (ns) at which each window first painted,
// then exits. "minimal" shows a bare Qt window of the login window's size
// instead, as the floor that any Qt program pays.
//
//   startup_probe prepare <folder>   write the data files into <folder>
//   startup_probe program <folder>   login window, then log in: card window
//   startup_probe minimal            a bare window of the same size

#include "app/Program.h"
#include "auth/Form1.h"
#include "auth/LoginPicture.h"
#include "cards/Form2.h"
#include "data/TemplateDatabase.h"
#include "platform/DataFiles.h"
#include "platform/SystemSeams.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Prints a line when the watched window paints for the first time, then
// runs what comes next.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget *window, const char *label, std::function<void()> next)
        : m_label(label)
        , m_next(std::move(next))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            std::printf("%s %lld\n", m_label, monotonicNs());
            std::fflush(stdout);
            watched->removeEventFilter(this);
            QTimer::singleShot(0, m_next);
        }
        return false;
    }

private:
    const char *m_label;
    std::function<void()> m_next;
    bool m_done = false;
};

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    QApplication app(argc, argv);

    if (mode == "prepare" && argc > 2) {
        const QString dir = QString::fromLocal8Bit(argv[2]);
        QString reason;
        for (const auto &[bytes, name] : {std::pair{templateDatabase(), databaseFileName()},
                 std::pair{loginPicture(), pictureFileName()}}) {
            const QString path = QDir(dir).filePath(name);
            QFile::remove(path);
            if (!writeNewFile(path, bytes, &reason)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
        return 0;
    }

    if (mode == "minimal") {
        QWidget window;
        window.resize(336, 201);
        FirstPaint watch(&window, "login", [] { QCoreApplication::exit(0); });
        window.show();
        return app.exec();
    }

    if (mode == "program" && argc > 2) {
        setApplicationIdentity();
        SystemSeams real;
        FixedDirectory folder(QString::fromLocal8Bit(argv[2]));
        const Seams seams{real.boxes, real.launcher, real.clock, folder, real.windows, real.programFolder};
        std::unique_ptr<FirstPaint> cardWatch;
        Form1 *login = Program(seams).start();
        FirstPaint loginWatch(login, "login", [&] {
            // Log in as a user does: the password into Text1, then 登入.
            auto *password = login->findChild<QLineEdit *>(QStringLiteral("Text1"));
            auto *logIn = login->findChild<QPushButton *>(QStringLiteral("Command1"));
            if (!password || !logIn) {
                QCoreApplication::exit(1);
                return;
            }
            password->setText(QStringLiteral("640273815"));
            logIn->click();
            // The card window is shown now; it paints once control returns
            // to the event loop.
            if (Form2 *cards = real.windows.existing<Form2>())
                cardWatch = std::make_unique<FirstPaint>(cards, "cards", [] { QCoreApplication::exit(0); });
            else
                QCoreApplication::exit(1);
        });
        return app.exec();
    }

    std::fprintf(stderr, "usage: startup_probe prepare <folder> | program <folder> | minimal\n");
    return 2;
}
