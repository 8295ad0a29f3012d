#pragma once
// The ends of the program that come from outside, while no one may be there
// to answer a dialog: SIGTERM, SIGHUP and SIGINT (a logout, a closed
// terminal, a service manager's stop, Ctrl+C), and the loss of the display.
#include <QObject>

class OutsideEnds : public QObject {
    Q_OBJECT
public:
    // Takes over the three signals for the rest of the process, except one
    // that was ignored when the program started (as nohup leaves SIGHUP),
    // which stays ignored. The first thing main() does: a signal that comes
    // before an OutsideEnds watches, while the window is being built, waits
    // for it and ends the program once the event loop runs. More calls do
    // nothing.
    static void take_over_signals();

    // One per program: watches the signals taken over (taking them over now
    // if main() has not) and Qt's messages for the loss of the display.
    explicit OutsideEnds(QObject* parent = nullptr);
    ~OutsideEnds() override;
    OutsideEnds(const OutsideEnds&) = delete;
    OutsideEnds& operator=(const OutsideEnds&) = delete;

signals:
    // One of the three signals came. Emitted from the event loop (the
    // handler only wakes it), once: later signals are dropped until the
    // process has exited. From then on no message box opens: their texts go
    // to standard error.
    void terminationAsked(int signal_number);
    // The connection to the X server is gone. Qt's platform plugin ends the
    // program (exit status 1) as soon as the slots return, with no event
    // before: this is the last moment to save anything. No message box opens
    // from then on either.
    void displayLost();

private:
    void take_wake_up();
};
