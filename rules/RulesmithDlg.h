// The device window: how many analytics channels of each kind the device can run, and per channel
// (at most 16) one kind or none within those limits, plus whether the results are overlaid on the
// stream. Reads ability 256 and the analytics control block (165) and writes it back (164).
#pragma once
#include "RsGlobals.h"

#include <QPushButton>
#include <QWidget>
#include <array>
#include <cstdint>

class CXPButton;
class CGradualStatic;
class QLabel;

// A 13 x 13 cell: 0 off (bitmap 1002), 1 on (1001), -1 not selectable (1003).
class CCellButton : public QPushButton {
    Q_OBJECT
public:
    explicit CCellButton(QWidget* parent);
    void SetState(int state);
    int State() const { return m_nState; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_nState = 0;
};

class CRulesmithDlg : public QWidget {
    Q_OBJECT
public:
    enum { IDD = 1000, IDC_SAVE = 1347, IDC_RESUME = 1348, IDC_RESTART = 1123 };
    // Rows of kinds, in the order of the cell tables.
    enum Row { ROW_BASIC, ROW_ADVANCED, ROW_FULL, ROW_PLATE, ROW_ATM_SURROUND, ROW_ATM_PANEL, ROW_ATM_FACE,
               ROW_PEOPLE, ROW_JUDICIAL, ROW_COUNT };
    static constexpr int kChannels = 16;

    CRulesmithDlg();
    ~CRulesmithDlg() override;

    BOOL CreateWnd(const CCreateWndInfo* info);
    void SetLoginID(std::int32_t login) { m_lLoginID = login; }
    // 1 read, 0 no login, -1 ability unreadable, -2 control block unreadable.
    int LoadCfg();

    void OnCellClicked(int row, int channelIndex);
    void OnOverlayClicked(int channelIndex);
    void OnSave();
    void OnResume();

    int CellState(int row, int channelIndex) const { return m_cell[row][channelIndex]; }
    int OverlayState(int channelIndex) const { return m_overlay[channelIndex]; }
    int RowCount(int row) const { return m_count[row]; }
    // Limit of a row (ATM rows share byte 9).
    int RowLimit(int row) const;
    // Shown channel columns.
    int ShownChannels() const;
    bool IsRowShown(int row) const;
    bool IsFaceCaptureDevice() const;
    const std::uint8_t* ControlBlock() const { return m_ctrl; }
    const std::uint8_t* Ability() const { return m_ability; }
    CCellButton* Cell(int row, int channelIndex) const { return m_cells[row][channelIndex]; }
    CCellButton* OverlayCell(int channelIndex) const { return m_overlayCells[channelIndex]; }
    static int CellId(int row, int channelIndex);
    static int OverlayCellId(int channelIndex) { return 1282 + channelIndex; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void OnInitDialog();
    void Layout();
    void RefreshFromBlock();
    void ApplyRowVisibility();
    void SetCell(int row, int k, int state);
    void Count(int row, int delta);
    bool LimitReached(int row) const;
    bool FaceCellNeverSelectable(int k) const;
    void ReleaseBelowLimit();
    QColor LabelBrush(int id) const;

    std::int32_t m_lLoginID = -1;
    bool m_bCenter = true;
    CCreateWndInfo m_wndInfo{};
    QColor m_b1, m_b2, m_b3, m_b4, m_b5, m_pen;
    std::uint8_t m_ctrl[148]{};
    std::uint8_t m_ctrlSaved[148]{};
    std::uint8_t m_ability[44]{};
    std::uint8_t m_byReadChanNum = 0;
    int m_cell[ROW_COUNT][kChannels]{};
    int m_overlay[kChannels]{};
    int m_count[ROW_COUNT]{};
    int m_nAtmCount = 0;
    int m_nLoadResult = 0;
    std::array<std::array<CCellButton*, kChannels>, ROW_COUNT> m_cells{};
    std::array<CCellButton*, kChannels> m_overlayCells{};
    std::array<QLabel*, kChannels> m_chanLabels{};
    std::array<QLabel*, kChannels> m_overlayChanLabels{};
    std::array<QLabel*, ROW_COUNT> m_rowLabels{};
    CXPButton* m_pSave = nullptr;
    CXPButton* m_pResume = nullptr;
    CXPButton* m_pRestart = nullptr;
    CGradualStatic* m_pCaption = nullptr;
    int m_W = 728, m_H = 690, m_x0 = 0, m_y0 = 0, m_nRemainder = 0;
};
