// Resets the logger and the local settings after each test, so the next one starts as a new run
// of the program in its own data folder.
#include "SysSetting.h"
#include "test_env.h"
#include "xLog.h"

namespace {

void ResetCore()
{
    CSysSetting::DestroyInstance();
    CxLog::RestartForTest();
}

const testenv::CRegisterEndHook g_reset(&ResetCore);

} // namespace
