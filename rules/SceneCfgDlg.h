// Page 10 of the channel window: how an ATM camera is installed, three questions each answered by
// a pair of radio buttons and stored on the device as one behaviour parameter key.
#pragma once
#include "ChanPages.h"

#include <array>
#include <cstdint>

class QRadioButton;

class CSceneCfgDlg : public CChanPage {
    Q_OBJECT
public:
    enum { IDD = 1189 };
    // Keys 17 (installation position), 18 (camera mounting), 19 (standing area in the scene).
    static constexpr std::uint32_t kKeys[3] = {17, 18, 19};
    // Radio buttons of value 0 and value 1 of each key.
    static constexpr int kValue0Ids[3] = {1841, 1843, 1846};
    static constexpr int kValue1Ids[3] = {1842, 1844, 1847};

    CSceneCfgDlg();
    BOOL CreateSceneWnd(const CCreateWndInfo* info);
    // Reads the three keys and shows them; FALSE for a negative login, no record, or an unreadable
    // analytics control block.
    BOOL InitSceneCfg(std::int32_t login, int channel, const CDeviceInfo* dev);
    // Writes the keys that changed, in key order; FALSE after the first failed write (shown).
    BOOL SaveSceneCfg();
    // Shows the values last read or saved.
    BOOL ResumeSceneCfg();

    int StoredValue(int i) const { return m_values[std::size_t(i)]; }
    QRadioButton* Radio(int key, int value) const;

private:
    void ShowValue(int i, int value);
    void OnRadio(int i, int value);

    std::array<int, 3> m_values{};
    std::array<QRadioButton*, 3> m_r0{};
    std::array<QRadioButton*, 3> m_r1{};
    std::uint32_t m_dwDevType = 0;
};
