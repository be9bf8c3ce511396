// Common main of every test executable: Qt runs offscreen and every test gets a fresh data folder.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    if (!getenv("VISAGIO_KEEP_HOME"))
        setenv("VISAGIO_HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("VISAGIO_EMULATOR_STATE", home.path().toLocal8Bit().constData(), 1); // emulator state files
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
