// The match alarm detail (fields, stepping through its owner, no record) and the query view's tabs.
#include "AlarmInfo.h"
#include "BtnST.h"
#include "BlistAlarmQueryDlg.h"
#include "CtrlId.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "FaceSnapQueryDlg.h"
#include "QueryDlg.h"
#include "SnapMatchDetailDlg.h"
#include "UIMessages.h"
#include <gtest/gtest.h>
#include <vplat/msgbox.h>
#include <vplat/msgwindow.h>
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QLineEdit>
#include <QTimer>
#include <cstring>

namespace {

// An owner that answers WM_GET_ADJACENT_ALARM from a list of similarities, stopping at both ends.
class COwner : public QObject, public CMsgReceiver {
public:
    COwner() : CMsgReceiver(this) {}
    ~COwner() override { DetachMessages(); }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg != WM_GET_ADJACENT_ALARM || rows.empty())
            return 0;
        cur = std::clamp(cur + (wParam == 0 ? -1 : wParam == 2 ? 1 : 0), 0, int(rows.size()) - 1);
        auto* info = reinterpret_cast<CSnapMatchAlarmInfo*>(lParam);
        info->m_fSimilarity = rows[cur];
        info->m_strDisplayText = QStringLiteral("%1").arg(cur + 1, 8, 10, QLatin1Char('0'));
        return 1;
    }
    std::vector<float> rows;
    int cur = 0;
};

QString Text(QWidget* dlg, int id)
{
    return FindCtrl<QLineEdit>(dlg, id)->text();
}

class Detail : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_old = vmsgbox::SetHandler([this](QWidget*, const QString& text, const QString&, UINT) {
            m_boxes << text;
            return IDOK;
        });
    }
    void TearDown() override
    {
        vmsgbox::SetHandler(m_old);
        // The device list and the region tree the dialog looked in are made afresh by the next test.
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
    }
    vmsgbox::Handler m_old;
    QStringList m_boxes;
};

TEST_F(Detail, WithoutARecordItClosesAtOnce)
{
    CSnapMatchDetailDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(Detail, ShowsTheRecordAndStepsThroughItsOwnerUpToTheEnds)
{
    CSnapMatchAlarmInfo info;
    info.m_strDisplayText = QStringLiteral("00000001");
    info.m_fSimilarity = 0.9f;
    info.m_dtAlarmTime = 46000.5;   // 2025-12-09 12:00:00
    ZOLT_PERSON_INFO& p = info.m_PersonInfo;
    std::memcpy(p.sName, "\xd5\xc5\xc8\xfd", 4);   // GBK
    std::memcpy(p.sBirthDate, "198500", 6);      // month 0
    std::memcpy(p.sCertificateNumber, "110101198500001234", 18);
    p.bySex = 1;
    COwner owner;
    owner.rows = {0.9f, 0.8f, 0.7f};

    CSnapMatchDetailDlg dlg;
    dlg.m_pAlarmInfo = &info;
    dlg.m_hOwner = owner.GetSafeHwnd();
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_EQ(Text(&dlg, CSnapMatchDetailDlg::IDC_ALARM_NO), QStringLiteral("00000001"));
        EXPECT_EQ(Text(&dlg, CSnapMatchDetailDlg::IDC_ALARM_TIME), QStringLiteral("2025-12-09 12:00:00"));
        EXPECT_EQ(Text(&dlg, CSnapMatchDetailDlg::IDC_SIMILARITY), QStringLiteral("0.900"));
        EXPECT_EQ(Text(&dlg, CSnapMatchDetailDlg::IDC_NAME), QStringLiteral("张三"));
        EXPECT_EQ(Text(&dlg, CSnapMatchDetailDlg::IDC_CERT_NUMBER), QStringLiteral("110101198500001234"));
        EXPECT_TRUE(Text(&dlg, CSnapMatchDetailDlg::IDC_BIRTH).startsWith(QStringLiteral("1985")));
        // The device is unknown: no place, no channel.
        EXPECT_TRUE(Text(&dlg, CSnapMatchDetailDlg::IDC_ALARM_PLACE).isEmpty());

        auto click = [&](int id) { FindCtrl<QAbstractButton>(&dlg, id)->click(); };
        click(CSnapMatchDetailDlg::IDC_BTN_PREV);   // on the first row: the first again
        EXPECT_EQ(Text(&dlg, CSnapMatchDetailDlg::IDC_ALARM_NO), QStringLiteral("00000001"));
        click(CSnapMatchDetailDlg::IDC_BTN_NEXT);
        click(CSnapMatchDetailDlg::IDC_BTN_NEXT);
        click(CSnapMatchDetailDlg::IDC_BTN_NEXT);   // stays on the last
        EXPECT_EQ(Text(&dlg, CSnapMatchDetailDlg::IDC_ALARM_NO), QStringLiteral("00000003"));
        EXPECT_EQ(Text(&dlg, CSnapMatchDetailDlg::IDC_SIMILARITY), QStringLiteral("0.700"));
        EXPECT_TRUE(m_boxes.isEmpty());

        owner.rows.clear();   // the owner can no longer read its rows
        click(CSnapMatchDetailDlg::IDC_BTN_PREV);
        EXPECT_EQ(m_boxes, QStringList{QStringLiteral("查看上一条报警记录失败(失败原因:数据读取出错)")});
        EXPECT_EQ(Text(&dlg, CSnapMatchDetailDlg::IDC_ALARM_NO), QStringLiteral("00000003"));
        // The scene picture of an alarm whose device is not listed.
        click(CSnapMatchDetailDlg::IDC_BTN_BIG_IMAGE);
        EXPECT_EQ(m_boxes.value(1), QStringLiteral("查看原始图片失败(失败原因:读取设备信息失败)"));
        dlg.reject();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// The query view shown at 1200 x 700.
class QueryView : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(view.Create(&holder));
        holder.resize(1200, 700);
        view.setGeometry(0, 0, 1200, 700);
        holder.show();
        view.show();
    }
    void TearDown() override
    {
        // The region tree and device list the pages looked in are made afresh by the next test.
        CRgnUnitManager::DeleteInstance();
        CDeviceManager::DeleteInstance();
    }

    QWidget holder;
    CQueryDlg view;
};

TEST_F(QueryView, OpensOnTheMatchAlarmPageAndPassesResourceChangesOn)
{
    EXPECT_EQ(view.GetCurrentTab(), CQueryDlg::TAB_BLIST_ALARM);
    EXPECT_TRUE(view.GetBlistAlarmPage()->isVisible());
    EXPECT_FALSE(view.GetFaceSnapPage()->isVisible());
    FindCtrl<QAbstractButton>(&view, CQueryDlg::IDC_TAB_BLIST_ALARM)->click();   // the shown one
    EXPECT_TRUE(view.GetBlistAlarmPage()->isVisible());
    FindCtrl<QAbstractButton>(&view, CQueryDlg::IDC_TAB_FACE_SNAP)->click();
    EXPECT_EQ(view.GetCurrentTab(), CQueryDlg::TAB_FACE_SNAP);
    EXPECT_TRUE(view.GetFaceSnapPage()->isVisible());
    EXPECT_FALSE(view.GetBlistAlarmPage()->isVisible());
    // The tab stands first, the list fills the page right of the tree.
    auto* tab = FindCtrl<QWidget>(&view, CQueryDlg::IDC_TAB_BLIST_ALARM);
    auto* other = FindCtrl<QWidget>(&view, CQueryDlg::IDC_TAB_FACE_SNAP);
    EXPECT_EQ(other->x(), tab->geometry().right() + 1 + 3);
    auto* list = FindCtrl<QWidget>(view.GetBlistAlarmPage(), CBlistAlarmQueryDlg::IDC_LIST);
    EXPECT_EQ(list->geometry(), QRect(254, 29, 1200 - 254, 700 - 28 - 27 - 29));
    EXPECT_EQ(SendMessage(view.GetSafeHwnd(), WM_RES_CHANGED, 0, 0), 0);
}

// The tab captions are drawn at the size of the other tabs, in the CJK font the desktop draws
// Chinese with, each on one line wholly inside its tab and the title strip.
TEST_F(QueryView, TheTabCaptionsStandWholeInsideTheStrip)
{
    const QRect strip = FindCtrl<QWidget>(&view, CQueryDlg::IDC_TITLE_STRIP)->geometry();
    for (int id : {CQueryDlg::IDC_TAB_BLIST_ALARM, CQueryDlg::IDC_TAB_FACE_SNAP}) {
        auto* tab = FindCtrl<CButtonST>(&view, id);
        const QString text = tab->GetCaptionText();
        const std::string what = text.toStdString();
        const QFont font = tab->GetCaptionFont();
        EXPECT_EQ(font.pointSizeF(), 9.0) << what << ": as the live view's and the resource view's tabs";
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QString family = run.rawFont().familyName();
            EXPECT_TRUE(family.contains(QStringLiteral("WenQuanYi")) || family.contains(QStringLiteral("文泉驿")))
                << what << ": " << family.toStdString();
        }
        // What the caption's drawing lays out in its rectangle, in the view.
        const QFontMetrics fm(font);
        const QRect caption = tab->GetCaptionRect();
        const QRect laid = fm.boundingRect(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
        EXPECT_LT(laid.height(), 2 * fm.height()) << what << ": one line";
        const QRect inside = tab->geometry() & strip;
        for (const QRect& r : {caption, laid})
            EXPECT_TRUE(inside.contains(r.translated(tab->pos()))) << what;
    }
}

} // namespace
