#pragma once

// Test doubles for the program's seams: message boxes that record every box
// and answer from a script, a launcher that records what it was asked to
// open, a pinned clock and a temporary application folder.

#include "platform/Seams.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

class FakeMessageBoxes : public MessageBoxes {
public:
    struct Shown {
        QWidget *parent;
        Message message;
    };

    // Queues the button that the next box will be answered with.
    FakeMessageBoxes &answer(MsgResult result);
    MsgResult show(QWidget *parent, const Message &message) override;

    QList<Shown> shown;
    QList<MsgResult> script;
    // A box that came with no answer queued, or (checked by problems())
    // answers that no box used.
    QStringList unexpected;
    QString problems() const;
    // Messages only, for comparing whole sequences.
    QList<Message> messages() const;
    void clear();
};

class FakeLauncher : public Launcher {
public:
    bool open(const QString &address, QString *reason) override;
    QStringList opened;
    bool fail = false;
};

class FakeClock : public Clock {
public:
    QDateTime now() const override { return time; }
    QDateTime time = QDateTime(QDate(2010, 10, 5), QTime(17, 25, 45));
};

class TempAppDirectory : public AppDirectory {
public:
    QString path() const override { return m_dir.path(); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

// The folder of the program's executables: the build folder, where the
// old-format reader is built; a test may point it elsewhere (a fake reader).
class TestProgramFolder : public AppDirectory {
public:
    QString path() const override { return folder; }
    QString folder = QStringLiteral(TOLU_PROGRAM_FOLDER);
};

// All fakes together, handing out the Seams bundle that windows take.
struct TestSeams {
    FakeMessageBoxes boxes;
    FakeLauncher launcher;
    FakeClock clock;
    TempAppDirectory appDir;
    WindowRegistry windows;
    TestProgramFolder programFolder;

    Seams seams() { return Seams{boxes, launcher, clock, appDir, windows, programFolder}; }
};

// Shorthand for an expected message box.
Message msg(const QString &text, const QString &title, MsgButtons buttons = MsgButtons::Ok,
    MsgIcon icon = MsgIcon::None, MsgResult defaultButton = MsgResult::Ok);

namespace QTest {
char *toString(const Message &message);
}

// Deletes every window left over from a test, with the windows they own.
void deleteAllWindows();

// Types text into a widget key by key, as a keyboard would; characters
// outside ASCII arrive as key events that carry just their text.
void typeText(QWidget *widget, const QString &text);
