// Message boxes: every window shows its boxes through this one service, which tests replace by
// a recorder so that no test blocks on a modal box.
#pragma once
#include "wintypes.h"
#include <functional>
#include <QString>
#include <QList>

class QWidget;

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

namespace vmsgbox {

using Handler = std::function<int(QWidget* parent, const QString& text, const QString& caption, UINT type)>;

// Shows a box (modal) and returns the button id. Without a handler set, a QMessageBox is used;
// offscreen with no handler the box is not shown and the default button (IDOK / IDYES) returned.
int Show(QWidget* parent, const QString& text, const QString& caption = QString(), UINT type = MB_OK);
// Replaces the implementation (the program installs its skinned box); an empty handler restores
// the default. Returns the previous handler.
Handler SetHandler(Handler handler);

struct ShownBox {
    QString text;
    QString caption;
    UINT type = 0;
};

// Test helper: while alive, records every box and answers with the queued answers
// (then with the default answer).
class CRecorder {
public:
    explicit CRecorder(int defaultAnswer = IDOK);
    ~CRecorder();
    void QueueAnswer(int answer);
    const QList<ShownBox>& Boxes() const { return m_boxes; }
    void Clear() { m_boxes.clear(); }
private:
    QList<ShownBox> m_boxes;
    QList<int> m_answers;
    int m_default;
    Handler m_previous;
};

} // namespace vmsgbox
