// Watches the left clicks of the whole program, as a mouse hook of the UI thread would: a panel
// that edits in place, or a page that draws, ends its work at the next click outside itself.
#pragma once
#include <QObject>
#include <QPoint>
#include <functional>

class CClickWatch : public QObject {
public:
    // onPress gets the screen point of every left button press before its window does.
    explicit CClickWatch(std::function<void(QPoint)> onPress);
    ~CClickWatch() override;
    // Stops watching; the watch goes away once control is back in the event loop (it may be
    // inside its own call). The pointer is cleared.
    static void Remove(CClickWatch*& watch);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::function<void(QPoint)> m_onPress;
    bool m_bStopped = false;
};
