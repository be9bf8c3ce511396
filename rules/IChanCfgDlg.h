// The channel window: a row of page buttons along the top, one page below them and Save, Resume
// and Restart analytics at the bottom right. It decides by device type and the channel's
// analytics facts which pages are offered, binds them to the login and channel, and routes Save
// and Resume to the page on show.
#pragma once
#include "Predicates.h"
#include "CamCalibrateDlg.h"
#include "ChanPages.h"
#include "ComCfgDlg.h"
#include "TrackoraCfgDlg.h"
#include "GlobalSizeFilter.h"
#include "KeyParamCfgDlg.h"
#include "LFConfigDlg.h"
#include "VcaTrackDlg.h"
#include "StreamCfgPage.h"
#include "RuleCfgDlg.h"
#include "SceneCfgDlg.h"
#include "RsGlobals.h"

#include <QPushButton>
#include <QWidget>
#include <array>
#include <cstdint>

class CXPButton;

// A page button of the channel window: bitmap 1007, or 1008 for the page on show, with a caption.
class CPageButton : public QPushButton {
    Q_OBJECT
public:
    explicit CPageButton(QWidget* parent);
    void SetBitmap(int id);
    int GetBitmap() const { return m_nBitmap; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_nBitmap = 1007;
};

class CIChanCfgDlg : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 1095 };
    // Button ids of pages 1-10, in page order.
    static constexpr int kPageButtons[10] = {1768, 1126, 1127, 1384, 1414, 1461, 1462, 1464, 1465, 1831};
    enum { IDC_SAVE = 1347, IDC_RESUME = 1348, IDC_RESTART = 1123 };

    CIChanCfgDlg();
    ~CIChanCfgDlg() override;

    BOOL CreateWnd(const CCreateWndInfo* info);
    BOOL SetChanCfg(std::int32_t login, int channel, const CDeviceInfo* dev);
    BOOL StopAllPreview();
    void FlushPendingCfg();

    void ShowRuleBtnByMode(int commandId);
    void EnableRuleBtn(BOOL enable);
    BOOL ClearActualSizeFilter();
    static int GetExpectVcaType();
    static std::size_t charlen_s(const char* p, std::size_t len);
    static void chartostr_s(QString& result, const char* p, std::size_t len);

    void InitDlgAfterWndCreated();
    void LayoutPageButtons();
    void ShowCurPage();

    void OnPageButton(int page);
    void OnSave();
    void OnResume();
    void OnRestartLib();

    int GetCurPage() const { return m_nCurPage; }
    void SetCurPage(int page) { m_nCurPage = page; }
    int GetPrevPage() const { return m_nPrevPage; }
    CPageButton* PageButton(int page) const { return m_pageButtons[page - 1]; }
    // The visible page buttons, left to right.
    QList<int> VisiblePageButtonIds() const;
    CChanPage* Page(int page) const;

    CIChanStreamCfg m_streamPage;
    CIChanRuleCfgDlg m_rulePage;
    CIChanComCfgDlg m_comPage;
    CKeyParamCfgDlg m_keyPage;
    CTrackoraCfgDlg m_trackoraPage;
    CLFConfigDlg m_lfPage;
    CVcaTrackDlg m_trackPage;
    CCamCalibrateDlg m_calibPage;
    CGlobalSizeFilter m_sizeFilterPage;
    CSceneCfgDlg m_scenePage;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void OnInitDialog();
    void CreatePages();
    void PlaceButtons();
    void PutAtSlot(int id, int slot);
    // Puts a button at the next slot (count) and increments count.
    void PutNext(int id, int& count);
    void HideBtn(int id);
    QPushButton* Btn(int id) const;

    std::array<CPageButton*, 10> m_pageButtons{};
    CXPButton* m_pSave = nullptr;
    CXPButton* m_pResume = nullptr;
    CXPButton* m_pRestart = nullptr;
    QColor m_brBkgnd;
    int m_nCurPage = 1;
    int m_nPrevPage = 0;
    std::int32_t m_lLoginID = -1;
    int m_nChannel = -1;
    CDeviceInfo m_devInfo{};
    CCreateWndInfo m_wndInfo{};
    int m_x0 = 0, m_y0 = 0, m_nHeight = 690;
};

// Analytics control block (commands 165 / 164): a 4-byte header and 16 channel entries of 8 bytes.
constexpr int kVcaCtrlSize = 148;
// A channel's entry (null for a channel without one, see VcaCtrlIndex).
inline std::uint8_t* VcaCtrlEntry(std::uint8_t* block, const CDeviceInfo& dev, int channel)
{
    const int i = VcaCtrlIndex(dev, channel);
    return i < 0 ? nullptr : block + 4 + 8 * i;
}
