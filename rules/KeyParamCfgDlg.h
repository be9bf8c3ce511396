// Page 5 of the channel window: the analytics library's tuning parameters of the bound channel, one
// behaviour-parameter key per row. Which keys a channel has depends on its analytics type and mode,
// the analytics library version and the device type (the profiles in KeyParamCfgDlg.cpp). Every row
// keeps the value shown, the value the device holds and its default; Save sends only changed keys.
#pragma once
#include "ChanPages.h"

#include <QList>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class CXPButton;

struct KeyParamItem {
    std::int32_t nCurValue;
    std::int32_t nDevValue;
    std::int32_t nDefValue;
};

// Result of converting a typed integer text.
enum class IntText { Ok, Empty, NotInteger, OutOfRange };
// Digits with an optional leading minus ("-" alone is 0); a value outside the 32-bit range is
// refused, never wrapped.
IntText ParseIntText(const QString& text, std::int32_t& value);

class CKeyParamCfgDlg : public CChanPage {
    Q_OBJECT
public:
    // Rows R0..R31, then K20, K21 and K16.
    static constexpr int kRows = 35;
    static constexpr int K20 = 32, K21 = 33, K16 = 34;

    CKeyParamCfgDlg();
    ~CKeyParamCfgDlg() override;
    BOOL CreateKeyParamWnd(const CCreateWndInfo* info);
    BOOL InitKeyParamCfg(std::int32_t login, int channel, const CDeviceInfo* dev);
    void GetKeyParamCfg();
    void ShowCtrlsByVcaType();
    BOOL SaveKeyParamCfg();
    BOOL ResumeKeyParamCfg();

    void OnBnClickedRestore(int row);
    void OnBnClickedDefault(int row);
    void OnBnClickedSetKey();
    void OnBnClickedGetKey();

    const KeyParamItem& Item(int row) const { return m_struKeyItem[row]; }
    // True while the row's key could not be read and the operator has not set the row since.
    bool IsUnread(int row) const { return m_bUnread[row]; }
    bool IsRowShown(int row) const { return m_bShown[row]; }
    // The control(s) that hold a row's value.
    QList<QWidget*> ValueControls(int row) const;
    int GetVcaType() const { return m_nVcaType; }

    int m_nVcaMode = -1;

private:
    enum class Kind { Slider, Check, Radio, Edit };
    struct RowCtrls {
        Kind kind = Kind::Slider;
        QLabel* caption = nullptr;
        QSlider* slider = nullptr;
        QCheckBox* check = nullptr;
        std::vector<QAbstractButton*> radios;
        QLineEdit* edit = nullptr;
        QLabel* low = nullptr;
        QLabel* high = nullptr;
        CXPButton* restore = nullptr;
        CXPButton* def = nullptr;
    };
    enum class Profile { None, A, B, C, D, E };

    void BuildControls();
    void SetCaptions();
    void LayoutCtrls();
    Profile CurProfile() const;
    // The rows the current profile shows, with those of the shadow and device-type-115 rules.
    std::vector<int> RowsToShow() const;
    bool AtmAdditionKeys2021() const;
    bool AtmAdditionKey16() const;
    bool Type115Keys1415() const;

    void ReadKey(int row, std::uint32_t key);
    // Takes the control's value and sends it when it differs from the device value; false (and the
    // message) when the device refuses it.
    bool WriteKey(int row, std::uint32_t key, const QString& failText);
    void Preset(int row, int value);
    void PutValue(int row, std::int32_t value);
    std::int32_t TakeValue(int row, bool& ok) const;
    // Every control of a row (caption, value controls, end captions, the two buttons).
    std::vector<QWidget*> RowWidgets(int row) const;
    void ShowRow(int row, bool show);
    void MarkChosen(int row);
    bool CheckEdits(int first, int second, const std::array<QString, 6>& texts, int lo1, int hi1, int lo2, int hi2);

    KeyParamItem m_struKeyItem[kRows];
    bool m_bUnread[kRows] = {};
    bool m_bShown[kRows] = {};
    RowCtrls m_rows[kRows];
    int m_nVcaType = -1;
    std::uint32_t m_dwDevType = 0;
    QLabel* m_pVersion = nullptr;
    QLineEdit* m_pKeyIndex = nullptr;
    QLineEdit* m_pKeyValue = nullptr;
    std::vector<QWidget*> m_rawRow;
};

extern CKeyParamCfgDlg* g_pKeyParamCfgDlg;
