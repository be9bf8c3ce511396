// Common main of every test executable: Qt runs offscreen and every test gets a fresh data folder
// (VISAGIO_KEEP_HOME=1 keeps the folder named by $VISAGIO_HOME for all of them instead).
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

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    auto* home = new CFreshHome;
    if (!getenv("VISAGIO_KEEP_HOME"))
        SetHome(home->m_between.path());
    ::testing::UnitTest::GetInstance()->listeners().Append(home);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
