// Camera state without a camera: the copy of the caller's login record, the model check and the
// change tests that decide what a save writes.
#include "CameraOper.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {

// Two copies run through the one global record, first a text that is too long, then a short one
// over its remains. A length of 15 means fifteen characters and the terminator, and 31 means
// thirty-one and the terminator.
TEST(CameraLogin, CopiesTextsWithinTheirFieldsEvenWhenUnterminated)
{
    CAMERA_LOGIN_INFO info;
    std::memset(&info, 'x', sizeof info); // no text ends within its field
    // The port is set after the fill, which would overwrite it. Its four bytes all differ, so a
    // copy cut to 16 bits would show up as 0x5678.
    info.nPort = 0x12345678;
    // The target starts full of nonzero bytes, so a terminator found below must have been written
    // by the copy.
    std::memset(&g_struCameraLogin, 0x55, sizeof g_struCameraLogin);
    CopyCameraLogin(info);
    EXPECT_EQ(std::strlen(g_struCameraLogin.sDeviceAddress), 15u);
    EXPECT_EQ(std::strlen(g_struCameraLogin.sUserName), 31u);
    EXPECT_EQ(std::strlen(g_struCameraLogin.sPassword), 31u);
    EXPECT_EQ(g_struCameraLogin.nPort, 0x12345678);

    CAMERA_LOGIN_INFO shortInfo{};
    std::strcpy(shortInfo.sDeviceAddress, "127.0.0.1");
    std::strcpy(shortInfo.sUserName, "admin");
    std::strcpy(shortInfo.sPassword, "pw");
    // "admin" ends at index 5, so a zero at index 10 means the copy also cleared the rest of the
    // field, where the 'x' characters stood.
    CopyCameraLogin(shortInfo);
    EXPECT_STREQ(g_struCameraLogin.sDeviceAddress, "127.0.0.1");
    EXPECT_STREQ(g_struCameraLogin.sUserName, "admin");
    EXPECT_STREQ(g_struCameraLogin.sPassword, "pw");
    // Nothing of the longer earlier texts stays behind the new ones.
    EXPECT_EQ(g_struCameraLogin.sUserName[10], 0);
}

// The model is compared as a prefix without regard to case, and no separator has to follow it:
// "zev-8pk315abc" still counts.
TEST(CameraLogin, FamilyByTheSerialNumbersModel)
{
    const struct {
        const char* serial;
        int family;
    } cases[] = {
        {"ZEV-8PK315-0123456789", CAMERA_FAMILY_315},
        {"zev-8pk315abc", CAMERA_FAMILY_315},
        {"ZEV-8PK520", CAMERA_FAMILY_520},
        {"Zev-8Pk520xyz", CAMERA_FAMILY_520},
        {"ZEV-8PK31", CAMERA_FAMILY_NONE}, // shorter than the model
        {"ZEV-8PK316-0001", CAMERA_FAMILY_NONE},
        {"", CAMERA_FAMILY_NONE},
    };
    for (const auto& c : cases) {
        // The longest row has 21 characters, so the zeroed field of 48 ends each serial number
        // with a NUL.
        char field[48] = {};
        std::memcpy(field, c.serial, std::strlen(c.serial));
        EXPECT_EQ(CameraFamilyOfSerial(field, sizeof field), c.family) << c.serial;
    }
    char full[48];
    std::memset(full, 'A', sizeof full); // no terminator
    EXPECT_EQ(CameraFamilyOfSerial(full, sizeof full), CAMERA_FAMILY_NONE);
}


// Current and old records start equal, so a TRUE further down comes from the one change made just
// before it.
TEST(CameraChanges, UploadAndFtpCountOnlyTheFieldsInUse)
{
    std::memset(&g_struUploadParam, 0, sizeof g_struUploadParam);
    g_struUploadParamOld = g_struUploadParam;
    std::memset(&g_struFtpParam, 0, sizeof g_struFtpParam);
    g_struFtpParam.dwDirLevel = 1;
    std::strcpy(g_struFtpParam.sServer, "10.0.0.1");
    g_struFtpParamOld = g_struFtpParam;
    EXPECT_FALSE(IsUploadAndFtpParamChanged());

    const struct {
        const char* what;
        void (*change)(CAMERA_FTP_PARAM&);
        BOOL changed;
    } cases[] = {
        {"port", [](CAMERA_FTP_PARAM& f) { f.dwPort = 2121; }, TRUE},
        {"second level at level 1", [](CAMERA_FTP_PARAM& f) { f.wSecondDirMode = 3; }, FALSE},
        {"second level at level 2", [](CAMERA_FTP_PARAM& f) { f.dwDirLevel = 2; f.wSecondDirMode = 3; }, TRUE},
        {"first level at level 1", [](CAMERA_FTP_PARAM& f) { f.wFirstDirMode = 5; }, TRUE},
        {"bytes after the server's NUL", [](CAMERA_FTP_PARAM& f) { f.sServer[14] = 'z'; }, FALSE},
        {"password", [](CAMERA_FTP_PARAM& f) { std::strcpy(f.sPassword, "x"); }, TRUE},
        {"reserved bytes", [](CAMERA_FTP_PARAM& f) { f.byRes[3] = 9; }, FALSE},
    };
    const CAMERA_FTP_PARAM base = g_struFtpParam;
    for (const auto& c : cases) {
        // Starting again from the base keeps the changes of one row out of the next, while the old
        // record stays as it was.
        g_struFtpParam = base;
        c.change(g_struFtpParam);
        EXPECT_EQ(IsUploadAndFtpParamChanged(), c.changed) << c.what;
    }
    // With the FTP record equal to its old copy again, the TRUE below can come from the upload
    // record alone.
    g_struFtpParam = base;
    g_struUploadParam.byRes2[60] = 1; // any byte of the upload record counts
    EXPECT_TRUE(IsUploadAndFtpParamChanged());
}

TEST(CameraChanges, TimeCountsOnlyWhenTicked)
{
    g_struCameraTimeOld = CAMERA_TIME{};
    g_struCameraTime = CAMERA_TIME{2026, 3, 14, 9, 30, 0};
    g_bSetCameraTime = FALSE;
    EXPECT_FALSE(IsCameraTimeChanged());
    g_bSetCameraTime = TRUE;
    EXPECT_TRUE(IsCameraTimeChanged()); // the first write of the library's life always happens
    g_struCameraTimeOld = g_struCameraTime;
    EXPECT_FALSE(IsCameraTimeChanged());
    // The flag is global and would otherwise stay set for the tests that follow.
    g_bSetCameraTime = FALSE;
}

// The fields run from year to second. 30 February has each number within its usual range and is
// still refused, so the day is checked against its month.
TEST(CameraChanges, ValidTimes)
{
    EXPECT_TRUE(IsValidCameraTime({2026, 2, 28, 23, 59, 59}));
    EXPECT_FALSE(IsValidCameraTime({-1, -1, -1, 9, 30, 0}));
    EXPECT_FALSE(IsValidCameraTime({2026, 2, 30, 9, 30, 0}));
    EXPECT_FALSE(IsValidCameraTime({2026, 3, 14, 24, 0, 0}));
    EXPECT_FALSE(IsValidCameraTime({2026, 3, 14, 9, -1, 0}));
}

} // namespace
