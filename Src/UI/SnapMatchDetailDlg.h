// The detail of one blacklist-match alarm: the captured face beside the listed person's picture,
// where and when, the similarity and the person's data; the scene picture, and stepping to the
// previous or next alarm of the list that opened it (its owner answers WM_GET_ADJACENT_ALARM).
#pragma once
#include "ColorTitleDlg.h"
#include <QString>

class CImageArea;
class CSnapMatchAlarmInfo;
class CxStatic;
class QLineEdit;
class QPushButton;

class CSnapMatchDetailDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum {
        IDD = 273,
        IDC_SNAP_CAPTION = 1246,
        IDC_BLIST_CAPTION = 1022,
        IDC_SNAP_PIC = 1023,
        IDC_BLIST_PIC = 1024,
        IDC_ALARM_NO = 1398,
        IDC_ALARM_TIME = 1399,
        IDC_ALARM_PLACE = 1400,
        IDC_ALARM_CHANNEL = 1401,
        IDC_SIMILARITY = 1402,
        IDC_NAME = 1126,
        IDC_SEX = 1394,
        IDC_BIRTH = 1395,
        IDC_PROVINCE = 1396,
        IDC_CITY = 1403,
        IDC_CERT_TYPE = 1397,
        IDC_CERT_NUMBER = 1371,
        IDC_BTN_BIG_IMAGE = 1250,
        IDC_BTN_PLAYBACK = 1262,
        IDC_BTN_PREV = 1325,
        IDC_BTN_NEXT = 1266,
    };

    // pOwner answers the previous/next requests (the parent when null).
    explicit CSnapMatchDetailDlg(QWidget* parent = nullptr);
    ~CSnapMatchDetailDlg() override;

    // The alarm shown; kept and refilled by the opener.
    CSnapMatchAlarmInfo* m_pAlarmInfo = nullptr;
    // The window that answers WM_GET_ADJACENT_ALARM (0: the parent's).
    HWND m_hOwner = 0;

    void ShowAlarmInfo();
    void ShowBigImage();
    // 0 previous, 2 next.
    void ShowAdjacent(int nWhich);

protected:
    BOOL OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QLineEdit* Field(int id) const;

    CxStatic* m_pSnapCaption = nullptr;
    CxStatic* m_pBlistCaption = nullptr;
    CImageArea* m_pSnapPic = nullptr;
    CImageArea* m_pBlistPic = nullptr;
};
