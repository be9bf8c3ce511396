// The pages and sub-pages of the camera settings window on records held in memory: what they
// show, what they store back and which controls the camera's capabilities enable.
#include "CamRes.h"
#include "CameraOper.h"
#include "IPCCameraCfgDlg.h"
#include "IPCFlashLightCfgDlg.h"
#include "IPCNetworkCfgDlg.h"
#include "IPCOtherCfgDlg.h"
#include "CamTitleDlg.h"
#include <gtest/gtest.h>
#include <vplat/msgbox.h>
#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <cstring>

namespace {

// Sends one key press per character straight to the widget, so its typing limits act after each
// key, which setText() would not exercise. sendEvent() returns after the event is handled, so the
// text can be read at once.
void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// Returns the item texts in list order, so a comparison also catches a wrong order or an extra
// item.
QStringList Items(const QComboBox* c)
{
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

// Library state of a first-family camera with n outputs whose records are distinct.
void SetOutputs(int n)
{
    // The earlier state goes first, since the pointers are overwritten below. For n = 0 nothing is
    // allocated, and FlashPageWithoutOutputsCopiesNothing relies on the logout having left
    // g_pIOOutParam null.
    LogoutCamera();
    g_struIOAbility = {};
    g_struIOAbility.byIOOutNum = std::uint8_t(n);
    if (n == 0)
        return;
    // The tests do not delete these arrays themselves; they are still in the library's globals
    // when TearDown calls LogoutCamera.
    g_pIOOutParam = new CAMERA_IOOUT_PARAM[n]();
    g_pIOOutParamOld = new CAMERA_IOOUT_PARAM[n]();
    g_pFlashParam = new CAMERA_FLASH_PARAM[n]();
    g_pFlashParamOld = new CAMERA_FLASH_PARAM[n]();
    for (int i = 0; i < n; ++i) {
        // The lead time tells the outputs apart: 100, 101, 102 for the first three. The nonzero
        // reserved bytes reveal a save that clears what the page does not own.
        g_pIOOutParam[i] = {20, 0, 1, std::uint16_t(100 + i), 1000u + i, 500, 3, 20, {0xAA, 0xBB}};
        g_pFlashParam[i] = {16, 1, {0x11, 0x22}, 0, 50, 18, 0, 6, 30, 0, {0x33, 0x44}};
        // The old records start equal to the current ones, as if just read from a camera.
        g_pIOOutParamOld[i] = g_pIOOutParam[i];
        g_pFlashParamOld[i] = g_pFlashParam[i];
    }
}

// Shared ground for the page tests: a zeroed video record, empty abilities and the second family.
// A test fills the globals first and creates its page afterwards, because the page takes its
// lists, ranges and values from them.
class CamtunePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(&g_struVideoParam, 0, sizeof g_struVideoParam);
        g_struAbilitySet.Reset();
        g_nCameraFamily = CAMERA_FAMILY_520;
        parent.resize(600, 400);
        // A child widget counts as visible only while its ancestors are shown, so without this the
        // isVisible() checks would fail.
        parent.show();
    }
    void TearDown() override
    {
        // The pages are locals of the test bodies, so they are gone before the globals they work
        // on are reset here.
        LogoutCamera();
        g_struAbilitySet.Reset();
        g_nCameraFamily = CAMERA_FAMILY_NONE;
    }
    QWidget parent;
    // Collects the message boxes a page raises, so that a test can read their number and texts.
    vmsgbox::CRecorder boxes;
};

// ---- Flash light and IO output page ----

TEST_F(CamtunePages, FlashPageKeepsEditsPerOutput)
{
    // Changing the selection first stores the edits into the record of the output being left, then
    // shows the record of the new one. Here 777 goes into record 0, 101 appears, 888 goes into
    // record 1, and 777 comes back.
    SetOutputs(3);
    CIPCFlashLightCfgDlg page;
    ASSERT_TRUE(page.Create(CIPCFlashLightCfgDlg::IDD, &parent));
    auto* list = FindCtrl<QComboBox>(&page, IDC_CMB_IOOUT);
    auto* lead = FindCtrl<QLineEdit>(&page, IDC_EDT_LEAD_TIME);
    ASSERT_EQ(Items(list), (QStringList{"IO输出口 1", "IO输出口 2", "IO输出口 3"}));
    // 100 is the lead time of output 1, so creating the page selects the first output.
    EXPECT_EQ(lead->text(), "100");

    lead->setText("777");
    list->setCurrentIndex(1); // the edit goes into output 1's record
    EXPECT_EQ(g_pIOOutParam[0].wLeadTime, 777);
    EXPECT_EQ(lead->text(), "101");
    lead->setText("888");
    list->setCurrentIndex(0);
    EXPECT_EQ(lead->text(), "777"); // the edited value, not the camera's
    EXPECT_EQ(g_pIOOutParam[1].wLeadTime, 888);

    // SaveParam copies only the selected output; the bytes the page does not set stay.
    lead->setText("555");
    // The third output was never selected and must keep its 102, while the second keeps the 888
    // stored when the selection left it.
    page.SaveParam();
    EXPECT_EQ(g_pIOOutParam[0].wLeadTime, 555);
    EXPECT_EQ(g_pIOOutParam[1].wLeadTime, 888);
    EXPECT_EQ(g_pIOOutParam[2].wLeadTime, 102);
    EXPECT_EQ(g_pIOOutParam[0].byRes[1], 0xBB);
    EXPECT_EQ(g_pFlashParam[0].byRes1[0], 0x11);
    EXPECT_EQ(g_pFlashParam[0].byRes2[1], 0x44);
    EXPECT_EQ(g_pIOOutParam[0].dwSize, 20u);
}

TEST_F(CamtunePages, FlashPageEditsStayWithinTheirFields)
{
    // Out-of-range input is treated in two ways. "-3" for a minute becomes 0, the lower limit,
    // while "-5" for the pulse interval loses its sign and becomes 5.
    SetOutputs(1);
    CIPCFlashLightCfgDlg page;
    ASSERT_TRUE(page.Create(CIPCFlashLightCfgDlg::IDD, &parent));
    page.show();
    // The duration is limited by length: the tenth digit of "1234567890" is refused, although that
    // number would still fit an unsigned 32-bit field.
    const struct {
        int id;
        const char* typed;
        const char* shown;
    } cases[] = {
        {IDC_EDT_START_HOUR, "25", "23"},  {IDC_EDT_END_MINUTE, "-3", "0"},     {IDC_EDT_START_MINUTE, "75", "59"},
        {IDC_EDT_LEAD_TIME, "70000", "65535"}, // the record holds 16 bits
        {IDC_EDT_PULSE_INTERVAL, "-5", "5"},  // no negative microseconds
        {IDC_EDT_DURATION, "1234567890", "123456789"},
    };
    for (const auto& c : cases) {
        auto* e = FindCtrl<QLineEdit>(&page, c.id);
        // The time edits start disabled because the time window is off, and Qt does not hand key
        // presses to a disabled widget.
        e->setEnabled(true);
        e->clear();
        Type(e, QString::fromUtf8(c.typed));
        EXPECT_EQ(e->text(), QString::fromUtf8(c.shown)) << c.id;
    }
    // The save takes what the edits now show, so the limited values reach the record and not the
    // typed ones.
    page.SaveParam();
    EXPECT_EQ(g_pIOOutParam[0].wLeadTime, 65535);
    EXPECT_EQ(g_pIOOutParam[0].dwPulseInterval, 5u);
    EXPECT_EQ(g_pIOOutParam[0].dwDuration, 123456789u);
}

TEST_F(CamtunePages, FlashPageEnablingFollowsTheBoxes)
{
    // The record made here has the time window and the brightness detection off, which is the
    // state the first checks expect.
    SetOutputs(1);
    CIPCFlashLightCfgDlg page;
    ASSERT_TRUE(page.Create(CIPCFlashLightCfgDlg::IDD, &parent));
    // From the first display: time window off, brightness detection off.
    for (int id : {IDC_EDT_START_HOUR, IDC_EDT_START_MINUTE, IDC_EDT_END_HOUR, IDC_EDT_END_MINUTE, IDC_SPIN_START_HOUR,
                   IDC_SPIN_END_MINUTE})
        EXPECT_FALSE(FindCtrl(&page, id)->isEnabled()) << id;
    EXPECT_FALSE(FindCtrl(&page, IDC_SLD_THRESHOLD)->isEnabled());

    // click() acts like a user's press and emits clicked as well as toggled; setChecked() would
    // emit toggled alone.
    FindCtrl<QCheckBox>(&page, IDC_CHK_FLASH_TIME)->click();
    EXPECT_TRUE(FindCtrl(&page, IDC_EDT_END_HOUR)->isEnabled());
    EXPECT_TRUE(FindCtrl(&page, IDC_SPIN_END_HOUR)->isEnabled());
    // Index 1 switches the detection on. It frees the threshold slider at once and is saved as 1
    // below.
    FindCtrl<QComboBox>(&page, IDC_CMB_BRIGHT_DETECT)->setCurrentIndex(1);
    EXPECT_TRUE(FindCtrl(&page, IDC_SLD_THRESHOLD)->isEnabled());

    // The tip text depends on the control: a percent sign for the duty cycle, a bare number for
    // the frequency multiple.
    FindCtrl<QSlider>(&page, IDC_SLD_DUTY_CYCLE)->setValue(30);
    EXPECT_EQ(page.ToolTipText(IDC_SLD_DUTY_CYCLE), "30%");
    FindCtrl<QSlider>(&page, IDC_SLD_FREQ_MULTIPLE)->setValue(7);
    EXPECT_EQ(page.ToolTipText(IDC_SLD_FREQ_MULTIPLE), "7");

    // The spin button steps its buddy within its range.
    auto* spin = FindCtrl<CSpinButton>(&page, IDC_SPIN_START_HOUR);
    FindCtrl<QLineEdit>(&page, IDC_EDT_START_HOUR)->setText("23");
    // 23 is the upper end. A step up stays there instead of wrapping to 0, and the step down then
    // gives the 22 that is saved.
    spin->Step(1);
    EXPECT_EQ(FindCtrl<QLineEdit>(&page, IDC_EDT_START_HOUR)->text(), "23");
    spin->Step(-1);
    page.SaveParam();
    EXPECT_EQ(g_pFlashParam[0].byStartHour, 22);
    EXPECT_EQ(g_pFlashParam[0].byTimeEnable, 1);
    EXPECT_EQ(g_pFlashParam[0].byBrightDetect, 1);
    EXPECT_EQ(g_pIOOutParam[0].byDutyCycle, 30);
}

TEST_F(CamtunePages, FlashPageWithoutOutputsCopiesNothing)
{
    // With no outputs the record pointers are null and the list is empty, so both display and save
    // have to do without a selected record. The lead time then shows 0.
    SetOutputs(0);
    CIPCFlashLightCfgDlg page;
    ASSERT_TRUE(page.Create(CIPCFlashLightCfgDlg::IDD, &parent));
    EXPECT_EQ(FindCtrl<QComboBox>(&page, IDC_CMB_IOOUT)->count(), 0);
    EXPECT_EQ(FindCtrl<QLineEdit>(&page, IDC_EDT_LEAD_TIME)->text(), "0");
    page.SaveParam();
    EXPECT_EQ(g_pIOOutParam, nullptr);
}

TEST_F(CamtunePages, FlashPageKeepsAValueWithoutItem)
{
    SetOutputs(1);
    // No item stands for 3, so nothing is selected, and a save without a selection must leave the
    // byte alone. The white balance list acts differently: there an unknown value is replaced by
    // that of the first item.
    g_pIOOutParam[0].byActiveState = 3;
    CIPCFlashLightCfgDlg page;
    ASSERT_TRUE(page.Create(CIPCFlashLightCfgDlg::IDD, &parent));
    EXPECT_EQ(FindCtrl<QComboBox>(&page, IDC_CMB_IO_ACTIVE)->currentIndex(), -1);
    page.SaveParam();
    EXPECT_EQ(g_pIOOutParam[0].byActiveState, 3);
}

// ---- Network page ----

class NetworkPage : public CamtunePages {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because it chooses the second family, which the next
        // line replaces with the first.
        CamtunePages::SetUp();
        g_nCameraFamily = CAMERA_FAMILY_315;
        // The fill pattern marks the bytes the page does not own, so a save that touches them
        // shows. The same is done for the FTP record with another value.
        std::memset(&g_struUploadParam, 0x5A, sizeof g_struUploadParam);
        g_struUploadParam.byAutoUploadSD = 0;
        std::memset(&g_struFtpParam, 0x6B, sizeof g_struFtpParam);
        g_struFtpParam.dwEnable = 1;
        // strcpy() writes the NUL too, so the text ends properly although the bytes behind it
        // still hold the pattern.
        std::strcpy(g_struFtpParam.sServer, "10.1.2.3");
        g_struFtpParam.dwPort = 21;
        std::strcpy(g_struFtpParam.sUserName, "ftpuser");
        std::strcpy(g_struFtpParam.sPassword, "secret");
        g_struFtpParam.dwDirLevel = 2;
        g_struFtpParam.wFirstDirMode = 4; // no item carries 4
        g_struFtpParam.wSecondDirMode = 2;
    }
};

TEST_F(NetworkPage, DirectoryListsUseTheItemData)
{
    // The record's first directory mode 4 matches no item, so the list falls back to its "please
    // select" entry.
    CIPCNetworkCfgDlg page;
    ASSERT_TRUE(page.Create(CIPCNetworkCfgDlg::IDD, &parent));
    auto* level = FindCtrl<QComboBox>(&page, IDC_CMB_DIR_LEVEL);
    auto* first = FindCtrl<QComboBox>(&page, IDC_CMB_FIRST_DIR);
    auto* second = FindCtrl<QComboBox>(&page, IDC_CMB_SECOND_DIR);
    EXPECT_EQ(first->currentText(), "请选择");
    EXPECT_EQ(FindCtrl<QLineEdit>(&page, IDC_IP_FTP_SERVER)->text(), "10.1.2.3");
    EXPECT_EQ(FindCtrl<QLineEdit>(&page, IDC_EDT_FTP_USER)->text(), "ftpuser");

    // Unlike the active state on the flash light page, the unknown 4 is not kept: the entry shown
    // carries 0, and 0 is saved.
    page.SaveParam();
    EXPECT_EQ(g_struFtpParam.wFirstDirMode, 0);
    // The item at index 4 saves 5, which shows that the record receives the item's data and not
    // its position.
    first->setCurrentIndex(4); // "使用时间"
    page.SaveParam();
    EXPECT_EQ(g_struFtpParam.wFirstDirMode, 5);
    EXPECT_EQ(g_struFtpParam.wSecondDirMode, 2);

    // The level drops from 2 to 0, and a root upload has no directories. The lists are reset as
    // well as disabled, so the save below writes 0 for both modes and not the earlier 5 and 2.
    level->setCurrentIndex(0); // root: both lists back to "请选择" and disabled
    EXPECT_EQ(first->currentIndex(), 0);
    EXPECT_EQ(second->currentIndex(), 0);
    EXPECT_FALSE(first->isEnabled());
    EXPECT_FALSE(second->isEnabled());
    page.SaveParam();
    EXPECT_EQ(g_struFtpParam.dwDirLevel, 0u);
    EXPECT_EQ(g_struFtpParam.wFirstDirMode, 0);
    EXPECT_EQ(g_struFtpParam.wSecondDirMode, 0);
    // Bytes the page does not own keep the camera's values.
    EXPECT_EQ(g_struFtpParam.byRes[23], 0x6B);
    EXPECT_EQ(g_struUploadParam.byRes2[0], 0x5A);
}

TEST_F(NetworkPage, FtpOffDisablesItsControlsOnly)
{
    CIPCNetworkCfgDlg page;
    ASSERT_TRUE(page.Create(CIPCNetworkCfgDlg::IDD, &parent));
    // The record starts with FTP enabled, so one click switches it off.
    FindCtrl<QCheckBox>(&page, IDC_CHK_ENABLE_FTP)->click();
    // The loop relies on the control ids running without a gap from the server to the second
    // directory list. An id placed between them must belong to a control of this page that FTP
    // switches, as the result of FindCtrl is used directly.
    for (int id = IDC_IP_FTP_SERVER; id <= IDC_CMB_SECOND_DIR; ++id)
        EXPECT_FALSE(FindCtrl(&page, id)->isEnabled()) << id;
    EXPECT_TRUE(FindCtrl(&page, IDC_CHK_UPLOAD_SD)->isEnabled());
    FindCtrl<QCheckBox>(&page, IDC_CHK_UPLOAD_SD)->click();
    page.SaveParam();
    EXPECT_EQ(g_struFtpParam.dwEnable, 0u);
    EXPECT_EQ(g_struUploadParam.byAutoUploadSD, 1);
}

TEST_F(NetworkPage, PortStaysAValidPort)
{
    CIPCNetworkCfgDlg page;
    ASSERT_TRUE(page.Create(CIPCNetworkCfgDlg::IDD, &parent));
    page.show();
    auto* port = FindCtrl<QLineEdit>(&page, IDC_EDT_FTP_PORT);
    port->clear();
    // The sign is dropped, and 70000 is then held at 65535.
    Type(port, "-70000");
    EXPECT_EQ(port->text(), "65535"); // no sign, and nothing above the largest port
    EXPECT_TRUE(page.CheckParam());
    // The edit accepts 0, so the lower limit is enforced by CheckParam when the page is checked.
    port->setText("0");
    EXPECT_FALSE(page.CheckParam());
    // A count of one also shows that the successful check before it raised no message.
    ASSERT_EQ(boxes.Boxes().size(), 1);
    EXPECT_EQ(boxes.Boxes()[0].text, "FTP端口必须在1到65535之间");
    FindCtrl<QCheckBox>(&page, IDC_CHK_ENABLE_FTP)->click(); // with FTP off the port does not matter
    EXPECT_TRUE(page.CheckParam());
}

TEST_F(NetworkPage, PasswordOfFifteenBytesFitsWithItsNul)
{
    CIPCNetworkCfgDlg page;
    ASSERT_TRUE(page.Create(CIPCNetworkCfgDlg::IDD, &parent));
    page.show();
    auto* pw = FindCtrl<QLineEdit>(&page, IDC_EDT_FTP_PASSWORD);
    pw->clear();
    // Seventeen letters are typed and the last two are refused: fifteen bytes and the NUL fill the
    // field.
    Type(pw, "abcdefghijklmnopq");
    EXPECT_EQ(pw->text(), "abcdefghijklmno");
    auto* user = FindCtrl<QLineEdit>(&page, IDC_EDT_FTP_USER);
    user->clear();
    // The limit counts encoded bytes and not characters. This character takes two bytes, so
    // fifteen of them make the 30 measured below, and a sixteenth would make 32 and leave no room
    // for the NUL.
    Type(user, QString(16, QChar(0x4E2D)));
    EXPECT_EQ(user->text().size(), 15);
    page.SaveParam();
    EXPECT_STREQ(g_struFtpParam.sPassword, "abcdefghijklmno");
    EXPECT_EQ(std::strlen(g_struFtpParam.sUserName), 30u);
}

// ---- Other page ----

TEST_F(CamtunePages, OtherPageOffersTheListedImageModes)
{
    // The scene flag is missing, so its box stays visible on this family but is empty and
    // disabled.
    g_struAbilitySet.imageMode.dwFlags = IMG_POWERLINE | IMG_MIRROR;
    g_struAbilitySet.imageMode.powerLine = {0, 1};
    // 7 has no text and is left out, so two items remain.
    g_struAbilitySet.imageMode.mirror = {0, 1, 7};
    g_struVideoParam.byMirror = 1;
    g_struVideoParam.bySceneMode = 9;
    CIPCOtherCfgDlg page;
    ASSERT_TRUE(page.Create(CIPCOtherCfgDlg::IDD, &parent));
    page.show();
    auto* mirror = FindCtrl<QComboBox>(&page, IDC_CMB_MIRROR);
    auto* scene = FindCtrl<QComboBox>(&page, IDC_CMB_SCENE);
    EXPECT_EQ(Items(mirror), (QStringList{"关闭", "左右"}));
    EXPECT_EQ(mirror->currentText(), "左右");
    EXPECT_TRUE(scene->isVisible());
    EXPECT_EQ(scene->count(), 0);
    EXPECT_FALSE(scene->isEnabled());
    auto* date = FindCtrl<QDateEdit>(&page, IDC_DATE_PICKER);
    // The picker moves a date outside its range to the nearest end: 2001 becomes the first day of
    // 2004, and 2040 the last day of 2037.
    date->setDate(QDate(2001, 5, 5));
    EXPECT_EQ(date->date(), QDate(2004, 1, 1));
    date->setDate(QDate(2040, 5, 5));
    EXPECT_EQ(date->date(), QDate(2037, 12, 31));

    FindCtrl<QComboBox>(&page, IDC_CMB_ANTI_FLICKER)->setCurrentIndex(1);
    FindCtrl<QCheckBox>(&page, IDC_CHK_SET_TIME)->click();
    date->setDate(QDate(2026, 3, 14));
    FindCtrl<QTimeEdit>(&page, IDC_TIME_PICKER)->setTime(QTime(9, 30, 5));
    page.SaveParam();
    EXPECT_EQ(g_struVideoParam.byPowerLineFrequency, 1);
    EXPECT_EQ(g_struVideoParam.bySceneMode, 9); // an empty box keeps its byte
    EXPECT_TRUE(g_bSetCameraTime);
    const CAMERA_TIME want{2026, 3, 14, 9, 30, 5};
    // Comparing the whole record covers the six fields in one go, including their order.
    EXPECT_EQ(std::memcmp(&g_struCameraTime, &want, sizeof want), 0);
    // This fixture's TearDown does not clear the flag, so the test does it itself.
    g_bSetCameraTime = FALSE;
}

TEST_F(CamtunePages, OtherPageHidesImageModesOnTheFirstFamily)
{
    // The family must be changed before the page is created, because SetUp has chosen the other
    // one.
    g_nCameraFamily = CAMERA_FAMILY_315;
    g_struVideoParam.byPowerLineFrequency = 1;
    CIPCOtherCfgDlg page;
    ASSERT_TRUE(page.Create(CIPCOtherCfgDlg::IDD, &parent));
    page.show();
    for (int id : {IDC_CMB_ANTI_FLICKER, IDC_CMB_MIRROR, IDC_CMB_SCENE, IDC_LBL_MIRROR, IDC_GRP_IMAGE})
        EXPECT_FALSE(FindCtrl(&page, id)->isVisible()) << id;
    // The hidden anti-flicker box must not take part in the save, or the 1 in the record could be
    // lost.
    page.SaveParam();
    EXPECT_EQ(g_struVideoParam.byPowerLineFrequency, 1);
}

// ---- Image sub-pages ----

template <class T>
std::unique_ptr<T> MakeSub(QWidget* parent)
{
    // The caller owns the sub-page, which is deleted at the end of the test body, before the
    // fixture's parent widget. A QObject that goes first leaves its parent's child list, so it is
    // not deleted twice.
    auto p = std::make_unique<T>();
    // EXPECT is used because the ASSERT macros contain a plain return and do not compile in a
    // function that returns a value.
    EXPECT_TRUE(p->Create(parent));
    return p;
}

// Mode 0 is in the camera's list but has no text, so the values 1, 2 and 3 give three items. The
// gain range of 10 to 400 ends at 255, the largest value of a byte.
TEST_F(CamtunePages, WhiteBalanceListsOnlyValuesWithTexts)
{
    auto& wb = g_struAbilitySet.whiteBalance;
    wb.dwFlags = WB_MODE | WB_BGAIN;
    wb.mode = {0, 1, 2, 3};
    wb.bGain = {10, 400};
    g_struVideoParam.byWhiteBalanceMode = 7; // no item: the first is shown and saved
    g_struVideoParam.byWhiteBalanceBGain = 250;
    auto page = MakeSub<CWhiteBalanceDlg>(&parent);
    page->show();
    EXPECT_EQ(Items(page->m_pCmbMode), (QStringList{"自动白平衡1", "自动白平衡2", "自动控制"}));
    EXPECT_TRUE(page->m_pSldR->isVisible()); // both gain rows shown, only blue enabled
    EXPECT_FALSE(page->m_pSldR->isEnabled());
    EXPECT_TRUE(page->m_pSldB->isEnabled());
    EXPECT_EQ(page->m_pSldB->maximum(), 255); // a range beyond the record's byte is cut
    // The unknown mode 7 has been replaced on display by the first item, so the save writes 1
    // although nobody touched the list.
    page->StoreParam();
    EXPECT_EQ(g_struVideoParam.byWhiteBalanceMode, 1);
    EXPECT_EQ(g_struVideoParam.byWhiteBalanceBGain, 250);
}

TEST_F(CamtunePages, ExposureChoosesListedTimesOrAUserTime)
{
    auto& ex = g_struAbilitySet.exposure;
    ex.dwFlags = EXP_SET;
    // The codes 4 and 14 become 40000 us and 10 us in the order listed, and 99 has no text and is
    // dropped. The user range adds the last item.
    ex.set = {4, 14, 99};
    ex.userSet = {10, 40000};
    g_struAbilitySet.iris.dwFlags = 1;
    g_struAbilitySet.iris.mode = {0, 1};

    // A listed time equals this value, so that item is selected and the edit for a user time stays
    // hidden.
    g_struVideoParam.dwExposureTime = 40000;
    {
        auto page = MakeSub<CExposureDlg>(&parent);
        page->show();
        EXPECT_EQ(Items(page->m_pCmbTime), (QStringList{"40000 us", "10 us", "自定义"}));
        EXPECT_EQ(page->m_pCmbTime->currentText(), "40000 us");
        EXPECT_FALSE(page->m_pEdtUser->isVisible());
    }
    // None of these records matches a listed time, so each opens on the user item. "50000" is held
    // at 40000 while typing, but "5" must be let through because it may begin a longer number; the
    // save raises it to 10. A record of 3 is raised likewise without any typing.
    const struct {
        int record;
        const char* typed; // null: saved as loaded
        const char* shownWhileTyping;
        int saved;
    } cases[] = {
        {12345, nullptr, nullptr, 12345},
        {12345, "50000", "40000", 40000},
        {12345, "5", "5", 10},
        {3, nullptr, nullptr, 10},
    };
    for (const auto& c : cases) {
        // A new page is made for each row because the page takes its time from the record when it
        // is created.
        g_struVideoParam.dwExposureTime = c.record;
        auto page = MakeSub<CExposureDlg>(&parent);
        page->show();
        EXPECT_EQ(page->m_pCmbTime->currentText(), "自定义");
        EXPECT_TRUE(page->m_pEdtUser->isVisible());
        EXPECT_EQ(FindCtrl<QLabel>(page.get(), IDC_LBL_EXPOSURE_RANGE)->text(), "(10 - 40000) us");
        if (c.typed) {
            page->m_pEdtUser->clear();
            Type(page->m_pEdtUser, c.typed);
            EXPECT_EQ(page->m_pEdtUser->text(), c.shownWhileTyping);
        }
        page->SaveParam();
        EXPECT_EQ(g_struVideoParam.dwExposureTime, c.saved) << c.record << " " << (c.typed ? c.typed : "");
    }
    // Min above Max: a user value is saved as Max; a negative range never gives a negative time.
    ex.userSet = {500, 100};
    // 7 raised to the minimum of 500 and then cut to the maximum gives 100. In the other order it
    // would end at 500, so the maximum has the last word.
    g_struVideoParam.dwExposureTime = 7;
    auto page = MakeSub<CExposureDlg>(&parent);
    page->SaveParam();
    EXPECT_EQ(g_struVideoParam.dwExposureTime, 100);
    // The record still holds 100 from the step before. The maximum of -10 would pull it below
    // zero, and the saved 0 shows that the result is held at zero or above.
    ex.userSet = {-50, -10};
    auto negative = MakeSub<CExposureDlg>(&parent);
    negative->SaveParam();
    EXPECT_EQ(g_struVideoParam.dwExposureTime, 0);
}

TEST_F(CamtunePages, WdrSlidersFollowRangesAndMode)
{
    auto& wdr = g_struAbilitySet.wdr;
    // Contrast is the one slider whose ability is marked as read. A slider needs both its own
    // range and a mode that is switched on, so two of the three stay disabled throughout.
    wdr.dwFlags = WDR_ENABLED | WDR_CONTRAST;
    wdr.enabled = {0, 1, 2};
    g_struVideoParam.byWDRMode = 0;
    auto page = MakeSub<CWDRDlg>(&parent);
    page->show();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(page->m_pSld[i]->isVisible()) << i;
    EXPECT_FALSE(page->m_pSld[0]->isEnabled());
    EXPECT_FALSE(page->m_pSld[2]->isEnabled()); // mode "不启用"
    // The change of mode takes effect at once, without a save or a new page.
    page->m_pCmbMode->setCurrentIndex(1);      // "启用"
    EXPECT_TRUE(page->m_pSld[2]->isEnabled());
    EXPECT_FALSE(page->m_pSld[0]->isEnabled()); // its range was not read
}

TEST_F(CamtunePages, DayNightLevelsSpanTheirLists)
{
    auto& dn = g_struAbilitySet.dayNight;
    dn.dwFlags = DN_TYPE | DN_SCHEDULE | DN_DAYTONIGHT | DN_NIGHTTODAY;
    dn.type = {0, 1, 2};
    // The list is not sorted, and the slider runs from its smallest to its largest entry, 10 to
    // 50; taking the first and last would give 10 to 30.
    dn.dayToNight = {10, 50, 30};
    // night to day: present, but empty: the default range stays
    auto page = MakeSub<CDayNightFilterDlg>(&parent);
    EXPECT_EQ(page->m_pSld[0]->minimum(), 10);
    EXPECT_EQ(page->m_pSld[0]->maximum(), 50);
    EXPECT_EQ(page->m_pSld[1]->maximum(), 100);
    EXPECT_FALSE(page->m_pSld[2]->isEnabled());

    // dn refers to the global abilities, so the page made next sees the cleared bit, while the
    // first page keeps the ranges it was given.
    dn.dwFlags &= ~DN_SCHEDULE; // levels present but no schedule: all three off at the default range
    auto off = MakeSub<CDayNightFilterDlg>(&parent);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(off->m_pSld[i]->isEnabled()) << i;
        EXPECT_EQ(off->m_pSld[i]->maximum(), 100) << i;
    }
}

TEST_F(CamtunePages, NoiseReductionModesEnableTheirSliders)
{
    // Mode 1 uses the first slider and mode 2 the other two. The ranges 3 to 30 and 4 to 40
    // differ, so the checks by control id show which slider got which.
    auto& nr = g_struAbilitySet.noiseReduction;
    nr.dwFlags = DNR_ENABLE | DNR_LEVEL | DNR_SPECTRAL | DNR_TEMPORAL;
    nr.enable = {0, 1, 2};
    nr.spectral = {3, 30};
    nr.temporal = {4, 40};
    g_struVideoParam.byDnrMode = 1;
    auto page = MakeSub<CNoiseReductionDlg>(&parent);
    EXPECT_TRUE(page->m_pSld[0]->isEnabled());
    EXPECT_FALSE(page->m_pSld[1]->isEnabled());
    page->m_pCmbMode->setCurrentIndex(2);
    EXPECT_FALSE(page->m_pSld[0]->isEnabled());
    EXPECT_TRUE(page->m_pSld[1]->isEnabled());
    EXPECT_TRUE(page->m_pSld[2]->isEnabled());
    // The slider labelled temporal (5061) takes the spectral range.
    EXPECT_EQ(FindCtrl<QSlider>(page.get(), IDC_SLD_DNR_SPECTRAL)->maximum(), 30);
    EXPECT_EQ(FindCtrl<QSlider>(page.get(), IDC_SLD_DNR_TEMPORAL)->maximum(), 40);
}

// ---- CCD page ----

TEST_F(CamtunePages, CcdPageShowsOneSubPageInsideItsTabControl)
{
    CIPCCameraCfgDlg page;
    ASSERT_TRUE(page.Create(CIPCCameraCfgDlg::IDD, &parent));
    page.show();
    // The sub-pages lie inside the tab control, 2 pixels from the left, 25 from the top below the
    // tabs, and 4 from the right and bottom. A control of 300 by 200 would give them 294 by 171 at
    // (2, 25).
    const QRect area = page.TabControl()->rect().adjusted(2, 25, -4, -4);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(page.SubPage(i)->geometry(), area) << i;
        EXPECT_EQ(page.SubPage(i)->isVisible(), i == 0) << i;
    }
    // Switching the tab must hide the old sub-page as well as show the new one, so all five are
    // checked again.
    page.TabBar()->setCurrentIndex(4);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(page.SubPage(i)->isVisible(), i == 4) << i;
}

// A CCD page whose fourth sub-page cannot be made.
class CFailingCameraPage : public CIPCCameraCfgDlg {
protected:
    // Index 3 is the day and night sub-page. The other indexes go to the real function, so what is
    // missing later results from this single failure.
    BOOL CreateSubPage(int index) override { return index == 3 ? FALSE : CIPCCameraCfgDlg::CreateSubPage(index); }
};

TEST_F(CamtunePages, CcdSaveSkipsSubPagesThatWereNeverMade)
{
    g_struAbilitySet.whiteBalance.dwFlags = WB_MODE;
    g_struAbilitySet.whiteBalance.mode = {1, 2};
    g_struVideoParam.byWhiteBalanceMode = 2;
    std::memset(&g_struVideoParam.byDayNightMode, 0xEE, 1);
    // Covers the noise reduction mode and the three bytes after it. The marks stand for camera
    // values that a sub-page that was never made must not overwrite.
    std::memset(&g_struVideoParam.byDnrMode, 0xDD, 4);
    CFailingCameraPage page;
    // Creating the page still succeeds. The sub-pages before the failure exist, but creation stops
    // there, so the fifth is missing too although nothing would have made it fail.
    ASSERT_TRUE(page.Create(CIPCCameraCfgDlg::IDD, &parent));
    EXPECT_TRUE(page.m_dlgWdr.IsCreated());
    EXPECT_FALSE(page.m_dlgDayNight.IsCreated());
    EXPECT_FALSE(page.m_dlgNoiseReduction.IsCreated());
    EXPECT_EQ(page.TabBar()->count(), 5);
    const CAMERA_VIDEO_PARAM before = g_struVideoParam;
    // The save must pass over the two missing sub-pages and still store those that exist; white
    // balance mode 2 comes back unchanged through its list.
    page.SaveParam();
    EXPECT_EQ(g_struVideoParam.byDayNightMode, 0xEE);
    EXPECT_EQ(std::memcmp(&g_struVideoParam.byDnrMode, &before.byDnrMode, 4), 0);
    EXPECT_EQ(g_struVideoParam.byWhiteBalanceMode, 2);
}

} // namespace

// ---- the library's skinned dialog ----

// Its title buttons stand at y 3 .. 23; a press on the close button starts no window move and
// closes the window only when released on the button; a press elsewhere on the title moves it.
TEST(CamTitleDlg, ThePressOnTheCloseButtonMovesNothingAndItsReleaseCloses)
{
    CColorTitleDlg dlg;
    dlg.resize(400, 300);
    dlg.InitDialog();
    dlg.show();
    const QRect close = dlg.GetTitleRects().closeBtn;
    EXPECT_EQ(close.top(), 3);
    // top() + height() is the first row below the button. QRect::bottom() would give 22, the last
    // row inside it.
    EXPECT_EQ(close.top() + close.height(), 23);
    const QPoint at = dlg.pos();

    QTest::mousePress(&dlg, Qt::LeftButton, {}, close.center());
    QTest::mouseMove(&dlg, close.center() + QPoint(-80, 60));
    // The release is 80 pixels left of and 60 below the button's centre, so the press is
    // abandoned: no close and, since it began on the button, no move.
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, close.center() + QPoint(-80, 60));
    QApplication::processEvents();
    EXPECT_EQ(dlg.pos(), at);
    EXPECT_TRUE(dlg.isVisible());

    // This point lies on the title band away from the buttons and the icon place, so the same
    // gesture now drags the window.
    const QPoint title(150, 10);
    QTest::mousePress(&dlg, Qt::LeftButton, {}, title);
    QTest::mouseMove(&dlg, title + QPoint(30, 20));
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, title + QPoint(30, 20));
    EXPECT_NE(dlg.pos(), at);

    // The button's rectangle is in the window's own coordinates, so it still holds after the move.
    QTest::mouseClick(&dlg, Qt::LeftButton, {}, close.center());
    QApplication::processEvents();
    EXPECT_FALSE(dlg.isVisible());
}

// A press where the icon would stand (the title shows none) opens the window menu and moves
// nothing; the menu's close closes the window, and it offers no minimising or maximising.
TEST(CamTitleDlg, ThePressOnTheIconPlaceOpensTheWindowMenu)
{
    CColorTitleDlg dlg;
    dlg.resize(400, 300);
    dlg.InitDialog();
    dlg.show();
    const QPoint at = dlg.pos();
    const QPoint icon = dlg.GetTitleRects().icon.center();
    ASSERT_EQ(dlg.GetTitleRects().icon, vtitle::RectLTRB(9, 4, 25, 20));

    // The press returns with the menu still open, so the menu does not run an event loop of its
    // own here, and the test can go on while the button is held.
    QTest::mousePress(&dlg, Qt::LeftButton, {}, icon);
    QMenu* menu = dlg.GetSystemMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    // The button is still held: a drag moves nothing.
    QMouseEvent drag(QEvent::MouseMove, QPointF(icon + QPoint(40, 30)), QPointF(dlg.mapToGlobal(icon + QPoint(40, 30))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // In a move event the held button is given among the buttons, while the button that caused the
    // event is none. This is what a drag looks like to the dialog.
    QApplication::sendEvent(&dlg, &drag);
    EXPECT_EQ(dlg.pos(), at);

    QAction* close = nullptr;
    for (QAction* a : menu->actions()) {
        // Each entry carries its command number as data, so the entries are found without relying
        // on their order or texts. Other commands are passed over.
        switch (a->data().toUInt()) {
        case SC_MINIMIZE:
        case SC_MAXIMIZE: EXPECT_FALSE(a->isEnabled()) << a->text().toStdString(); break;
        case SC_CLOSE: close = a; break;
        default: break;
        }
    }
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("关闭"));
    menu->hide();
    // The entry is triggered directly, as the menu is hidden by now; the window must close through
    // the command alone.
    close->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(dlg.isVisible());
}

// The caption begins 10 pixels from the window's left edge: the first column where the title band
// with a caption differs from the same band without one.
TEST(CamTitleDlg, TheCaptionBeginsTenPixelsFromTheLeftEdge)
{
    CColorTitleDlg dlg;
    dlg.resize(400, 300);
    dlg.InitDialog();
    dlg.show();
    dlg.setWindowTitle(QString());
    // The same strip is taken without and with a caption, so the frame, the background and the
    // buttons cancel out and the text alone differs.
    const QImage bare = dlg.grab(QRect(0, 0, 120, 24)).toImage();
    dlg.setWindowTitle(QStringLiteral("摄像机参数配置"));
    const QImage titled = dlg.grab(QRect(0, 0, 120, 24)).toImage();
    int first = -1;
    // Columns form the outer loop, so the first difference found is the leftmost one. The break
    // leaves the inner loop, and the test on first then ends the outer.
    for (int x = 0; x < bare.width() && first < 0; ++x)
        for (int y = 0; y < bare.height(); ++y)
            if (bare.pixel(x, y) != titled.pixel(x, y)) {
                first = x;
                break;
            }
    // If the two pictures are equal, first stays -1 and this check fails, so a caption that is not
    // drawn cannot pass. The upper limit of 14 leaves room for blank columns at the edge of the
    // first character.
    EXPECT_GE(first, 10);
    EXPECT_LE(first, 14);
}

// The window manager has put the window elsewhere than the toolkit last recorded (as after it
// placed or moved the window): the title answers where the window really is, which the mouse
// events give. The close button lights under the mouse and a drag moves the window from there.
TEST(CamTitleDlg, TheTitleAnswersWhereTheWindowIsThoughItsRecordedPositionLags)
{
    // The hover state is not public in the dialog, so a derived type hands it out for reading.
    struct Probe : CColorTitleDlg {
        int Hover() const { return m_nHoverButton; }
    } dlg;
    dlg.InitDialog();
    dlg.show();
    dlg.setGeometry(300, 120, 400, 300);
    QApplication::processEvents();
    const QPoint real(40, 30);
    // The test proves something only if the recorded position and the real one differ, so this is
    // checked first.
    ASSERT_NE(dlg.pos(), real);
    // The event gives the position in the window twice and then on the screen. The screen position
    // is built from the real place, so it contradicts what pos() reports, as after a move by the
    // window manager.
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(local), QPointF(local), QPointF(local + real), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &e);
    };
    const QPoint close = dlg.GetTitleRects().closeBtn.center();
    send(QEvent::MouseMove, close, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dlg.Hover(), vtitle::BTN_CLOSE);
    // Leaving the button for the plain title must clear the highlight again.
    send(QEvent::MouseMove, QPoint(150, 10), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(dlg.Hover(), vtitle::BTN_NONE);

    send(QEvent::MouseButtonPress, QPoint(150, 10), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(180, 30), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(180, 30), Qt::LeftButton, Qt::NoButton);
    // The screen positions are (190, 40) at the press and (220, 60) at the move, a shift of (30,
    // 20). Added to the real place this gives (70, 50); starting from the recorded (300, 120) it
    // would be (330, 140).
    EXPECT_EQ(dlg.pos(), real + QPoint(30, 20));
}
