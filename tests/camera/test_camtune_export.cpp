// The shared library as the program loads it: by name, one export with C linkage, everything else
// kept inside; a failed login reports through the host's message boxes and returns 0.
#include "emulator_devices.h"
#include <camtune.h>
#include <gtest/gtest.h>
#include <telvane.h>
#include <vplat/msgbox.h>
#include <dlfcn.h>
#include <cstring>
#include "target_paths.h" // paths of this build (visagio_target_paths)

namespace {

using ShowFn = int (*)(const CAMERA_LOGIN_INFO*);

TEST(CamtuneExport, LoadsByNameWithOnlyItsExportVisible)
{
    void* lib = dlopen(CAMTUNE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto show = reinterpret_cast<ShowFn>(dlsym(lib, "ZOLT_ShowCamtuneWnd"));
    ASSERT_NE(show, nullptr);
    for (const char* inner : {"InitSDKErrorMap", "GetSDKErrorText", "LoginCamera", "g_lCameraLoginID",
                              "_ZN14CColorTitleDlgC2Ev", "_ZN12CIntegerEditC1EP7QWidget"})
        EXPECT_EQ(dlsym(lib, inner), nullptr) << inner;

    ASSERT_TRUE(ZOLT_Init());
    vmsgbox::CRecorder boxes;
    CAMERA_LOGIN_INFO info{};
    std::strcpy(info.sDeviceAddress, "127.0.0.1");
    info.nPort = emutest::DeadPort();
    std::strcpy(info.sUserName, "admin");
    std::strcpy(info.sPassword, "x");
    EXPECT_EQ(show(&info), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1);
    EXPECT_EQ(boxes.Boxes()[0].text, "注册设备失败(失败原因:连接服务器失败)");
    EXPECT_EQ(show(nullptr), 0);
    ZOLT_Cleanup();
    dlclose(lib);
}

} // namespace
