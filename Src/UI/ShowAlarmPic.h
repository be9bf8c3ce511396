// The small pane at the bottom left of the live preview: the two pictures of a blacklist match
// side by side, the captured face and the registered picture, or two default pictures.
#pragma once
#include <vplat/wintypes.h>
#include <QWidget>
#include <cstddef>

class CButtonST;
class CImageArea;
class CxStatic;
class QLabel;

class CShowAlarmPic : public QWidget {
    Q_OBJECT
public:
    enum {
        IDD = 134,
        IDC_HEADER = 1189,
        IDC_LBL_CAP = 1021,
        IDC_LBL_BLIST = 1022,
        IDC_CAP_PIC = 1023,
        IDC_BLIST_PIC = 1024,
        IDC_CLOSE = 1079,
    };
    static constexpr UINT IDB_DEFAULT_CAP = 206;
    static constexpr UINT IDB_DEFAULT_BLIST = 205;
    static constexpr UINT ID_SHOW_ALARM_PIC = 32840;

    explicit CShowAlarmPic(QWidget* parent = nullptr);
    ~CShowAlarmPic() override;

    // The data belong to the caller and are copied; missing data show the default picture.
    void ShowAlarmPic(const void* pCapPic, std::size_t nCapLen, const void* pBlistPic, std::size_t nBlistLen);
    void Layout();

    CImageArea* GetCapPic() const { return m_CapPic; }
    CImageArea* GetBlistPic() const { return m_BlistPic; }
    // Whether each control shows its default picture.
    bool IsCapDefault() const { return m_bCapDefault; }
    bool IsBlistDefault() const { return m_bBlistDefault; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    CxStatic* m_pHeader = nullptr;
    CxStatic* m_pLblCap = nullptr;
    CxStatic* m_pLblBlist = nullptr;
    CImageArea* m_CapPic = nullptr;
    CImageArea* m_BlistPic = nullptr;
    CButtonST* m_pClose = nullptr;
    bool m_bCapDefault = true;
    bool m_bBlistDefault = true;
};
