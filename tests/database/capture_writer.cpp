// Stores one capture through the capture store under a file-size limit whose signal is left to end
// the process: the program ends in the middle of writing the background picture, as a killed
// program would. Run by test_store_recovery.
//   visagio_capture_writer <face root> <background root> <background bytes> <file-size limit>
#include "SQLiteIPCSnap.h"
#include "SysSetting.h"
#include <QString>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    CSysSetting* setting = CSysSetting::GetInstance();
    if (!setting)
        return 3;
    setting->SetSnapFacePicPath(QString::fromLocal8Bit(argv[1]));
    setting->SetBackgroundPicPath(QString::fromLocal8Bit(argv[2]));
    setting->m_bSaveSnapFacePic = TRUE;
    setting->m_bSaveBackgroundPic = TRUE;
    CSQLiteIPCSnap store;
    store.SetDeviceAddressFn([](const QString&) { return QStringLiteral("10.0.0.7"); });
    if (!store.OpenConnection())
        return 4;

    const struct rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(std::strtoull(argv[4], nullptr, 10));
    signal(SIGXFSZ, SIG_DFL);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 5;

    const std::vector<unsigned char> face(6000, 0x11);
    const std::vector<unsigned char> background(std::strtoul(argv[3], nullptr, 10), 0x22);
    CFaceSnapRecord capture;
    capture.m_pFacePic = face.data();
    capture.m_nFacePicLen = unsigned(face.size());
    capture.m_pBackgroundPic = background.data();
    capture.m_nBackgroundPicLen = unsigned(background.size());
    capture.m_dwFacePicID = 1;
    capture.m_dtAlarmTime = 45000.5;
    store.InsertSnapFaceAlarm(&capture, QStringLiteral("aabbccddeeff8000"), 1);
    return 0;
}
