// The file dialogs of the device pages, behind one seam: tests answer them with a script instead
// of a modal dialog, and see the name and folder each dialog proposed.
#pragma once
#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace vfilechooser {

struct Request {
    bool save = false;          // save dialog (else open)
    QString initialPath;        // proposed file (may be empty) or folder
    QString filter;             // Qt filter text
    QString defaultSuffix;      // added to a saved name without one
};

// Asks for a file; empty when the operator cancelled.
QString Choose(QWidget* parent, const Request& request);

// Test helper: while alive, answers every request with the queued paths (then with Cancel) and
// records the requests.
class CScript {
public:
    CScript();
    ~CScript();
    void Queue(const QString& path) { m_answers << path; }
    const QList<Request>& Requests() const { return m_requests; }

private:
    QList<QString> m_answers;
    QList<Request> m_requests;
    CScript* m_previous = nullptr;
    friend QString Choose(QWidget*, const Request&);
};

} // namespace vfilechooser
