// Small helpers of the library's pages: controls that keep their numeric ids, option boxes whose
// item data is the record value, a spin button with a buddy edit, an IPv4 address edit, and the
// whole-number exchange of an integer edit.
#pragma once
#include "CtrlId.h"
#include "MaskEdit.h"
#include <vplat/wintypes.h>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QWidget>
#include <initializer_list>
#include <utility>

using CItemList = std::initializer_list<std::pair<int, const char*>>;

QLabel* MakeLabel(QWidget* parent, const QString& text, const QRect& rc, int id = -1);
QComboBox* MakeCombo(QWidget* parent, int id, const QRect& rc);
QSlider* MakeSlider(QWidget* parent, int id, const QRect& rc, int lo = 0, int hi = 100);
// Appends items (record value, text) with the value as item data.
void AddItems(QComboBox* combo, CItemList items);
// Appends, in list order, one item for each listed value the table has a text for.
void AddListedItems(QComboBox* combo, const std::vector<int>& values, CItemList texts);
// Index of the first item whose data is value, or -1.
int FindItemByData(const QComboBox* combo, int value);
// Selects the first item whose data is value; when none has it, the first item (if any).
void SelectByData(QComboBox* combo, int value);
// Data of the selected item; fallback when nothing is selected.
int SelectedData(const QComboBox* combo, int fallback);

// Reads a whole number from an edit. A text that is not one shows the standard message and
// leaves value as it was; false then.
bool ReadIntEdit(QLineEdit* edit, int& value);

// Up/down arrows that step the whole number of a buddy edit within a range; the arrow keys in the
// buddy step it too.
class CSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButton(QWidget* parent = nullptr);
    void SetBuddy(QLineEdit* buddy);
    void SetRange(int lo, int hi);
    void Step(int delta);
    int Lower() const { return m_lo; }
    int Upper() const { return m_hi; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QLineEdit* m_pBuddy = nullptr;
    QToolButton* m_pUp;
    QToolButton* m_pDown;
    int m_lo = 0, m_hi = 100;
};

// Edit of a dotted IPv4 address: typing is limited to digits and dots in the dotted form.
class CIPAddressEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CIPAddressEdit(QWidget* parent = nullptr);
};
