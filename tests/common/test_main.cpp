// Common main of every test executable: Qt runs offscreen and every test gets a fresh data folder
// (VISAGIO_KEEP_HOME=1 keeps the folder named by $VISAGIO_HOME for all of them instead).
#include "test_env.h"
#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace {

class CFreshHome : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (getenv("VISAGIO_KEEP_HOME"))
            return;
        m_home = std::make_unique<QTemporaryDir>();
        setenv("VISAGIO_HOME", m_home->path().toLocal8Bit().constData(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (testenv::Hook hook : testenv::EndHooks())
            hook();
        if (getenv("VISAGIO_KEEP_HOME"))
            return;
        m_home.reset();
        setenv("VISAGIO_HOME", m_between.path().toLocal8Bit().constData(), 1);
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
        setenv("VISAGIO_HOME", home->m_between.path().toLocal8Bit().constData(), 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(home);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
