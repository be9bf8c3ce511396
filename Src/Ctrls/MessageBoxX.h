// The program's message box: caption "Visagio" unless set, the icon and buttons of the message-box
// style, and optionally a check box below the message whose state the caller reads afterwards.
// It is a skinned dialog with the close button only; the controls carry the ids of the system box
// (message text 0xFFFF, icon 20, buttons IDOK .. IDNO, check box 0). It stays within the work
// area of its screen: a message too long for it is scrolled.
#pragma once
#include "ColorTitleDlg.h"
#include <vplat/msgbox.h>
#include <optional>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QScreen>
#include <QRect>
#include <QSize>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

class CMessageBoxX : public CColorTitleDlg {
    Q_OBJECT
public:
    // Message-box style bits and button ids beyond those of the message-box service.
    static constexpr UINT MB_TYPEMASK = 0x0F;
    static constexpr UINT MB_ICONMASK = 0xF0;
    static constexpr UINT MB_DEFMASK = 0xF00;
    static constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
    static constexpr UINT MB_RETRYCANCEL = 0x5;
    static constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
    static constexpr UINT MB_ICONHAND = 0x10;
    static constexpr UINT MB_ICONEXCLAMATION = 0x30;
    static constexpr UINT MB_ICONASTERISK = 0x40;
    static constexpr UINT MB_DEFBUTTON2 = 0x100;
    static constexpr UINT MB_DEFBUTTON3 = 0x200;
    static constexpr int IDABORT = 3;
    static constexpr int IDRETRY = 4;
    static constexpr int IDIGNORE = 5;
    static constexpr int IDTRYAGAIN = 10;
    static constexpr int IDCONTINUE = 11;
    static constexpr int IDC_MSG_TEXT = 0xFFFF;
    static constexpr int IDC_MSG_ICON = 20;
    static constexpr int IDC_CHECKBOX = 0;

    CMessageBoxX(const QString& text, UINT style, QWidget* parent = nullptr);
    ~CMessageBoxX() override;

    // Shows the box modally and returns the id of the pressed button.
    int DoModal();

    // The style with the default icon added: OK and OK/Cancel get the exclamation icon, Yes/No
    // and Yes/No/Cancel the question icon, other sets stay without.
    static UINT EffectiveStyle(UINT style);
    // Button ids of a button set, left to right.
    static QList<int> ButtonIds(UINT style);

    virtual QSize GetCheckBoxSize();
    virtual void AddCheckBox();
    virtual BOOL OnInitDone() { return 1; }

    QPushButton* GetButton(int id) const;
    QCheckBox* GetCheckBox() const { return m_pCheckBox; }

    QString m_strCaption;
    QString m_strText;
    UINT m_nIDPrompt = 0;
    UINT m_nStyle = 0;
    BOOL m_bCheckBox = FALSE;
    int m_bChecked = 0;
    QString m_strCheckText;

public slots:
    void done(int r) override;
    void reject() override;

protected:
    BOOL OnInitDialog() override;
    bool event(QEvent* e) override;
    // Where the box stands centred over its opener's frame, within the work area of the opener's
    // screen.
    QPoint PlaceOver(const QRect& frame) const;
    // The space between the message text, the check box and the buttons.
    int CheckBoxGap() const;

private:
    QLabel* m_pIcon = nullptr;
    QLabel* m_pText = nullptr;
    QWidget* m_pTextPlace = nullptr; // the text, or the view that scrolls it
    QCheckBox* m_pCheckBox = nullptr;
    QList<QPushButton*> m_buttons;
    std::optional<QRect> m_rcOpener; // the opener's frame when the box was shown
    QPointer<QScreen> m_pOpenerScreen;
    bool m_bPlacedOnShow = false; // placed again once on the screen
};

namespace vmsgboxx {
// Where the check box goes: below anchor (the message text) by gap, at most as wide as the anchor;
// grow is how much the box and its buttons move down so that the first button (top buttonTop)
// stays one gap below the check box.
struct CheckBoxPlace {
    QRect rc;
    int grow = 0;
};
CheckBoxPlace PlaceCheckBox(const QRect& anchor, QSize size, int gap, int buttonTop);
} // namespace vmsgboxx

// Shows a CMessageBoxX modally on the UI thread (the caller's thread waits when it is another one)
// and returns the pressed button; an empty caption means "Visagio".
int ShowMessageBoxX(QWidget* parent, const QString& text, const QString& caption, UINT type);

// Makes CMessageBoxX the program's message box: every vmsgbox::Show goes through it. Called on
// the UI thread at start. A handler already set (a test's recorder) is kept, and on a display-less
// platform (offscreen, minimal) boxes answer their default button unseen, as the service does.
// Returns true when installed.
bool InstallMessageBoxX();
