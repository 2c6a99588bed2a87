#pragma once

// The signals with which a system asks a program to end (SIGTERM at
// shutdown or logout, SIGINT from Ctrl+C, SIGHUP when its terminal goes
// away), delivered as a Qt signal by the event loop. The handler itself only
// writes the signal's number into a socket pair; whatever the program does
// about it happens in the event loop, where anything may be done. Unix only:
// elsewhere the object exists and never fires.

#include <QObject>

#include <memory>

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; at most one object at a time.
    explicit TerminationSignals(QObject *parent = nullptr);
    // Puts back the handlers that were there before.
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
