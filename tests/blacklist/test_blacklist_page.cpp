// The blacklist management page: the persons of the selected monitoring point read from the face
// analysis server, narrowed by the condition strip, sorted, and deleted with their confirmations.
#include "AddBlacklistDlg.h"
#include "BtnST.h"
#include "BlacklistIODlg.h"
#include "BlacklistIOUtil.h"
#include "FileChooser.h"
#include "BlackListMgmtDlg.h"
#include "ImageArea.h"
#include "faceanalysis.h"
#include "Channel.h"
#include "ListCtrlEx.h"
#include "QueryBlistParamDlg.h"
#include "RgnUnit.h"
#include "SkinRes.h"
#include "UtilFunction.h"
#include "blacklist_fixture.h"
#include "icon_craft.h"
#include "live_fixture.h"
#include "hold_gate.h"
#include "picked_pictures.h"
#include "log_text.h"
#include <vplat/picture.h>
#include <vplat/text.h>
#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QProgressBar>
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstring>

using livetest::WaitFor;

namespace {

using bltest::PhotoOf;
using bltest::Shot;

class BlacklistPage : public livetest::LiveTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LiveTest::SetUp());
        vemu::CDeviceSpec s = livetest::Camera("server", 0x20, 0, 177);
        s.ipChannels = 2;
        s.startIpChannel = 33;
        ASSERT_NO_FATAL_FAILURE(StartDevices({s}));
        m_login = ZOLT_Login_V30(m_emu.Address(0).c_str(), m_emu.Port(0), "admin", "cam-pw", nullptr);
        ASSERT_GE(m_login, 0);
        m_view.Create(nullptr);
        m_view.resize(1200, 700);
    }
    void TearDown() override
    {
        ZOLT_Logout_V30(m_login);
        LiveTest::TearDown();
    }

    // Registers a person on a channel of the server (no pictures).
    void Add(int channel, const char* name, const char* birth, std::uint8_t sex = 1)
    {
        ZOLT_BLIST_ADD_PARAM a{};
        a.dwSize = sizeof a;
        a.struRecord.dwSize = sizeof a.struRecord;
        a.struRecord.dwGroupNo = 1;
        a.struRecord.byListType = 2;
        a.struRecord.byLevel = 2;
        a.struRecord.bySex = sex;
        a.struRecord.byCertificateType = 1;
        std::strcpy(a.struRecord.sBirthDate, birth);
        vtext::CopyToGbkField(a.struRecord.sName, sizeof a.struRecord.sName, QString::fromUtf8(name));
        std::strcpy(a.struRecord.sCertificateNumber, "110105");
        ASSERT_TRUE(ZOLT_AddBlackList(m_login, channel, &a)) << ZOLT_GetLastError();
    }

    // Clicks the tree item of the server's monitoring point with that channel (or of the region).
    void Click(int channel)
    {
        for (QTreeWidgetItemIterator it(m_view.m_Tree); *it; ++it) {
            const int id = (*it)->data(0, Qt::UserRole).toInt();
            CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID(id);
            const bool match = channel < 0 ? unit && unit->IsRegion()
                                           : unit && unit->IsChannel() && unit->GetChannel()->GetChanIndex() == channel;
            if (match) {
                m_view.OnTreeClicked(*it);
                return;
            }
        }
        ADD_FAILURE() << "no tree item for channel " << channel;
    }

    QStringList Column(int c)
    {
        QStringList out;
        for (int i = 0; i < m_view.m_List->GetItemCount(); ++i)
            out << m_view.m_List->GetItemText(i, c);
        return out;
    }

    // The unit id of the server's monitoring point with that channel.
    int UnitOf(int channel)
    {
        for (int id : ChanIDs()) {
            CRgnUnitPtr unit = CRgnUnitManager::GetInstance()->GetRgnUnitByID(id);
            if (unit && unit->GetChannel() && unit->GetChannel()->GetChanIndex() == channel)
                return id;
        }
        return -1;
    }

    // A register dialog of channel 33 with the person's photo resolved and its face moved in.
    void AddFaceOf(CAddBlacklistDlg& dlg, int person)
    {
        const QByteArray photo = PhotoOf(person);
        ASSERT_TRUE(dlg.ResolveFaceImage(reinterpret_cast<const BYTE*>(photo.constData()), DWORD(photo.size()), 480, 360));
        std::vector<int> used;
        dlg.m_pCandidates->GetUsedIndexes(used);
        ASSERT_EQ(used.size(), 1u);
        dlg.m_pCandidates->OnFacePicSelect(used[0]);
        dlg.OnBnClickedBtnSelFacePic();
    }

    CBlackListMgmtDlg m_view;
    std::int32_t m_login = -1;
};

TEST_F(BlacklistPage, ListsThePersonsOfThePointUnderTheConditions)
{
    Add(33, "张伟", "198005");
    Add(33, "张敏", "199001", 2);
    Add(33, "李娜", "197512", 2);
    Add(34, "王芳", "198808", 2);

    Click(33);
    EXPECT_EQ(Column(1), QStringList({"张伟", "张敏", "李娜"}));
    EXPECT_EQ(Column(0), QStringList({"1", "2", "3"}));
    EXPECT_EQ(m_view.m_List->GetItemText(0, 2), CUtilFunction::GetBirthDateText(198005));
    EXPECT_EQ(m_view.m_List->GetItemText(1, 3), CUtilFunction::GetSexText(2));
    Click(34);
    EXPECT_EQ(Column(1), QStringList({"王芳"}));
    Click(-1); // a region empties the list
    EXPECT_EQ(m_view.m_List->GetItemCount(), 0);

    // The strip: a name prefix and a sex narrow the query; hiding the strip clears them.
    m_view.OnCommand(CBlackListMgmtDlg::IDC_CONDITION);
    EXPECT_TRUE(m_view.m_pQueryDlg->isVisibleTo(&m_view));
    m_view.m_pQueryDlg->m_editName->setText(QStringLiteral("  张 "));
    m_view.m_pQueryDlg->m_cbSex->setCurrentIndex(2); // 女
    Click(33);
    EXPECT_EQ(Column(1), QStringList({"张敏"}));
    Shot(&m_view, "blacklist-page-conditions");
    m_view.OnCommand(CBlackListMgmtDlg::IDC_CONDITION);
    EXPECT_FALSE(m_view.m_pQueryDlg->isVisibleTo(&m_view));
    Click(33);
    EXPECT_EQ(Column(1).size(), 3);

    // The query button of the strip asks the view to refresh; without a point selected it says so.
    m_view.m_Tree->clearSelection();
    m_view.OnCommand(CBlackListMgmtDlg::IDC_REFRESH);
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"请先选择要操作的监控点"}));

    // Without right 0x20 the query lists nothing.
    livetest::LogInAs(USER_RIGHT_ALL & ~USER_RIGHT_UPDATE_BLIST);
    Click(33);
    EXPECT_EQ(m_view.m_List->GetItemCount(), 0);
}

TEST_F(BlacklistPage, StripConditionRecord)
{
    CQueryBlistParamDlg& q = *m_view.m_pQueryDlg;
    ZOLT_BLIST_FIND_COND c;
    q.GetQueryCond(&c);
    ZOLT_BLIST_FIND_COND empty{};
    std::strcpy(empty.sBirthDate, "000000");
    EXPECT_EQ(0, std::memcmp(&c, &empty, sizeof c)); // nothing chosen: only the six zeros
    q.m_cbBirthMonth->setCurrentIndex(5);
    q.GetQueryCond(&c);
    EXPECT_STREQ(c.sBirthDate, "000005");
    q.m_cbBirthMonth->setCurrentIndex(0);
    q.m_cbBirthYear->setCurrentIndex(q.m_cbBirthYear->findData(1980));
    q.GetQueryCond(&c);
    EXPECT_STREQ(c.sBirthDate, "198000");
    q.m_editName->setText(QStringLiteral("   "));
    q.GetQueryCond(&c);
    EXPECT_EQ(c.sName[0], 0);
    // 31 Chinese characters do not fit 31 bytes: the name is cut after a whole character.
    q.m_editName->setText(QString(31, QChar(0x5F20)));
    q.GetQueryCond(&c);
    EXPECT_EQ(std::strlen(c.sName), 30u);
    q.ResetCond();
    q.GetQueryCond(&c);
    EXPECT_EQ(c.sName[0], 0);
    EXPECT_STREQ(c.sBirthDate, "000000");
}

TEST_F(BlacklistPage, DeletesWithOneConfirmationAndCanSilenceFailures)
{
    Add(33, "甲", "198001");
    Add(33, "乙", "198002");
    Add(33, "丙", "198003");
    Add(33, "丁", "198004");
    Click(33);
    ASSERT_EQ(m_view.m_List->GetItemCount(), 4);

    // One person: one question naming the person; Cancel keeps the person.
    m_boxes.QueueAnswer(IDCANCEL);
    m_view.m_List->SelectItem(0);
    m_view.OnCommand(CBlackListMgmtDlg::IDC_DELETE);
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"确定要删除黑名单'甲'吗?"}));
    EXPECT_EQ(m_view.m_List->GetItemCount(), 4);
    m_boxes.Clear();
    m_view.m_List->SelectItem(0);
    m_view.OnCommand(CBlackListMgmtDlg::IDC_DELETE);
    EXPECT_EQ(Column(1), QStringList({"乙", "丙", "丁"}));

    // Several: one question with the count. When the server already lost them, each failure asks
    // until "do not ask again" is ticked, for this delete only.
    int asked = 0;
    m_view.m_fnAskChecked = [&](QWidget*, const QString& text, UINT, const QString& check, bool* checked) {
        ++asked;
        EXPECT_TRUE(text.startsWith(QStringLiteral("删除黑名单'"))) << text.toStdString();
        EXPECT_EQ(check, QStringLiteral("同一次删除操作不再提示"));
        *checked = true;
        return IDOK;
    };
    ZOLT_BLIST_FIND_COND c{};
    c.lChannel = 33;
    const std::int32_t h = ZOLT_FindBlackList(m_login, &c);
    ZOLT_BLIST_RECORD r{};
    while (ZOLT_FindNextBlackList(h, &r) == ZOLT_FIND_SUCCESS)
        ZOLT_DelBlackList(m_login, 33, r.dwRegisterID); // gone behind the page's back
    ZOLT_FindBlackListClose(h);
    m_boxes.Clear();
    for (int i = 0; i < 3; ++i)
        m_view.m_List->SelectItem(i);
    m_view.OnCommand(CBlackListMgmtDlg::IDC_DELETE);
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"确定删除选定的 3 项黑名单吗?"}));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(m_view.m_List->GetItemCount(), 0);

    // Nothing selected.
    m_boxes.Clear();
    m_view.OnCommand(CBlackListMgmtDlg::IDC_DELETE);
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"请先选择要编辑的黑名单"}));
}

TEST_F(BlacklistPage, ColumnsSortByTextAndBirthByValue)
{
    for (int i = 1; i <= 11; ++i)
        Add(33, QString::number(100 + i).toUtf8().constData(), i % 2 ? "199001" : "197006");
    Click(33);
    m_view.show();
    livetest::ClickHeader(m_view.m_List, 0);
    EXPECT_EQ(Column(0).mid(0, 3), QStringList({"1", "10", "11"})); // as text: 10 before 2
    livetest::ClickHeader(m_view.m_List, 0);
    EXPECT_EQ(Column(0).front(), "9");
    livetest::ClickHeader(m_view.m_List, 2);
    EXPECT_EQ(Column(2).front(), CUtilFunction::GetBirthDateText(197006));
    livetest::ClickHeader(m_view.m_List, 2);
    EXPECT_EQ(Column(2).front(), CUtilFunction::GetBirthDateText(199001));
}

TEST_F(BlacklistPage, AnImportShowsThePersonsItAddedOnceItEnds)
{
    Add(34, "钱一", "198001");
    Add(34, "钱二", "198102");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("名单.db"));
    {
        CBlacklistIOUtil io;
        ASSERT_TRUE(io.ExportBlacklist(34, DeviceAt(0)->GetDevID(), file));
    }
    Add(33, "赵一", "197001");
    Click(33);
    ASSERT_EQ(Column(1), QStringList({"赵一"}));
    // The exchange dialog closes once its work has ended.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* io = qobject_cast<CBlacklistIODlg*>(w); io && io->isVisible() && io->IsWorkDone() &&
                                                                 io->m_pProgress->value() == 100)
                io->close();
    });
    poll.start();
    {
        vfilechooser::CScript files;
        files.Queue(file);
        m_view.OnCommand(CBlackListMgmtDlg::IDC_IMPORT);
        ASSERT_EQ(files.Requests().size(), 1);
        EXPECT_FALSE(files.Requests()[0].save);
    }
    poll.stop();
    QStringList names = Column(1);
    names.sort();
    EXPECT_EQ(names, QStringList({"赵一", "钱一", "钱二"}));
}

// The picture file picked with the mouse and keyboard (添加图像, the file dialog, the path typed):
// a file larger than a server takes, a picture of more pixels than the program takes (a 12000 x
// 9000 photo) or one that is no picture the program can use, is refused with its one message and
// nothing is sent to the server; a JPEG and a PNG are shown and have their face found; a file
// whose bytes cannot be had is logged only; a second pick while the first is still being decoded
// replaces it.
TEST_F(BlacklistPage, APickedFileIsRefusedAtOnceUnlessItIsAUsablePicture)
{
    CAddBlacklistDlg dlg;
    dlg.m_nUnitID = UnitOf(33);
    dlg.EnsureInitDialog();
    dlg.show();
    QAbstractButton* add = nullptr;
    for (auto* b : dlg.findChildren<QAbstractButton*>())
        if (b->property("ctrlId").toInt() == CAddBlacklistDlg::IDC_ADD_PICTURE)
            add = b;
    ASSERT_NE(add, nullptr);
    QImage photo;
    ASSERT_TRUE(photo.loadFromData(PhotoOf(5), "JPEG"));
    pickedtest::CheckPicks(&dlg, [&] { QTest::mouseClick(add, Qt::LeftButton); },
                           dlg.m_pPicture, dlg.m_pCandidates, m_emu.FaceServer(0), m_boxes, photo, false);
}

// A picture picked as an icon file (its photo in a PNG entry, its directory saying 256 x 256)
// shows and has its face found as the same photo picked as a JPEG file does.
TEST_F(BlacklistPage, AnIconPickedShowsAndHasItsFaceFoundAsAJpegDoes)
{
    QImage photo;
    ASSERT_TRUE(photo.loadFromData(PhotoOf(5), "JPEG"));
    QTemporaryDir dir;
    const auto write = [&dir](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? f.fileName() : QString();
    };
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        photo.save(&b, "PNG");
    }
    const QString icoPath = write(QStringLiteral("人.ico"), iconcraft::IconOf(png));
    const QString jpgPath = write(QStringLiteral("人.jpg"), PhotoOf(5));
    ASSERT_FALSE(icoPath.isEmpty());
    ASSERT_FALSE(jpgPath.isEmpty());
    QSize shown[2];
    std::size_t found[2] = {};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i ? "the JPEG" : "the icon");
        CAddBlacklistDlg dlg;
        dlg.m_nUnitID = UnitOf(33);
        dlg.EnsureInitDialog();
        dlg.OnAddPicture(i ? jpgPath : icoPath);
        ASSERT_TRUE(WaitFor([&] { return !dlg.m_pPicture->IsDecoding(); }));
        ASSERT_FALSE(dlg.m_pPicture->IsEmpty());
        shown[i] = dlg.m_pPicture->CloneImage().size();
        std::vector<int> used;
        dlg.m_pCandidates->GetUsedIndexes(used);
        found[i] = used.size();
    }
    EXPECT_EQ(shown[0], photo.size());
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(found[0], 1u);
    EXPECT_EQ(found[0], found[1]);
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
}

// A picture picked as a file is decoded off the window's thread (the largest ones take seconds):
// while its decode is held, the window takes typing and its posted events, and shows nothing of
// the picture yet; once the decode goes on, the picture shows and its face is found, decoded once.
// A picture picked while an earlier one is still being decoded wins: the earlier one, let go
// later, is neither shown nor sent for detection. A dialog closed while its picture is being
// decoded is gone safely: the decode's picture goes nowhere.
TEST_F(BlacklistPage, APickedPictureIsDecodedWhileTheWindowGoesOnAnswering)
{
    QTemporaryDir dir;
    const auto write = [&dir](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? f.fileName() : QString();
    };
    const QString one = write(QStringLiteral("一.jpg"), PhotoOf(5));
    const QString two = write(QStringLiteral("二.jpg"), PhotoOf(6));
    ASSERT_FALSE(one.isEmpty());
    ASSERT_FALSE(two.isEmpty());
    // Holds the first decode of a dialog until let go; notes where and how often decodes ran.
    struct CGate {
        vtest::CHoldGate hold;
        std::atomic<bool> bOnWindowThread{false};
        std::atomic<int> nDecodes{0};
        void Install(CImageArea* area)
        {
            area->m_fnBeforeDecode = [this] {
                if (QThread::currentThread() == qApp->thread())
                    bOnWindowThread = true;
                if (nDecodes++ != 0 || bOnWindowThread)
                    return;
                hold.Hold();
            };
        }
        bool Held() { return hold.Reached(); }
        void LetGo() { hold.LetGo(); }
    };
    for (const bool bLater : {false, true}) {
        SCOPED_TRACE(bLater ? "a later picture" : "one picture");
        CGate gate;
        CAddBlacklistDlg dlg;
        dlg.m_nUnitID = UnitOf(33);
        dlg.EnsureInitDialog();
        dlg.show();
        gate.Install(dlg.m_pPicture);
        dlg.OnAddPicture(one);
        ASSERT_TRUE(WaitFor([&] { return gate.Held(); }));
        bool bPosted = false;
        QMetaObject::invokeMethod(&dlg, [&bPosted] { bPosted = true; }, Qt::QueuedConnection);
        EXPECT_TRUE(WaitFor([&] { return bPosted; }));
        QTest::keyClicks(dlg.m_editRemark, QStringLiteral("typed"));
        EXPECT_EQ(dlg.m_editRemark->text(), QStringLiteral("typed"));
        EXPECT_TRUE(dlg.m_pPicture->IsDecoding());
        EXPECT_TRUE(dlg.m_pPicture->IsEmpty());
        std::vector<int> used;
        dlg.m_pCandidates->GetUsedIndexes(used);
        EXPECT_TRUE(used.empty());
        if (bLater) {
            dlg.OnAddPicture(two);
            ASSERT_TRUE(WaitFor([&] { return !dlg.m_pPicture->IsDecoding(); }));
        }
        gate.LetGo();
        ASSERT_TRUE(WaitFor([&] { return !dlg.m_pPicture->IsDecoding(); }));
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(vtest::kHangGuardMs));
        vtest::DeliverQueued();
        EXPECT_FALSE(gate.bOnWindowThread);
        EXPECT_EQ(gate.nDecodes, bLater ? 2 : 1);
        const QByteArray shown = PhotoOf(bLater ? 6 : 5);
        EXPECT_EQ(dlg.m_pPicture->CloneImage(), vpic::Decode(shown.constData(), std::size_t(shown.size())));
        dlg.m_pCandidates->GetUsedIndexes(used);
        EXPECT_EQ(used.size(), 1u);
        EXPECT_TRUE(m_boxes.Boxes().isEmpty());
    }
    // Closed while its picture is being decoded.
    CGate gate;
    {
        CAddBlacklistDlg dlg;
        dlg.m_nUnitID = UnitOf(33);
        dlg.EnsureInitDialog();
        gate.Install(dlg.m_pPicture);
        dlg.OnAddPicture(one);
        ASSERT_TRUE(WaitFor([&] { return gate.Held(); }));
    }
    gate.LetGo();
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(vtest::kHangGuardMs));
    vtest::DeliverQueued();
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());
}

TEST_F(BlacklistPage, ToolbarButtonsSitInTheStripAndTakeClicksOverTheirWholeFace)
{
    m_view.show();
    // Each 90 x 20 at 3 px from the top, after the tree's 254 px, in three groups with a separator
    // of its own width between them.
    struct Case {
        CButtonST* button;
        int left;
        QString box;   // what the click says with no point and no row selected
    };
    const int sep = m_view.m_sepEdit->width();
    EXPECT_GT(sep, 0);
    EXPECT_EQ(m_view.m_sepEdit->pos(), QPoint(604, 3));
    EXPECT_EQ(m_view.m_sepFile->pos(), QPoint(784 + sep, 3));
    EXPECT_FALSE(m_view.m_sepRefresh->isVisible());
    const Case cases[] = {
        {m_view.m_btnEdit, 424, QStringLiteral("请先选择要编辑的黑名单")},
        {m_view.m_btnDelete, 514, QStringLiteral("请先选择要编辑的黑名单")},
        {m_view.m_btnImport, 604 + sep, QStringLiteral("请先选择要操作的监控点")},
        {m_view.m_btnExport, 694 + sep, QStringLiteral("请先选择要操作的监控点")},
    };
    EXPECT_EQ(m_view.m_btnAdd->geometry(), QRect(334, 3, 90, 20));
    EXPECT_EQ(m_view.m_btnCondition->geometry(), QRect(784 + 2 * sep, 3, 90, 20));
    // Each button shows its picture pair (90 x 20; under the mouse, and otherwise), the picture's
    // glyph at its left; its caption begins at (24, 4) after it and ends inside the button.
    const struct {
        CButtonST* button;
        UINT in, out;
    } pictures[] = {{m_view.m_btnAdd, 334, 333},    {m_view.m_btnEdit, 336, 335},   {m_view.m_btnDelete, 338, 337},
                    {m_view.m_btnImport, 353, 354}, {m_view.m_btnExport, 356, 355}, {m_view.m_btnRefresh, 358, 357},
                    {m_view.m_btnCondition, 218, 217}};
    for (const auto& p : pictures) {
        const std::string what = p.button->GetCaptionText().toStdString();
        EXPECT_EQ(vskin::GetBitmapImage(p.in).size(), QSize(90, 20)) << what;
        const QImage out = vskin::GetBitmapImage(p.out);
        ASSERT_EQ(out.size(), QSize(90, 20)) << what;
        const QImage shown = p.button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect glyph(4, 3, 15, 14);
        EXPECT_EQ(shown.copy(glyph), out.convertToFormat(QImage::Format_RGB32).copy(glyph)) << what;
        const QRect caption = p.button->GetCaptionRect();
        EXPECT_EQ(caption.topLeft(), QPoint(24, 4)) << what;
        EXPECT_LE(caption.left() + caption.width(), 88) << what;
    }
    for (const Case& c : cases) {
        EXPECT_EQ(c.button->geometry(), QRect(c.left, 3, 90, 20)) << c.box.toStdString();
        // Anywhere on the button: its middle and near its lower edge.
        for (const QPoint at : {QPoint(45, 10), QPoint(80, 17)}) {
            m_boxes.Clear();
            QTest::mouseClick(c.button, Qt::LeftButton, Qt::NoModifier, at);
            EXPECT_EQ(livetest::Texts(m_boxes), QStringList{c.box}) << at.x() << "," << at.y();
        }
    }
    // The condition button opens and closes the strip.
    QTest::mouseClick(m_view.m_btnCondition, Qt::LeftButton, Qt::NoModifier, QPoint(45, 17));
    EXPECT_TRUE(m_view.m_pQueryDlg->isVisible());
    QTest::mouseClick(m_view.m_btnCondition, Qt::LeftButton, Qt::NoModifier, QPoint(45, 17));
    EXPECT_FALSE(m_view.m_pQueryDlg->isVisible());
}

TEST_F(BlacklistPage, RegistersAPersonWithAFaceFromAPictureAndStartsOver)
{
    CAddBlacklistDlg dlg;
    dlg.m_nUnitID = UnitOf(33);
    dlg.EnsureInitDialog();
    ASSERT_NO_FATAL_FAILURE(AddFaceOf(dlg, 5));
    std::vector<int> used;
    dlg.m_pPersonPics->GetUsedIndexes(used);
    ASSERT_EQ(used.size(), 1u);
    ASSERT_NE(dlg.m_pPersonPics->GetFacePic(used[0])->GetFaceModel(), nullptr);
    dlg.m_pCandidates->GetUsedIndexes(used);
    EXPECT_TRUE(used.empty()); // the candidate moved
    {
        const QByteArray photo = PhotoOf(11);
        dlg.m_pPicture->SetImage(photo.constData(), std::size_t(photo.size()), 2);
        dlg.ResolveFaceImage(reinterpret_cast<const BYTE*>(photo.constData()), DWORD(photo.size()), 480, 360);
        dlg.m_editName->setText(QStringLiteral("王五"));
        Shot(&dlg, "register-person");
        dlg.m_pCandidates->RemoveAllFacePics();
        dlg.m_editName->clear();
    }

    // A picture without a face adds no candidate and says nothing.
    QImage plain(200, 150, QImage::Format_RGB32);
    plain.fill(QColor(30, 90, 160));
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    plain.save(&b, "JPG");
    EXPECT_TRUE(dlg.ResolveFaceImage(reinterpret_cast<const BYTE*>(bytes.constData()), DWORD(bytes.size()), 200, 150));
    dlg.m_pCandidates->GetUsedIndexes(used);
    EXPECT_TRUE(used.empty());
    EXPECT_TRUE(m_boxes.Boxes().isEmpty());

    // Validation: a name, and a certificate number unless the type is "无".
    dlg.OnOK();
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"注册黑名单失败(失败原因:用户名不能为空)"}));
    m_boxes.Clear();
    dlg.m_editName->setText(QString(31, QChar(0x5F20))); // 31 characters, 62 bytes of GBK
    dlg.OnOK();
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"注册黑名单失败(失败原因:证件号不能为空)"}));
    m_boxes.Clear();
    dlg.m_cbCertType->setCurrentIndex(0);
    dlg.m_cbLevel->setCurrentIndex(2);
    dlg.OnOK();
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"注册黑名单成功"}));
    EXPECT_TRUE(dlg.m_bChanged);
    // The form starts over: certificate type "身份证", level "中", sex "男", no pictures.
    EXPECT_EQ(dlg.m_cbCertType->currentText(), QStringLiteral("身份证"));
    EXPECT_EQ(dlg.m_cbLevel->currentText(), QStringLiteral("中"));
    EXPECT_EQ(dlg.m_cbSex->currentText(), QStringLiteral("男"));
    EXPECT_TRUE(dlg.m_editName->text().isEmpty());
    dlg.m_pPersonPics->GetUsedIndexes(used);
    EXPECT_TRUE(used.empty());

    // On the server: the name cut after a whole character, level high, one picture with its model.
    Click(33);
    ASSERT_EQ(m_view.m_List->GetItemCount(), 1);
    const auto* item = reinterpret_cast<CBlacklistItem*>(m_view.m_List->GetItemData(0));
    EXPECT_EQ(std::strlen(item->Name), 30u);
    EXPECT_EQ(item->Level, 3);
    ZOLT_BLIST_PICTURE pic{};
    ASSERT_TRUE(ZOLT_GetBlackListPicture(m_login, DWORD(item->RegisterID), &pic));
    EXPECT_EQ(pic.dwPicNum, 1u);
    EXPECT_GT(pic.struPic[0].dwModelLen, 0u);

    // An eleventh picture is refused.
    for (int i = 0; i < CAddBlacklistDlg::kPersonPictures; ++i)
        dlg.m_pPersonPics->AddFaceImage(QImage(20, 20, QImage::Format_RGB32), -1, 0, CFaceRect{});
    m_boxes.Clear();
    dlg.OnBnClickedBtnSelFacePic();
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"单条注册名单最多支持 10 张人脸图片"}));
}

TEST_F(BlacklistPage, EditingShowsThePicturesAndUpdatesThePersonInPlace)
{
    {
        CAddBlacklistDlg reg;
        reg.m_nUnitID = UnitOf(33);
        reg.EnsureInitDialog();
        ASSERT_NO_FATAL_FAILURE(AddFaceOf(reg, 3));
        ASSERT_NO_FATAL_FAILURE(AddFaceOf(reg, 7));
        reg.m_editName->setText(QStringLiteral("赵六"));
        reg.m_editCertNumber->setText(QStringLiteral("110105197001010011"));
        reg.OnOK();
        ASSERT_TRUE(reg.m_bChanged);
        m_boxes.Clear();
    }
    Click(33);
    ASSERT_EQ(m_view.m_List->GetItemCount(), 1);
    const CBlacklistItem before = *reinterpret_cast<CBlacklistItem*>(m_view.m_List->GetItemData(0));
    ZOLT_BLIST_PICTURE pics{};
    ASSERT_TRUE(ZOLT_GetBlackListPicture(m_login, DWORD(before.RegisterID), &pics));
    ASSERT_EQ(pics.dwPicNum, 2u);
    const DWORD firstLen = pics.struPic[0].dwPicLen, firstModel = pics.struPic[0].dwModelLen;

    CAddBlacklistDlg dlg;
    dlg.m_nUnitID = UnitOf(33);
    dlg.m_bEditMode = TRUE;
    dlg.m_Item = before;
    dlg.EnsureInitDialog();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("修改黑名单"));
    EXPECT_EQ(dlg.m_btnOK->text(), QStringLiteral("更新"));
    EXPECT_EQ(dlg.m_editName->text(), QStringLiteral("赵六"));
    std::vector<int> used;
    dlg.m_pPersonPics->GetUsedIndexes(used);
    EXPECT_EQ(used.size(), 2u); // the registered pictures

    Shot(&dlg, "edit-person");
    dlg.m_editName->setText(QStringLiteral("赵六一"));
    dlg.OnOK();
    EXPECT_EQ(livetest::Texts(m_boxes), QStringList({"更新黑名单成功"}));
    EXPECT_TRUE(dlg.m_bChanged);
    EXPECT_EQ(vtext::FromGbkField(dlg.m_Item.Name, sizeof dlg.m_Item.Name), QStringLiteral("赵六一"));

    Click(33);
    ASSERT_EQ(m_view.m_List->GetItemCount(), 1);
    const auto* after = reinterpret_cast<CBlacklistItem*>(m_view.m_List->GetItemData(0));
    EXPECT_EQ(after->RegisterID, before.RegisterID);
    EXPECT_EQ(after->GroupNo, before.GroupNo);
    EXPECT_EQ(after->Type, before.Type);
    EXPECT_EQ(m_view.m_List->GetItemText(0, 1), QStringLiteral("赵六一"));
    ZOLT_BLIST_PICTURE again{};
    ASSERT_TRUE(ZOLT_GetBlackListPicture(m_login, DWORD(before.RegisterID), &again));
    ASSERT_EQ(again.dwPicNum, 2u); // sent back with their models
    EXPECT_EQ(again.struPic[0].dwPicLen, firstLen);
    EXPECT_EQ(again.struPic[0].dwModelLen, firstModel);
}

} // namespace
