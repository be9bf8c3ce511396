// Registering a face found by a search on several monitoring points, and picking a listed person to
// update with it: the register dialog's checks, the update dialog's paged search on its worker, the
// rights both need.
#include "AddBlacklistDlg.h"
#include "CtrlId.h"
#include "FaceSnapQueryDlg.h"
#include "ImageViewerDlg.h"
#include "FaceDetectUtil.h"
#include "ListCtrlEx.h"
#include "PageCtrlDlg.h"
#include "QueryBlistParamDlg.h"
#include "RegPicBlacklistDlg.h"
#include "UpdatePicBlacklistDlg.h"
#include "search_fixture.h"
#include "xStatic.h"
#include <telvane_face_wire.h>
#include <vplat/text.h>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <cstring>

using namespace livetest;
using namespace searchtest;

namespace {

// A server with two monitoring points and a second server that is switched off.
class CaptureBlacklist : public FaceSearch {
protected:
    std::vector<vemu::CDeviceSpec> Devices() override
    {
        // Both servers are started online. Channel 1 exists on each of them, so a point is
        // identified by device ID and channel together. The tests that need an unreachable server
        // switch the second one off themselves with SetOnline(1, false).
        return {Camera("server", 0x61, 2, 177), Camera("server2", 0x62, 1, 177)};
    }
    void SetUp() override
    {
        FaceSearch::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before the emulator is used.
        if (HasFatalFailure())
            return;
        // The tests keep a login of their own beside the client's, so that Persons and AddPerson
        // work on the server directly and do not depend on the dialogs under test.
        m_login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "cam-pw", nullptr);
        ASSERT_GE(m_login, 0);
    }
    void TearDown() override
    {
        // The login ends before the base class takes down the set-up it was made on.
        ZOLT_Logout_V30(m_login);
        FaceSearch::TearDown();
    }
    // The hits of person p on the first point (a search on the page); with two points the even
    // persons are captured on the first one.
    void SearchFor(int person)
    {
        Fill(vemu::kSynthPersons * vemu::kSynthVariants * 2);
        SelectPointOf(0, 1);
        m_page.OnBnClickedBtnSelImage(WritePhoto(PhotoOf({person}), QStringLiteral("photo.jpg")));
        // The photo is decoded asynchronously, and the face strip may be read only once that is
        // over.
        ASSERT_TRUE(vtest::WaitFor([this] { return !m_page.m_pSrcPicture->IsDecoding(); }));
        std::vector<int> used;
        m_page.m_pFaceStrip->GetUsedIndexes(used);
        // The photo shows one person, so one used cell is expected. Its index is taken from the
        // list and not assumed to be 0.
        ASSERT_EQ(used.size(), 1u);
        m_page.m_pFaceStrip->OnFacePicSelect(used[0]);
        m_page.OnBnClickedBtnCompare();
        ASSERT_GT(m_page.GetRowCount(), 0);
        // The tests act on row 0 afterwards, so it is made both the current row and the sole
        // selected one.
        m_page.m_pList->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    }
    // Makes the tree item of one point current, found through the region unit whose ID the item
    // carries. ADD_FAILURE is not fatal: when no item matches, the test is marked failed but the
    // caller goes on with the selection the tree had before.
    void SelectPointOf(int dev, int channel)
    {
        for (QTreeWidgetItemIterator it(m_page.m_pTree); *it; ++it) {
            CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID((*it)->data(0, Qt::UserRole).toInt());
            if (unit && unit->IsChannel() && unit->GetChannel()->GetChanIndex() == channel
                && unit->GetChannel()->GetDevID() == DeviceAt(dev)->GetDevID()) {
                m_page.m_pTree->setCurrentItem(*it);
                return;
            }
        }
        ADD_FAILURE() << "no point " << dev << "/" << channel;
    }
    // Ticks exactly the points of (device, channel).
    static void Tick(QTreeWidget* tree, const std::vector<std::pair<QString, int>>& points)
    {
        // Every channel item is set one way or the other, so ticks left from an earlier call are
        // cleared and an empty list unticks all points. Items that are not channels, such as
        // regions, keep their state.
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID((*it)->data(0, Qt::UserRole).toInt());
            if (!unit || !unit->IsChannel())
                continue;
            bool on = false;
            for (const auto& [dev, chan] : points)
                on = on || (unit->GetChannel()->GetDevID() == dev && unit->GetChannel()->GetChanIndex() == chan);
            (*it)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
        }
    }
    // Moves the first candidate face into the person's pictures.
    static void TakeFirstCandidate(CFacePicListDlg* candidates, std::function<void()> add)
    {
        // The button handler comes in as a callback because the register dialog and the blacklist
        // editor are different classes that share this kind of candidate list. The candidate must
        // be selected before the handler runs, since the handler takes no argument saying which
        // face is meant.
        std::vector<int> used;
        candidates->GetUsedIndexes(used);
        ASSERT_FALSE(used.empty());
        candidates->OnFacePicSelect(used[0]);
        add();
    }
    // Persons registered on a channel of the first server: name -> picture count.
    std::map<QString, int> Persons(int channel)
    {
        // Reads the list back over the test's own login. The result is keyed by name, so two
        // persons of the same name on one channel would share an entry, with the picture count of
        // the one read last.
        std::map<QString, int> out;
        ZOLT_BLIST_FIND_COND c{};
        c.lChannel = channel;
        std::strcpy(c.sBirthDate, "000000");
        const std::int32_t h = ZOLT_FindBlackList(m_login, &c);
        EXPECT_GE(h, 0);
        ZOLT_BLIST_RECORD r;
        // ZOLT_FIND_WAITING means that no record is there yet, so the loop asks again without
        // touching r. Any status other than success or waiting ends the loop, be it the end of the
        // list or an error.
        for (int s; (s = ZOLT_FindNextBlackList(h, &r)) == ZOLT_FIND_SUCCESS || s == ZOLT_FIND_WAITING;) {
            if (s != ZOLT_FIND_SUCCESS)
                continue;
            ZOLT_BLIST_PICTURE pics{};
            ZOLT_GetBlackListPicture(m_login, r.dwRegisterID, &pics);
            out[vtext::FromGbkField(r.sName, sizeof r.sName)] = int(pics.dwPicNum);
        }
        ZOLT_FindBlackListClose(h);
        return out;
    }
    // Registers a person without pictures on a channel of the first server.
    void AddPerson(int channel, const QString& name)
    {
        // Zero-initialising the parameter leaves it without pictures, which is why Persons reports
        // 0 for someone added here. The outer structure and the record inside it each carry their
        // own dwSize, and both are set.
        ZOLT_BLIST_ADD_PARAM a{};
        a.dwSize = sizeof a;
        a.struRecord.dwSize = sizeof a.struRecord;
        a.struRecord.dwGroupNo = 1;
        a.struRecord.byListType = 2;
        a.struRecord.byLevel = 2;
        std::strcpy(a.struRecord.sBirthDate, "198001");
        vtext::CopyToGbkField(a.struRecord.sName, sizeof a.struRecord.sName, name);
        ASSERT_TRUE(ZOLT_AddBlackList(m_login, channel, &a)) << ZOLT_GetLastError();
    }

    // Stays negative until SetUp has logged in, which is what its ASSERT_GE checks.
    std::int32_t m_login = -1;
};

TEST_F(CaptureBlacklist, AFoundFaceIsRegisteredOnEveryTickedPointAndAnOfflineOneIsNamed)
{
    ASSERT_NO_FATAL_FAILURE(SearchFor(6));
    // The second server goes offline after the search and before the dialog opens, so the
    // registration is the step that meets it.
    ASSERT_TRUE(m_emu.SetOnline(1, false));
    const QString dev0 = DeviceAt(0)->GetDevID();
    const QString dev1 = DeviceAt(1)->GetDevID();
    // The checks on the dialog sit in a callback that would simply not run if no dialog opened, so
    // this flag is asserted afterwards.
    bool ran = false;
    // The wait is armed before the dialog is opened, because RegPicBlacklistByFaceIndex returns
    // only after the modal dialog has closed.
    WhenShown<CRegPicBlacklistDlg>(&m_page, [&](CRegPicBlacklistDlg* dlg) {
        ran = true;
        // The capture's own point is ticked; its scene picture is shown and its face is a candidate.
        std::vector<int> picked;
        dlg->GetCheckedChanIDs(picked);
        EXPECT_EQ(picked.size(), 1u);
        EXPECT_FALSE(dlg->m_pPicture->IsEmpty());
        TakeFirstCandidate(dlg->m_pCandidates, [dlg] { dlg->OnBnClickedBtnSelFacePic(); });
        Shot(dlg, "register-captured-face");
        dlg->m_editName->setText(QStringLiteral("赵六"));
        // Three points are ticked: two on the server that answers and one on the server that is
        // offline.
        Tick(dlg->m_pTree, {{dev0, 1}, {dev0, 2}, {dev1, 1}});
        dlg->OnBnClickedOk();
    });
    m_boxes.Clear();
    m_page.RegPicBlacklistByFaceIndex(0);
    ASSERT_TRUE(ran);
    const QStringList boxes = Texts(m_boxes);
    // One box is for the offline point and one for the end of the run. The two points that succeed
    // show none of their own, and the failure does not stop the others.
    ASSERT_EQ(boxes.size(), 2) << boxes.join('\n').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("注册黑名单到监控点 '"))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("不在线)"))) << boxes[0].toStdString();
    EXPECT_EQ(boxes[1], QStringLiteral("黑名单注册完成"));
    const std::map<QString, int> expected{{QStringLiteral("赵六"), 1}};
    EXPECT_EQ(Persons(1), expected);
    EXPECT_EQ(Persons(2), expected);
}

TEST_F(CaptureBlacklist, TheRegisterDialogRefusesAnIncompletePerson)
{
    ASSERT_NO_FATAL_FAILURE(SearchFor(4));
    QByteArray scene;
    DWORD len = 0;
    // The scene picture is fetched once and reused below, both for a second face analysis and for
    // the dialog whose server is offline.
    ASSERT_TRUE(vfacedetect::GetBackgroundPicData(scene, DeviceAt(0)->GetDevID(), m_page.ItemAt(0)->dwFacePicID, &len,
                                                  &m_page));
    CRegPicBlacklistDlg dlg;
    // Picture and source are set before EnsureInitDialog because initialisation is what analyses
    // the picture: the two dialogs at the end of this test get their error boxes from that very
    // call.
    dlg.SetPicture(reinterpret_cast<const BYTE*>(scene.constData()), len);
    dlg.SetPicSource(DeviceAt(0)->GetDevID(), 1);
    dlg.EnsureInitDialog();

    struct Case {
        const char* what;
        const char* name;
        int certType;
        const char* certNumber;
        bool withPicture;
        bool ticked;
        int rights;
        const char* box;
    };
    // Each row breaks one condition and keeps the others valid, so its box shows which check
    // refused. Name and number are given as blanks, not as empty strings, to show that white space
    // counts as empty. The rows with certificate type 0 have no number and still reach their own
    // check.
    const Case cases[] = {
        {"no name", "  ", 0, "", true, true, USER_RIGHT_ALL, "注册黑名单失败(失败原因:用户名不能为空)"},
        {"identity card without number", "周八", 1, " ", true, true, USER_RIGHT_ALL,
         "注册黑名单失败(失败原因:证件号不能为空)"},
        {"no picture", "周八", 0, "", false, true, USER_RIGHT_ALL, "注册黑名单失败(失败原因:人员图像不能为空)"},
        {"no point ticked", "周八", 0, "", true, false, USER_RIGHT_ALL, "请选择要注册黑名单的监控点"},
        {"without the right", "周八", 0, "", true, true, USER_RIGHT_ALL & ~USER_RIGHT_UPDATE_BLIST,
         "更新黑名单失败(失败原因:当前用户无此权限)"},
    };
    for (const Case& c : cases) {
        // One dialog serves all rows, so every input is set anew and nothing carries over from the
        // row before.
        dlg.m_pPersonPics->RemoveAllFacePics();
        if (c.withPicture)
            dlg.m_pPersonPics->AddFaceImage(QImage(40, 40, QImage::Format_RGB32), 0, 0, CFaceRect{});
        dlg.m_editName->setText(QString::fromUtf8(c.name));
        dlg.m_cbCertType->setCurrentIndex(c.certType);
        dlg.m_editCertNumber->setText(QString::fromUtf8(c.certNumber));
        Tick(dlg.m_pTree, c.ticked ? std::vector<std::pair<QString, int>>{{DeviceAt(0)->GetDevID(), 1}}
                                   : std::vector<std::pair<QString, int>>{});
        // The right is lowered just for the click on OK and given back at the end of the round, so
        // that the sections after the loop run with full rights.
        LogInAs(c.rights);
        m_boxes.Clear();
        dlg.OnBnClickedOk();
        // The whole list of boxes is compared, so a second message after the first refusal would
        // fail the row too.
        EXPECT_EQ(Texts(m_boxes), QStringList({QString::fromUtf8(c.box)})) << c.what;
        EXPECT_TRUE(dlg.isVisible() || dlg.result() == 0) << c.what; // still open
        LogInAs(USER_RIGHT_ALL);
    }
    EXPECT_TRUE(Persons(1).empty());

    // Ten person pictures at most.
    dlg.m_pPersonPics->RemoveAllFacePics();
    // Fills the person's pictures up to the limit, so that the next one taken over is the one
    // refused. The expected text below spells out 10 and has to change together with
    // kPersonPictures.
    for (int i = 0; i < CRegPicBlacklistDlg::kPersonPictures; ++i)
        dlg.m_pPersonPics->AddFaceImage(QImage(40, 40, QImage::Format_RGB32), 0, 0, CFaceRect{});
    m_boxes.Clear();
    dlg.OnBnClickedBtnSelFacePic();
    EXPECT_EQ(Texts(m_boxes), QStringList({QStringLiteral("单条注册名单最多支持 10 张人脸图片")}));

    // A long name is cut after a whole character within 31 bytes; "无" needs no number.
    dlg.m_pPersonPics->RemoveAllFacePics();
    dlg.m_pCandidates->RemoveAllFacePics();
    // The candidates were just cleared, so the scene is analysed again to have a real face to
    // register; the plain images used above served only for the checks.
    ASSERT_TRUE(dlg.ResolveFaceImage(reinterpret_cast<const BYTE*>(scene.constData()), len));
    TakeFirstCandidate(dlg.m_pCandidates, [&dlg] { dlg.OnBnClickedBtnSelFacePic(); });
    // This character takes two bytes in GBK, so 20 of them need 40 bytes. Within 31 bytes 15 fit
    // (30 bytes) and a 16th would need 32, hence the 15 expected below.
    dlg.m_editName->setText(QString(20, QChar(0x738B)));
    dlg.m_cbCertType->setCurrentIndex(0);
    dlg.m_editCertNumber->clear();
    Tick(dlg.m_pTree, {{DeviceAt(0)->GetDevID(), 1}});
    m_boxes.Clear();
    dlg.OnBnClickedOk();
    EXPECT_EQ(Texts(m_boxes), QStringList({QStringLiteral("黑名单注册完成")}));
    const std::map<QString, int> expected{{QString(15, QChar(0x738B)), 1}};
    EXPECT_EQ(Persons(1), expected);

    // A picture the server cannot read says so; an offline detecting server says it cannot connect.
    CRegPicBlacklistDlg bad;
    // The second server is still online here, so the error comes from the content of the picture.
    // It is switched off afterwards, and the next dialog gets the valid scene so that the
    // connection is the only thing wrong.
    const QByteArray junk("not a picture");
    bad.SetPicture(reinterpret_cast<const BYTE*>(junk.constData()), DWORD(junk.size()));
    bad.SetPicSource(DeviceAt(1)->GetDevID(), 1);
    m_boxes.Clear();
    bad.EnsureInitDialog();
    EXPECT_EQ(Texts(m_boxes), QStringList({QStringLiteral("解析人脸图片失败(失败原因:获取图像数据信息失败)")}));
    ASSERT_TRUE(m_emu.SetOnline(1, false));
    CRegPicBlacklistDlg offline;
    offline.SetPicture(reinterpret_cast<const BYTE*>(scene.constData()), len);
    offline.SetPicSource(DeviceAt(1)->GetDevID(), 1);
    m_boxes.Clear();
    offline.EnsureInitDialog();
    EXPECT_EQ(Texts(m_boxes), QStringList({QStringLiteral("解析人脸图片出错(失败原因:连接到图片解析设备失败)")}));
    std::vector<int> used;
    offline.m_pCandidates->GetUsedIndexes(used);
    EXPECT_TRUE(used.empty());
}

TEST_F(CaptureBlacklist, AListedPersonIsUpdatedWithTheFoundFace)
{
    // Each point gets a person of its own, so a query limited to the capture's point must return
    // one record, and the person on the other point shows whether anything else was changed.
    ASSERT_NO_FATAL_FAILURE(AddPerson(1, QStringLiteral("孙七")));
    ASSERT_NO_FATAL_FAILURE(AddPerson(2, QStringLiteral("钱九")));
    ASSERT_NO_FATAL_FAILURE(SearchFor(8));
    bool ran = false, edited = false;
    WhenShown<CUpdatePicBlacklistDlg>(&m_page, [&](CUpdatePicBlacklistDlg* dlg) {
        ran = true;
        // Preset to the capture's point only.
        EXPECT_EQ(dlg->GetSelChannels().size(), 1u);
        EXPECT_TRUE(dlg->m_pChannels->text().endsWith(QStringLiteral("; ")));
        dlg->OnBnClickedBtnQuery();
        // The query runs on a worker, so the count, the rows and the update button are read only
        // after its end has been shown.
        WaitFor([dlg] { return dlg->IsEndShown(); });
        EXPECT_EQ(dlg->m_pRecordCount->text(), QStringLiteral("查询结束，共 1 条记录"));
        ASSERT_EQ(dlg->m_pList->GetItemCount(), 1);
        EXPECT_EQ(dlg->m_pList->GetItemText(0, 1), QStringLiteral("孙七"));
        EXPECT_TRUE(dlg->m_pBtnUpdate->isEnabled());
        dlg->m_pList->SelectItem(0);
        // A second modal window opens from within the first, so its wait is armed inside the outer
        // callback, before UpdateSelBlacklist blocks.
        WhenShown<CAddBlacklistDlg>(dlg, [&](CAddBlacklistDlg* editor) {
            edited = true;
            EXPECT_EQ(editor->m_editName->text(), QStringLiteral("孙七"));
            TakeFirstCandidate(editor->m_pCandidates, [editor] { editor->OnBnClickedBtnSelFacePic(); });
            editor->m_editName->setText(QStringLiteral("孙七七"));
            editor->OnOK();
        });
        dlg->UpdateSelBlacklist();
        // The row shows the new name without another query.
        EXPECT_EQ(dlg->m_pList->GetItemText(0, 1), QStringLiteral("孙七七"));
        Shot(dlg, "update-listed-person");
        // Closing the dialog is what lets UpdatePicBlacklistByFaceIndex return to the test.
        dlg->reject();
    });
    m_page.UpdatePicBlacklistByFaceIndex(0);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(edited);
    // A single entry under the new name proves that the person was changed in place; a person
    // added beside the old one would leave two.
    const std::map<QString, int> one{{QStringLiteral("孙七七"), 1}};
    EXPECT_EQ(Persons(1), one);
    const std::map<QString, int> other{{QStringLiteral("钱九"), 0}};
    EXPECT_EQ(Persons(2), other);
}

TEST_F(CaptureBlacklist, TheUpdateListPagesOnTheUIThreadAndNeedsTheRight)
{
    // At 100 rows a page, 250 persons give two full pages and a last one of 50, which tests the
    // rounding up of the page count as well as a short page.
    for (int i = 0; i < 250; ++i)
        ASSERT_NO_FATAL_FAILURE(AddPerson(1, QStringLiteral("人%1").arg(i, 3, 10, QLatin1Char('0'))));
    CUpdatePicBlacklistDlg dlg;
    dlg.SetSelChannel(DeviceAt(0)->GetDevID(), 1);
    dlg.EnsureInitDialog();

    // Without right 0x020 nothing of the list is asked for.
    LogInAs(USER_RIGHT_ALL & ~USER_RIGHT_UPDATE_BLIST);
    dlg.OnBnClickedBtnQuery();
    EXPECT_EQ(Texts(m_boxes), QStringList({QStringLiteral("更新黑名单失败(失败原因:当前用户无此权限)")}));
    EXPECT_FALSE(dlg.IsQueryRunning());
    LogInAs(USER_RIGHT_ALL);

    dlg.OnBnClickedBtnQuery();
    // While the worker fills the cache the pages cannot be asked for; rows come only with its end.
    EXPECT_FALSE(dlg.m_pPager->isEnabled());
    EXPECT_FALSE(dlg.m_pPageSize->isEnabled());
    EXPECT_FALSE(dlg.m_pBtnQuery->isEnabled());
    // The worker has finished by now, yet the list must still be empty: the rows are filled in on
    // the UI thread, once the wait below lets the end of the query be handled.
    ASSERT_TRUE(dlg.WaitWorker(10000));
    EXPECT_EQ(dlg.m_pList->GetItemCount(), 0);
    WaitFor([&dlg] { return dlg.IsEndShown(); });
    EXPECT_TRUE(dlg.m_pPager->isEnabled());
    EXPECT_EQ(dlg.m_pRecordCount->text(), QStringLiteral("查询结束，共 250 条记录"));
    EXPECT_EQ(dlg.m_pPager->m_nPageCount, 3);
    EXPECT_EQ(dlg.m_pPager->m_nCurPage, 1);
    ASSERT_EQ(dlg.m_pList->GetItemCount(), 100);
    EXPECT_EQ(dlg.m_pList->GetItemText(0, 0), QStringLiteral("1"));
    EXPECT_EQ(dlg.m_pList->GetItemText(99, 0), QStringLiteral("100"));
    // Page 3 starts at row 2 * 100 + 1 = 201 and ends at 250. Column 0 numbers the rows through
    // the whole result, not within the page.
    dlg.OnPageChanged(3);
    ASSERT_EQ(dlg.m_pList->GetItemCount(), 50);
    EXPECT_EQ(dlg.m_pList->GetItemText(0, 0), QStringLiteral("201"));
    EXPECT_EQ(dlg.m_pList->GetItemText(49, 0), QStringLiteral("250"));
    // A new page size starts again at page 1.
    dlg.m_pPageSize->setCurrentIndex(dlg.m_pPageSize->findData(200));
    // The page count is worked out anew before the rows are filled in: 250 persons at 200 a page
    // make 2 pages, and the first holds 200. No new query is started for this.
    dlg.UpdatePageInfo();
    dlg.UpdateQueryResult();
    EXPECT_EQ(dlg.m_pPager->m_nPageCount, 2);
    EXPECT_EQ(dlg.m_pList->GetItemCount(), 200);

    // Conditions that match nobody: page 0 of 0 and no update.
    dlg.m_pCondDlg->m_editName->setText(QStringLiteral("无此人"));
    dlg.OnBnClickedBtnQuery();
    WaitFor([&dlg] { return dlg.IsEndShown(); });
    EXPECT_EQ(dlg.m_pRecordCount->text(), QStringLiteral("查询结束，共 0 条记录"));
    EXPECT_EQ(dlg.m_pPager->m_nPageCount, 0);
    EXPECT_EQ(dlg.m_pPager->m_nCurPage, 0);
    EXPECT_FALSE(dlg.m_pBtnUpdate->isEnabled());
    m_boxes.Clear();
    // Called directly although its button is disabled, so the method has to check for a selected
    // row itself.
    dlg.UpdateSelBlacklist();
    EXPECT_EQ(Texts(m_boxes), QStringList({QStringLiteral("请先选择要更新的黑名单")}));

    // Closing during a search asks first; yes stops it and the dialog closes at its end.
    dlg.m_pCondDlg->m_editName->clear();
    // The name condition was cleared, so this search has the 250 persons to fetch again and is
    // still running when reject is called.
    dlg.OnBnClickedBtnQuery();
    m_boxes.Clear();
    dlg.reject();
    EXPECT_EQ(Texts(m_boxes), QStringList({QStringLiteral("查询操作正在进行中，确定退出？")}));
    WaitFor([&dlg] { return dlg.IsEndShown(); });
    EXPECT_EQ(dlg.result(), int(IDCANCEL));

    // Without a point chosen there is nothing to search.
    CUpdatePicBlacklistDlg empty;
    // SetSelChannel is left out on purpose here, so the dialog starts with no point.
    empty.EnsureInitDialog();
    m_boxes.Clear();
    empty.OnBnClickedBtnQuery();
    EXPECT_EQ(Texts(m_boxes), QStringList({QStringLiteral("请选择要查询的监控点")}));
}

// The face-capture history and the picture viewer open both dialogs with the capture's scene
// picture and point; the viewer offers them only for captures of the analysis server.
TEST_F(CaptureBlacklist, TheCaptureHistoryAndTheViewerOpenBothDialogs)
{
    ASSERT_NO_FATAL_FAILURE(SearchFor(10));
    QWidget holder;
    CFaceSnapQueryDlg history;
    ASSERT_TRUE(history.Create(&holder));
    holder.resize(1200, 700);
    history.setGeometry(0, 0, 1200, 700);
    // Ticks all items, so the query covers every point and does not depend on which one caught the
    // person.
    for (QTreeWidgetItemIterator it(history.m_pTree); *it; ++it)
        (*it)->setCheckState(0, Qt::Checked);
    history.OnBnClickedBtnQuery();
    ASSERT_GT(history.m_pList->count(), 0);
    history.m_pList->setCurrentRow(0);
    for (QAction* a : history.PrepareMenu(0)->actions())
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();

    // Each opener hands its capture's picture and point to each dialog.
    int registers = 0, updates = 0;
    // A wait made by WhenShown serves one window and then stops, so these helpers are called again
    // before each opener. The dialogs are cancelled, which leaves the blacklist as it was.
    auto expectRegister = [&](QObject* owner) {
        WhenShown<CRegPicBlacklistDlg>(owner, [&](CRegPicBlacklistDlg* dlg) {
            ++registers;
            std::vector<int> picked, faces;
            dlg->GetCheckedChanIDs(picked);
            EXPECT_EQ(picked.size(), 1u);
            dlg->m_pCandidates->GetUsedIndexes(faces);
            // A candidate face shows that the scene picture arrived and was analysed, not merely
            // that the dialog opened.
            EXPECT_FALSE(faces.empty());
            dlg->EndDialog(IDCANCEL);
        });
    };
    auto expectUpdate = [&](QObject* owner) {
        WhenShown<CUpdatePicBlacklistDlg>(owner, [&](CUpdatePicBlacklistDlg* dlg) {
            ++updates;
            EXPECT_EQ(dlg->GetSelChannels().size(), 1u);
            dlg->reject();
        });
    };
    expectRegister(&history);
    history.RegPicBlacklistByFaceIndex(0);
    expectUpdate(&history);
    history.UpdatePicBlacklistByFaceIndex(0);
    // Counted here once and again after the viewer, so that a dialog missing from one opener
    // cannot be made up for by the other.
    EXPECT_EQ(registers, 1);
    EXPECT_EQ(updates, 1);

    CImageViewerDlg viewer(&m_page);
    viewer.SetOwner(m_page.GetSafeHwnd());
    ASSERT_TRUE(viewer.ShowCurrent());
    auto* reg = FindCtrl<QPushButton>(&viewer, CImageViewerDlg::IDC_REG_BLIST);
    auto* upd = FindCtrl<QPushButton>(&viewer, CImageViewerDlg::IDC_UPDATE_BLIST);
    ASSERT_TRUE(reg && upd);
    EXPECT_TRUE(reg->isEnabled());
    EXPECT_TRUE(upd->isEnabled());
    expectRegister(&viewer);
    // click() returns after the callback has closed the modal dialog, so the two buttons can be
    // tried one after the other.
    reg->click();
    expectUpdate(&viewer);
    upd->click();
    EXPECT_EQ(registers, 2);
    EXPECT_EQ(updates, 2);
    // The boxes were not cleared in this test, so a message from any step since its start would
    // show up here.
    EXPECT_TRUE(Texts(m_boxes).isEmpty()) << Texts(m_boxes).join('\n').toStdString();
}

// A scene picture longer than the buffer it is asked into is refused: no dialog opens with part of it.
TEST_F(CaptureBlacklist, AnOversizeScenePictureOpensNoDialog)
{
    ASSERT_NO_FATAL_FAILURE(SearchFor(12));
    bool opened = false;
    // This wait is armed once for both calls below. The first call opens nothing, so the timer
    // keeps running and catches the dialog of the second.
    WhenShown<CRegPicBlacklistDlg>(&m_page, [&](CRegPicBlacklistDlg* dlg) {
        opened = true;
        dlg->EndDialog(IDCANCEL);
    });
    vemu::CRawReply raw;
    raw.onlyCommand = tvface::kBackground;
    // One byte more than the buffer holds is the smallest size that has to be refused. The reply
    // is limited to the background picture command, so other requests are answered as usual.
    raw.payload.assign(vfacedetect::kScenePicBufSize + 1, 0xD8);
    m_emu.SetRawReply(0, raw);
    m_boxes.Clear();
    m_page.RegPicBlacklistByFaceIndex(0);
    EXPECT_FALSE(opened);
    ASSERT_EQ(Texts(m_boxes).size(), 1);
    // Only the beginning is compared; the reason that follows it is left open.
    EXPECT_TRUE(Texts(m_boxes).front().startsWith(QStringLiteral("获取原始抓拍图片数据失败(失败原因:")));
    // The next request is answered whole, and the dialog opens with it.
    m_page.RegPicBlacklistByFaceIndex(0);
    EXPECT_TRUE(opened);
}

} // namespace
