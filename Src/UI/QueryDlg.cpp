#include "QueryDlg.h"
#include "BlistAlarmQueryDlg.h"
#include "BtnST.h"
#include "FaceSnapQueryDlg.h"
#include "CtrlId.h"
#include "QuerySkin.h"
#include "UIMessages.h"
#include "xStatic.h"

CQueryDlg::CQueryDlg()
    : CChildPageDlg(IDD)
{
    m_pFaceSnapPage = new CFaceSnapQueryDlg;
    m_pBlistAlarmPage = new CBlistAlarmQueryDlg;
}

CQueryDlg::~CQueryDlg()
{
    delete m_pFaceSnapPage;
    delete m_pBlistAlarmPage;
}

BOOL CQueryDlg::Create(QWidget* pParent)
{
    if (!CChildPageDlg::Create(pParent))
        return FALSE;
    SetKeyFilter(TRUE);
    vquery::RegisterQuerySkin();
    m_pTitleStrip = new CxStatic(this);
    SetCtrlId(m_pTitleStrip, IDC_TITLE_STRIP);
    m_pTabFaceSnap = new CButtonST(this);
    SetCtrlId(m_pTabFaceSnap, IDC_TAB_FACE_SNAP);
    m_pTabBlistAlarm = new CButtonST(this);
    SetCtrlId(m_pTabBlistAlarm, IDC_TAB_BLIST_ALARM);
    for (CButtonST* b : {m_pTabFaceSnap, m_pTabBlistAlarm})
        b->setFocusPolicy(Qt::NoFocus);
    connect(m_pTabFaceSnap, &QPushButton::clicked, this, [this] {
        m_nCurTab = TAB_FACE_SNAP;
        ShowQueryPage();
    });
    connect(m_pTabBlistAlarm, &QPushButton::clicked, this, [this] {
        m_nCurTab = TAB_BLIST_ALARM;
        ShowQueryPage();
    });
    if (m_pFaceSnapPage->Create(this) && m_pBlistAlarmPage->Create(this)) {
        m_pFaceSnapPage->hide();
        m_pBlistAlarmPage->hide();
    }
    InitTabButtons();
    AdjustLayout();
    return TRUE;
}

void CQueryDlg::InitTabButtons()
{
    m_nCurTab = TAB_BLIST_ALARM;
    m_pTitleStrip->setText(QString());
    m_pTitleStrip->SetBkBitmap(324);
    // 9 pt as the other tabs (the live view's lists, the resource view): in 11 pt the captions
    // reach the strip's lower edge.
    m_pTabFaceSnap->SetCaption(QStringLiteral("人脸抓拍"), FALSE, FALSE, 110, 90, 0, 0, 15, 8);
    m_pTabBlistAlarm->SetCaption(QStringLiteral("黑名单报警"), FALSE, FALSE, 110, 90, 0, 0, 10, 8);
    ShowQueryPage();
    m_pTabFaceSnap->SizeToContent();
    m_pTabBlistAlarm->SizeToContent();
}

void CQueryDlg::ShowQueryPage()
{
    CButtonST* shown = m_nCurTab == TAB_FACE_SNAP ? m_pTabFaceSnap : m_pTabBlistAlarm;
    CButtonST* other = shown == m_pTabFaceSnap ? m_pTabBlistAlarm : m_pTabFaceSnap;
    shown->SetBitmaps(231, 0xFF00FF, 231, 0xFF00FF);
    other->SetBitmaps(231, 0xFF00FF, 323, 0xFF00FF);
    m_pFaceSnapPage->setVisible(m_nCurTab == TAB_FACE_SNAP);
    m_pBlistAlarmPage->setVisible(m_nCurTab == TAB_BLIST_ALARM);
}

void CQueryDlg::AdjustLayout()
{
    if (!m_pTitleStrip)
        return;
    const QRect rc = rect();
    m_pTitleStrip->setGeometry(rc.left(), rc.top(), rc.width() + 40, 28);
    m_pTabBlistAlarm->move(rc.left(), rc.top() - 1);
    m_pTabFaceSnap->move(m_pTabBlistAlarm->geometry().right() + 1 + 3, rc.top() - 1);
    for (CChildPageDlg* page : {static_cast<CChildPageDlg*>(m_pFaceSnapPage), static_cast<CChildPageDlg*>(m_pBlistAlarmPage)}) {
        page->setGeometry(rc.left(), rc.top() + 28, rc.width(), rc.height() - 28);
        page->AdjustLayout();
    }
    update();
}

void CQueryDlg::OnShowWindow(BOOL bShow)
{
    if (bShow)
        AdjustLayout();
}

LRESULT CQueryDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_RES_CHANGED) {
        PostMessage(m_pBlistAlarmPage->GetSafeHwnd(), WM_RES_CHANGED, 0, 0);
        PostMessage(m_pFaceSnapPage->GetSafeHwnd(), WM_RES_CHANGED, 0, 0);
        return 0;
    }
    return CChildPageDlg::OnMessage(msg, wParam, lParam);
}
