// The demo scenario as a new user meets it (tools/emulator/demo.json, each device on a free port):
// every picture its devices send fits the buffer the client reads it into; every match alarm of the
// face analysis server opens its detail through the match-alarm history page; a face cut from a
// demo camera's capture finds that person's captures first by face search; the server's blacklist
// holds the persons its alarms name, listed on each of its points and sorted by a header click; the
// sample workbook of the bulk registration adds the four persons the list does not hold, whom the
// alarms then name.
#include "AlarmInfo.h"
#include "BlackListMgmtDlg.h"
#include "BlistAlarmQueryDlg.h"
#include "CtrlId.h"
#include "FastAddBlackListDlg.h"
#include "xStatic.h"
#include "FaceDetectUtil.h"
#include "ListCtrlEx.h"
#include "SnapMatchDetailDlg.h"
#include "emulator.h"
#include "pictures.h"
#include "picked_pictures.h"
#include "search_fixture.h"
#include <QAbstractButton>
#include <QDateTimeEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <vplat/text.h>
#include <algorithm>
#include <set>
#include "target_paths.h" // paths of this build (visagio_target_paths)

using namespace searchtest;

namespace {

class DemoScenario : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        if (HasFatalFailure())
            return;
        // The scenario as shipped, but every device on a free port and no discovery responder, so
        // that tests may run beside a running demo.
        QFile f(QStringLiteral(VISAGIO_DEMO_SCENARIO));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
        doc.remove(QStringLiteral("discovery"));
        QJsonArray devices = doc.value(QStringLiteral("devices")).toArray();
        for (int i = 0; i < devices.size(); ++i) {
            QJsonObject d = devices[i].toObject();
            d[QStringLiteral("port")] = 0;
            devices[i] = d;
        }
        doc[QStringLiteral("devices")] = devices;
        m_scenario = doc;
        std::string error;
        ASSERT_TRUE(m_emu.LoadScenarioJson(QJsonDocument(doc).toJson().toStdString(), &error)) << error;
        ASSERT_TRUE(m_emu.Start(&error)) << error;
        std::vector<vdemo::CDemoDevice> demo;
        for (int i = 0; i < m_emu.DeviceCount(); ++i) {
            const vemu::CDeviceSpec& s = m_emu.Spec(i);
            if (s.type == 177)
                m_server = i;
            else
                m_cameras.push_back(i);
            vdemo::CDemoDevice d;
            d.strName = QString::fromStdString(s.name);
            d.strAddress = QString::fromStdString(m_emu.Address(i));
            d.nPort = m_emu.Port(i);
            d.strUser = QString::fromStdString(s.accounts.front().user);
            d.strPassword = QString::fromStdString(s.accounts.front().password);
            demo.push_back(d);
        }
        ASSERT_GE(m_server, 0);
        ASSERT_FALSE(m_cameras.empty());
        QStringList log;
        ASSERT_EQ(vdemo::SetupDemo(demo, &log), vdemo::RESULT_DONE) << log.join('\n').toStdString();
    }

    // The tree item of the monitoring point of the server's channel.
    static QTreeWidgetItem* PointOf(QTreeWidget* tree, int channel)
    {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID((*it)->data(0, Qt::UserRole).toInt());
            if (unit && unit->IsChannel() && unit->GetChannel()->GetChanIndex() == channel)
                return *it;
        }
        return nullptr;
    }

    int m_server = -1;
    std::vector<int> m_cameras;
    QJsonObject m_scenario;

    // A key of the server's entry in the scenario.
    int ServerKey(const char* key) const
    {
        const QJsonArray devices = m_scenario.value(QStringLiteral("devices")).toArray();
        return devices[m_server].toObject().value(QLatin1String(key)).toInt();
    }
    // Names of a list's rows in its name column.
    static QStringList ListedNames(CBlackListMgmtDlg& page)
    {
        QStringList names;
        for (int row = 0; row < page.m_List->GetItemCount(); ++row)
            names << page.m_List->GetItemText(row, 1);
        return names;
    }
    static QString NameOf(const vemu::CMatchSent& m)
    {
        return vtext::FromGbkField(m.record.struPerson.sName, sizeof m.record.struPerson.sName);
    }
    // Shows the point of the server's channel on the blacklist page, clicked as the user does.
    static void ClickPoint(CBlackListMgmtDlg& page, int channel)
    {
        QTreeWidgetItem* point = PointOf(page.m_Tree, channel);
        ASSERT_NE(point, nullptr);
        page.m_Tree->scrollToItem(point);
        QTest::mouseClick(page.m_Tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          page.m_Tree->visualItemRect(point).center());
    }
};

TEST_F(DemoScenario, EveryPictureTheDevicesSendFitsItsField)
{
    for (int cam : m_cameras)
        for (int i = 0; i < vemu::kSynthPersons; ++i) {
            const vemu::CFaceSnapSent s = m_emu.InjectFaceSnap(cam);
            EXPECT_LE(s.face.size(), std::size_t(ZOLT_MAX_SNAP_PIC_LEN)) << cam;
            EXPECT_LE(s.background.size(), std::size_t(2073620)) << cam;
            EXPECT_GE(s.person, 0);
        }
    for (int channel : {33, 34, 35})
        for (int i = 0; i < vemu::kSynthPersons; ++i) {
            const vemu::CFaceSnapSent c = m_emu.InjectFaceSnap(m_server, {channel});
            EXPECT_LE(c.face.size(), std::size_t(ZOLT_MAX_SNAP_PIC_LEN));
            const vemu::CMatchSent m = m_emu.InjectMatch(m_server, channel);
            EXPECT_LE(m.snap.size(), std::size_t(ZOLT_MAX_SNAP_PIC_LEN));
            EXPECT_GT(m.blacklist.size(), 0u);
            EXPECT_LE(m.blacklist.size(), std::size_t(ZOLT_MAX_FACE_PIC_LEN));
            EXPECT_GE(m.record.fSimilarity, 0.7f) << "a capture of the person it names";
        }
}

// Each match alarm in the server's history (those it had at start and those pushed since) opens in
// the detail from a double click on its row, and "下一条" steps through all the others.
TEST_F(DemoScenario, EveryMatchAlarmOpensItsDetailFromTheHistoryPage)
{
    for (int channel : {33, 34, 35})
        for (int i = 0; i < 3; ++i)
            m_emu.InjectMatch(m_server, channel);
    QWidget holder;
    CBlistAlarmQueryDlg page;
    ASSERT_TRUE(page.Create(&holder));
    holder.resize(1200, 700);
    page.setGeometry(0, 0, 1200, 700);
    holder.show();
    page.show();
    for (int channel : {33, 34, 35}) {
        QTreeWidgetItem* item = PointOf(page.m_pTree, channel);
        ASSERT_NE(item, nullptr);
        item->setCheckState(0, Qt::Checked);
    }
    page.m_pStart->setDateTime(QDateTime::currentDateTime().addDays(-1));
    page.m_pEnd->setDateTime(QDateTime::currentDateTime().addSecs(60));
    page.OnBnClickedBtnQuery();
    // The server's history holds a match for every n-th capture whose person its channel lists.
    const int captures = ServerKey("historyCaptures"), every = ServerKey("historyMatchEvery");
    const int listed = ServerKey("blacklistPersons");
    ASSERT_GT(every, 0);
    int history = 0;
    for (int i = 0; i < captures; i += every)
        history += i % vemu::kSynthPersons < listed;
    const int rows = page.m_pList->GetItemCount();
    ASSERT_GE(rows, 9 + history);
    ASSERT_LE(rows, 100);

    int shown = 0;
    WhenShown<CSnapMatchDetailDlg>(&page, [&](CSnapMatchDetailDlg* dlg) {
        auto text = [dlg](int id) { return FindCtrl<QLineEdit>(dlg, id)->text(); };
        for (int row = 0; row < rows; ++row) {
            SCOPED_TRACE(row);
            const CSnapMatchAlarmInfo* info = dlg->m_pAlarmInfo;
            EXPECT_EQ(text(CSnapMatchDetailDlg::IDC_ALARM_NO), page.m_pList->GetItemText(row, 0));
            EXPECT_GT(info->m_nSnapPicLen, 0u);
            EXPECT_GT(info->m_nBlacklistPicLen, 0u);
            EXPECT_FALSE(QImage::fromData(info->m_pSnapFacePicBuff, int(info->m_nSnapPicLen)).isNull());
            EXPECT_FALSE(QImage::fromData(info->m_pBlacklistPicBuff, int(info->m_nBlacklistPicLen)).isNull());
            // The similarity the server computed, a name that fits the sex, a city of the province.
            EXPECT_GE(text(CSnapMatchDetailDlg::IDC_SIMILARITY).toDouble(), 0.7);
            EXPECT_EQ(text(CSnapMatchDetailDlg::IDC_SIMILARITY), page.m_pList->GetItemText(row, 3).left(5));
            const QString name = text(CSnapMatchDetailDlg::IDC_NAME);
            int person = -1;
            for (int p = 0; p < vemu::kSynthPersons; ++p)
                if (name == QString::fromUtf8(vemu::SynthPerson(p).name))
                    person = p;
            ASSERT_GE(person, 0) << name.toStdString();
            EXPECT_EQ(text(CSnapMatchDetailDlg::IDC_SEX),
                      vemu::SynthPerson(person).sex == 1 ? QStringLiteral("男") : QStringLiteral("女"));
            EXPECT_FALSE(text(CSnapMatchDetailDlg::IDC_PROVINCE).isEmpty());
            EXPECT_FALSE(text(CSnapMatchDetailDlg::IDC_CITY).isEmpty());
            EXPECT_EQ(text(CSnapMatchDetailDlg::IDC_CERT_NUMBER).size(), 18);
            ++shown;
            if (row + 1 < rows)
                QTest::mouseClick(FindCtrl<QAbstractButton>(dlg, CSnapMatchDetailDlg::IDC_BTN_NEXT), Qt::LeftButton);
        }
        dlg->reject();
    });
    const QRect first = page.m_pList->visualRect(page.m_pList->model()->index(0, 1));
    // A double click as the window system delivers it: press, release, double click, release.
    QWidget* viewport = page.m_pList->viewport();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, first.center(), viewport->mapToGlobal(first.center()), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
    EXPECT_TRUE(WaitFor([&] { return shown == rows; })) << shown << " of " << rows;
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
}

// A new user's demo server has synthetic persons on the blacklist of each of its points (all but the
// four of the sample workbook): a click on a point lists them, a header click sorts them, and the
// match alarms name these listed persons (their register ids, not those of persons the list does not
// have).
TEST_F(DemoScenario, TheServerListsThePersonsItsAlarmsName)
{
    CBlackListMgmtDlg page;
    ASSERT_TRUE(page.Create(nullptr));
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const int listed = ServerKey("blacklistPersons");
    ASSERT_GT(listed, 0);
    QStringList synthNames;
    for (int p = 0; p < vemu::kSynthPersons; ++p)
        synthNames << QString::fromUtf8(vemu::SynthPerson(p).name);
    for (int channel : {33, 34, 35}) {
        SCOPED_TRACE(channel);
        ASSERT_NO_FATAL_FAILURE(ClickPoint(page, channel));
        ASSERT_EQ(page.m_List->GetItemCount(), listed);
        QStringList sorted = ListedNames(page);
        std::sort(sorted.begin(), sorted.end());
        QStringList expected = synthNames.mid(0, listed);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
        // Name column: ascending by a first click, descending by a second.
        ClickHeader(page.m_List, 1);
        EXPECT_EQ(ListedNames(page), sorted);
        ClickHeader(page.m_List, 1);
        EXPECT_EQ(page.m_List->GetItemText(0, 1), sorted.back());
    }
    for (int i = 0; i < vemu::kSynthPersons; ++i) {
        const vemu::CMatchSent m = m_emu.InjectMatch(m_server, 33 + i % 3);
        EXPECT_LT(m.record.dwRegisterID, vemu::CFaceServer::kSynthRegisterIdBase) << "a person the list has";
        EXPECT_LT(m.person, listed);
        EXPECT_EQ(NameOf(m), synthNames[m.person]);
    }
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
}

// The README's bulk registration, as a new user meets it: the demo's cameras show the four persons
// of the sample workbook, but the server lists none of them and its match alarms name none of them.
// The workbook picked in the bulk registration of a point of the server (its file typed into the
// file dialog, the buttons clicked) registers the four, each once beside the persons listed
// before; the match alarms of that point then name them, those of another point still do not.
TEST_F(DemoScenario, TheSampleWorkbookAddsFourPersonsTheMatchAlarmsThenName)
{
    QStringList sample;
    for (int p : {12, 13, 14, 15})
        sample << QString::fromUtf8(vemu::SynthPerson(p).name);
    std::set<int> captured;
    for (int cam : m_cameras)
        for (int i = 0; i < vemu::kSynthPersons; ++i)
            captured.insert(m_emu.InjectFaceSnap(cam).person);
    for (int p : {12, 13, 14, 15})
        EXPECT_EQ(captured.count(p), 1u) << "the cameras show person " << p;
    const auto matchedNames = [this](int channel) {
        std::set<QString> names;
        for (int i = 0; i < vemu::kSynthPersons; ++i) {
            const vemu::CMatchSent m = m_emu.InjectMatch(m_server, channel);
            EXPECT_LT(m.record.dwRegisterID, vemu::CFaceServer::kSynthRegisterIdBase) << "a person the list has";
            names.insert(NameOf(m));
        }
        return names;
    };
    const std::set<QString> namedBefore = matchedNames(33);
    for (const QString& name : sample)
        EXPECT_EQ(namedBefore.count(name), 0u) << name.toStdString();

    CBlackListMgmtDlg page;
    ASSERT_TRUE(page.Create(nullptr));
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_NO_FATAL_FAILURE(ClickPoint(page, 33));
    const QStringList before = ListedNames(page);
    ASSERT_EQ(before.size(), ServerKey("blacklistPersons"));
    for (const QString& name : sample)
        EXPECT_FALSE(before.contains(name)) << name.toStdString();

    QString progress;
    int rows = -1;
    page.m_fnRunFastAdd = [&](CFastAddBlackListDlg& dlg) {
        dlg.resize(1000, 520);
        dlg.show();
        pickedtest::TypeIntoNextFileDialog(&dlg, QStringLiteral(VISAGIO_DEMO_DATA "/批量注册示例.xls"));
        QTest::mouseClick(dlg.m_btnImport, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return !dlg.IsImporting() && dlg.m_List->GetItemCount() > 0; }));
        rows = dlg.m_List->GetItemCount();
        QTest::mouseClick(dlg.m_btnStart, Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return !dlg.IsRunning() && dlg.m_btnStart->isEnabled(); }));
        progress = dlg.m_lblProgress->text();
        Shot(&dlg, "demo-bulk-registration");
        return IDOK;
    };
    page.OnCommand(CBlackListMgmtDlg::ID_REGISTER_MANY);
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(progress, QStringLiteral("批量注册已完成，共 4 项，成功导入 4 项，失败 0 项"));

    // The list of the point: those it had and the four, each once.
    QStringList after = ListedNames(page);
    QStringList expected = before + sample;
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
    EXPECT_EQ(std::set<QString>(after.begin(), after.end()).size(), std::size_t(after.size())) << "none listed twice";
    Shot(&page, "demo-blacklist-after");

    const std::set<QString> named = matchedNames(33), elsewhere = matchedNames(34);
    for (const QString& name : sample) {
        EXPECT_EQ(named.count(name), 1u) << name.toStdString();
        EXPECT_EQ(elsewhere.count(name), 0u) << name.toStdString();
    }
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
}

// A camera's capture saved as a file: the server finds the face in it, and the search over the
// server's history finds that person's captures first.
TEST_F(DemoScenario, AFaceCutFromACaptureFindsThatPersonFirst)
{
    QWidget holder;
    CIntelDetectDlg page;
    ASSERT_TRUE(page.Create(&holder));
    holder.resize(1280, 760);
    page.setGeometry(0, 0, 1280, 760);
    holder.show();
    page.show();
    page.AdjustLayout();
    page.m_pStart->setDateTime(QDateTime::currentDateTime().addDays(-1));
    page.m_pEnd->setDateTime(QDateTime::currentDateTime().addSecs(60));
    std::set<int> persons;
    for (int k = 0; k < 2 * int(m_cameras.size()); ++k) {
        const vemu::CFaceSnapSent capture = m_emu.InjectFaceSnap(m_cameras[std::size_t(k) % m_cameras.size()]);
        SCOPED_TRACE(capture.person);
        persons.insert(capture.person);
        for (int channel : {33, 34, 35}) {
            SCOPED_TRACE(channel);
            QTreeWidgetItem* point = PointOf(page.m_pTree, channel);
            ASSERT_NE(point, nullptr);
            page.m_pTree->setCurrentItem(point);
            page.OnBnClickedBtnSelImage(WritePhoto(
                QByteArray(reinterpret_cast<const char*>(capture.background.data()), qsizetype(capture.background.size())),
                QStringLiteral("capture.jpg")));
            ASSERT_TRUE(vtest::WaitFor([&page] { return !page.m_pSrcPicture->IsDecoding(); }));
            // The face of the captured person among those found.
            std::vector<int> used;
            page.m_pFaceStrip->GetUsedIndexes(used);
            const ZOLT_FRECT& target = capture.record.struTargetRect;
            int cell = -1;
            for (int i : used) {
                const ZOLT_FRECT r = vfacedetect::ToDeviceRect(page.m_pFaceStrip->GetFaceRect(i));
                const float cx = r.fX + r.fWidth / 2, cy = r.fY + r.fHeight / 2;
                if (cx > target.fX && cx < target.fX + target.fWidth && cy > target.fY && cy < target.fY + target.fHeight)
                    cell = i;
            }
            ASSERT_GE(cell, 0) << used.size() << " faces found";
            page.m_pFaceStrip->OnFacePicSelect(cell);
            page.OnBnClickedBtnCompare();
            EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
            // Every person is captured four times on each point at start.
            ASSERT_GE(page.GetRowCount(), 4);
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(PersonOf(page.ItemAt(i)->dwFacePicID), capture.person) << "row " << i;
            if (k == 0 && channel == 33)
                Shot(&holder, "demo-face-search");
        }
    }
    EXPECT_GT(persons.size(), 1u);
}

} // namespace
