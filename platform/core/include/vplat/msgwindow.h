// Numbered window messages between the program's windows and threads.
//
// A receiver (usually a QWidget) derives from CMsgReceiver and gets a handle (HWND). Messages
// addressed to the handle run OnMessage() on the thread the receiver's QObject lives on:
//  - PostMessage: queued; returns at once. A pointer in a parameter then belongs to the receiver.
//    When the receiver is gone before the message runs, the message is dropped and the optional
//    onDrop callback frees what it carried.
//  - SendMessage: the caller waits for the result. From the receiver's own thread the call is
//    direct. From another thread it blocks until the receiver's thread handled it, the receiver
//    is destroyed, its pending sends are cancelled, or the program stops (result 0 then).
//  - vmsg::SendMessageTimeout: a send whose wait is bounded. When the bound passes before the
//    receiver's thread has taken the message, the message is withdrawn and never runs (what its
//    parameters point to may go at once); a message already running is waited for to its end.
// A thread that waits for another thread that may be sending to it (the UI thread stopping the
// alarm thread) calls ProcessPendingSends() while it waits; StopWorker() does so itself.
#pragma once
#include "wintypes.h"
#include <functional>
#include <QString>

class QObject;

class CMsgReceiver {
public:
    // context: the QObject whose thread handles the messages (for a widget: the widget itself).
    // Create the receiver on that thread: messages run on the thread that constructs it.
    explicit CMsgReceiver(QObject* context);
    virtual ~CMsgReceiver(); // unregisters the handle and releases every waiting sender
    CMsgReceiver(const CMsgReceiver&) = delete;
    CMsgReceiver& operator=(const CMsgReceiver&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    // Called on the context's thread. The default returns 0.
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    // A receiver whose OnMessage touches members of a derived class calls this at the start of
    // its destructor, so that no message runs on a half-destroyed object.
    void DetachMessages();

private:
    HWND m_hWnd = 0;
};

// True while the handle belongs to a live receiver.
BOOL IsWindow(HWND hWnd);
// FALSE when the handle is no window (then onDrop, if given, runs at once).
BOOL PostMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam,
                 std::function<void()> onDrop = {});
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace vmsg {
// Flags of SendMessageTimeout.
constexpr UINT SMTO_NORMAL = 0x0000;
// Sends nothing and returns at once while the receiver's thread has not answered: an earlier send
// to the receiver timed out and its thread has not come back to its messages since.
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

enum class SendOutcome {
    Handled,       // the receiver handled it (its result in *pResult)
    TimedOut,      // not taken within the bound: withdrawn, it never runs
    NotAnswering,  // SMTO_ABORTIFHUNG and the receiver's thread has not answered: not sent
    NotHandled     // no such window, the receiver went or cancelled its sends, or the program stops
};
// As SendMessage, with the wait bounded by nTimeoutMs (within one thread a direct call).
SendOutcome SendMessageTimeout(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, DWORD nTimeoutMs,
                               LRESULT* pResult = nullptr);
// Runs now, on the calling thread, the cross-thread sends waiting for receivers of this thread.
// Returns how many ran.
int ProcessPendingSends();
// Releases every sender waiting on this receiver with result 0; their messages are not handled.
void CancelPendingSends(HWND hWnd);
// Number of cross-thread sends to this receiver still waiting to be handled.
int PendingSendCount(HWND hWnd);
// Blocks the calling thread, running no message, until at least nCount cross-thread sends to the
// receiver wait to be handled; false when they did not within nTimeoutMs. For a watcher that must
// see a send arrive without taking it (tests of a receiver thread that does not answer).
bool WaitForPendingSends(HWND hWnd, int nCount, int nTimeoutMs);
// The program stops: every waiting sender is released with 0 and later cross-thread sends return
// 0 at once (a send within one thread is a direct call and still runs).
void BeginShutdown();
bool IsShuttingDown();
// Undo BeginShutdown (tests).
void ResetShutdown();

// The application's main window: the receiver of WM_NEW_ALARM, WM_RECORD_STATE_CHANGED, ...
void SetMainWindow(HWND hWnd);
HWND GetMainWindow();

// A registered message number (0xC000..0xFFFF), the same for the same name within a process.
UINT RegisterWindowMessage(const QString& name);
} // namespace vmsg
