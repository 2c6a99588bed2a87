#pragma once

// The program's seams to the outside world. Windows receive them at
// construction, so that tests can hand in fakes that record what was shown
// and answer from a script, and pin the clock and the application folder.

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <typeindex>

enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Warning, Critical };
enum class MsgResult { Ok, Yes, No };

// One modal message box: what the user is shown and which button is the default.
struct Message {
    QString text;
    QString title;
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    MsgResult defaultButton = MsgResult::Ok;

    friend bool operator==(const Message &, const Message &) = default;
};

// The standard title of the program's messages.
inline QString toluTitle() { return QStringLiteral(u"Tolu提示"); }

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box modally over parent (may be null) and returns the button pressed.
    virtual MsgResult show(QWidget *parent, const Message &message) = 0;
};

// Starts the default browser on an address. Never blocks; a failure to start
// is returned (with the system's reason), never thrown.
class Launcher {
public:
    virtual ~Launcher() = default;
    virtual bool open(const QString &address, QString *reason) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// The folder that holds the data files: the folder of the program file,
// unless the program chose another one when it started (DataFolder.h).
class AppDirectory {
public:
    virtual ~AppDirectory() = default;
    virtual QString path() const = 0;
    QString filePath(const QString &fileName) const;
    // How messages name the folder: "主目录" (the main folder) when it is the
    // program's own folder, as the program has always said; another folder
    // is named with its path, so that the user knows where the data is.
    virtual QString nameInMessages() const { return QStringLiteral(u"主目录"); }
    // The database server that holds the cards instead of the database file
    // (a libpq connection string), as the settings file in this folder names
    // it (serverSettingsFileName()); empty: the file.
    virtual QString server() const;
};

// Hands out one instance per window class: created on first use, the same
// one while it lives, forgotten when it is destroyed (unloaded), so that the
// next use loads a fresh one.
class WindowRegistry {
public:
    template<class W>
    W *existing() const
    {
        auto it = m_windows.find(std::type_index(typeid(W)));
        return it == m_windows.end() ? nullptr : static_cast<W *>(it->second.data());
    }

    template<class W>
    W *instance(const std::function<W *()> &create)
    {
        if (W *w = existing<W>())
            return w;
        W *w = create();
        m_windows[std::type_index(typeid(W))] = w;
        return w;
    }

private:
    std::map<std::type_index, QPointer<QWidget>> m_windows;
};

// Everything a window may need from outside, bundled for its constructor.
struct Seams {
    MessageBoxes &boxes;
    Launcher &launcher;
    Clock &clock;
    AppDirectory &appDir;
    WindowRegistry &windows;
    // The folder of the program's own executables: the old-format reader
    // (tolu-legacy-reader) is installed beside the program.
    AppDirectory &programFolder;
};

// The maker's home page, opened by the link labels of the login and About
// windows.
inline QString homePageAddress() { return QStringLiteral("https://ketra.example.com/"); }

// Opens the maker's home page through the launcher. A failure to start the
// browser is told in a message box over parent (error icon, title
// "Tolu提示", naming the reason) and is not fatal. Returns whether it started.
bool openHomePage(const Seams &seams, QWidget *parent);
