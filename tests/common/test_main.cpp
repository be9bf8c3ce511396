// Common main of every test executable: Qt runs offscreen, every test gets a fresh data folder
// (VISAGIO_KEEP_HOME=1 keeps the folder named by $VISAGIO_HOME for all of them instead), and the
// device library and the emulator run with long bounds.
#include "test_env.h"
#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace {

// The program's data folder and the emulator's state files.
void SetHome(const QString& path)
{
    setenv("VISAGIO_HOME", path.toLocal8Bit().constData(), 1);
    setenv("VISAGIO_EMULATOR_STATE", path.toLocal8Bit().constData(), 1);
}

class CFreshHome : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (getenv("VISAGIO_KEEP_HOME"))
            return;
        m_home = std::make_unique<QTemporaryDir>();
        SetHome(m_home->path());
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (testenv::Hook hook : testenv::EndHooks())
            hook();
        if (getenv("VISAGIO_KEEP_HOME"))
            return;
        m_home.reset();
        SetHome(m_between.path());
    }
    // Used outside tests (suite set-up and tear-down).
    QTemporaryDir m_between;

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

// Every time bound of the device library (connecting and logging in, an answer, a frame, a silent
// device, an alarm channel's wait for room before it discards) and of the emulated devices
// (writing to a client that does not read) is two minutes in tests, longer than any of their waits
// for a state: a busy machine may leave a process without a CPU for seconds, and no verdict may hang on a bound that is not the test's subject. A test about
// a bound shortens that bound alone (vtest::CLibraryBounds in device_bounds.h, the device spec's
// write bounds). Processes the tests start (the program, the emulator) inherit the settings; a
// value set before the run is kept.
void SetLongDeviceBounds()
{
    setenv("TELVANE_BOUNDS", "connect=120000,reply=120000,frame=120000,silence=120000,hold=120000", 0);
    setenv("VISAGIO_EMULATOR_BOUNDS", "write=120000,alarmWrite=120000", 0);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    SetLongDeviceBounds();
    ::testing::InitGoogleTest(&argc, argv);
    auto* home = new CFreshHome;
    if (!getenv("VISAGIO_KEEP_HOME"))
        SetHome(home->m_between.path());
    ::testing::UnitTest::GetInstance()->listeners().Append(home);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
