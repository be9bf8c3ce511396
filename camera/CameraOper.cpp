/*
 * Holds the one camera session and its settings in globals, and carries them between the device
 * SDK and the settings pages. The path is CopyCameraLogin, LoginCamera, ReadCameraParams, edits to
 * the current records, SaveCameraParams and finally LogoutCamera. Most records have an Old twin
 * with the state last read from or accepted by the camera; a save compares the two, sends a group
 * only when it differs, and refreshes the twin after each success. The detected family decides
 * which groups are read and written.
 */
#include "CameraOper.h"
#include "AbilityXml.h"
#include "SDKError.h"
#include <vplat/text.h>
#include <tinyxml.h>
#include <QApplication>
#include <QDate>
#include <QTime>
#include <QWidget>
#include <cstring>
#include <memory>
#include <new>

CAMERA_LOGIN_INFO g_struCameraLogin{};
// -1 means no session; the same value is what a failed login returns.
LONG g_lCameraLoginID = -1;
int g_nCameraFamily = CAMERA_FAMILY_NONE;
int g_nCameraStartChan = 0;

CAMERA_IO_ABILITY g_struIOAbility{};
// Four parallel arrays, indexed by output from 0 and owned here. GetIOOutAndFlashParam allocates
// all of them or none, and FreeOutputArrays releases them together.
CAMERA_IOOUT_PARAM* g_pIOOutParam = nullptr;
CAMERA_IOOUT_PARAM* g_pIOOutParamOld = nullptr;
CAMERA_FLASH_PARAM* g_pFlashParam = nullptr;
CAMERA_FLASH_PARAM* g_pFlashParamOld = nullptr;

CAMERA_UPLOAD_PARAM g_struUploadParam{}, g_struUploadParamOld{};
CAMERA_FTP_PARAM g_struFtpParam{}, g_struFtpParamOld{};
CAMERA_VIDEO_PARAM g_struVideoParam{}, g_struVideoParamOld{};
CAMERA_TIME g_struCameraTime{}, g_struCameraTimeOld{};
// While this is FALSE, IsCameraTimeChanged reports no change, so the camera's clock is not written
// whatever the time record holds.
BOOL g_bSetCameraTime = FALSE;

namespace {

// The copy is cut to cap - 1 bytes and the rest is zero, so dst ends with a terminator: 16 bytes
// without one into a field of 16 give 15 and a zero. srcCap stops the read at the end of a source
// field that has no terminator. cap must be at least 1.
void CopyBounded(char* dst, std::size_t cap, const char* src, std::size_t srcCap)
{
    std::memset(dst, 0, cap);
    const std::size_t n = strnlen(src, std::min(cap - 1, srcCap));
    std::memcpy(dst, src, n);
}

template <class T>
bool SameBytes(const T& a, const T& b)
{
    // Every byte counts, size fields and reserved bytes included, so T must be a plain structure
    // whose twin was made by copying it.
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void FreeOutputArrays()
{
    delete[] g_pIOOutParam;
    delete[] g_pIOOutParamOld;
    delete[] g_pFlashParam;
    delete[] g_pFlashParamOld;
    // Cleared so that a second call deletes nothing and the change test can see that the arrays
    // are gone.
    g_pIOOutParam = g_pIOOutParamOld = nullptr;
    g_pFlashParam = g_pFlashParamOld = nullptr;
}

bool SameText(const char* a, const char* b, std::size_t cap)
{
    // Stops at the terminator, so leftover bytes behind it do not count as a change; cap covers a
    // field filled to its end.
    return std::strncmp(a, b, cap) == 0;
}

} // namespace

int CamMessageBox(const QString& text, UINT type)
{
    return vmsgbox::Show(QApplication::activeModalWidget(), text, QString(), type);
}

void ShowDeviceError(const char* format)
{
    // The SDK keeps only its last error, so it is read before anything else is called. The format
    // needs a %1 for the reason text.
    const int code = int(ZOLT_GetLastError());
    CamMessageBox(QString::fromUtf8(format).arg(GetSDKErrorText(code)));
}

void CopyCameraLogin(const CAMERA_LOGIN_INFO& info)
{
    g_struCameraLogin.nPort = info.nPort;
    CopyBounded(g_struCameraLogin.sDeviceAddress, sizeof g_struCameraLogin.sDeviceAddress, info.sDeviceAddress,
                sizeof info.sDeviceAddress);
    CopyBounded(g_struCameraLogin.sUserName, sizeof g_struCameraLogin.sUserName, info.sUserName,
                sizeof info.sUserName);
    CopyBounded(g_struCameraLogin.sPassword, sizeof g_struCameraLogin.sPassword, info.sPassword,
                sizeof info.sPassword);
}

int CameraFamilyOfSerial(const char* serial, std::size_t len)
{
    // Only the first ten characters name the model, and case is ignored: "zev-8pk3150001" is cut
    // to "zev-8pk315" and gives CAMERA_FAMILY_315. Shorter text gives CAMERA_FAMILY_NONE.
    const QString model = vtext::FromGbkField(serial, len).left(10);
    if (model.size() < 10)
        return CAMERA_FAMILY_NONE;
    if (model.compare(QLatin1String("ZEV-8PK315"), Qt::CaseInsensitive) == 0)
        return CAMERA_FAMILY_315;
    if (model.compare(QLatin1String("ZEV-8PK520"), Qt::CaseInsensitive) == 0)
        return CAMERA_FAMILY_520;
    return CAMERA_FAMILY_NONE;
}

BOOL LoginCamera()
{
    ZOLT_DEVICEINFO_V30 info{};
    g_lCameraLoginID = ZOLT_Login_V30(g_struCameraLogin.sDeviceAddress, std::uint16_t(g_struCameraLogin.nPort),
                                      g_struCameraLogin.sUserName, g_struCameraLogin.sPassword, &info);
    if (g_lCameraLoginID == -1) {
        ShowDeviceError("注册设备失败(失败原因:%1)");
        return FALSE;
    }
    g_nCameraStartChan = info.byStartChan;
    g_nCameraFamily = CameraFamilyOfSerial(info.sSerialNumber, sizeof info.sSerialNumber);
    // The session is already open at this point and stays open, so LogoutCamera is still needed
    // although the result is FALSE.
    if (g_nCameraFamily == CAMERA_FAMILY_NONE) {
        CamMessageBox(QStringLiteral("前端参数配置失败(失败原因:只支持对人脸抓拍机设备进行配置)"));
        return FALSE;
    }
    return TRUE;
}

BOOL ReadCameraParams()
{
    if (g_lCameraLoginID < 0) {
        CamMessageBox(QStringLiteral("获取前端参数失败(失败原因:连接前端设备失败)"));
        return FALSE;
    }
    // The order is fixed: GetCameraAbility supplies the output count that GetIOOutAndFlashParam
    // sizes its arrays by. The first failure ends the chain, after its own message.
    if (g_nCameraFamily == CAMERA_FAMILY_315)
        return GetCameraAbility() && GetIOOutAndFlashParam() && GetUploadAndFtpParam() && GetVideoParam();
    // The ability document: a failed read or an unreadable document leaves the tables as they are.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[CAMERA_ABILITY_DOC_SIZE]);
    if (buf) {
        // Cleared so that nothing undefined follows the document, since the whole buffer size is
        // passed to the parser.
        std::memset(buf.get(), 0, CAMERA_ABILITY_DOC_SIZE);
        if (ZOLT_GetDeviceAbility(g_lCameraLoginID, CAMERA_ABILITY_IMAGE, nullptr, 0, buf.get(),
                                  CAMERA_ABILITY_DOC_SIZE)) {
            std::unique_ptr<TiXmlDocument> doc;
            ParseAbilityXml(buf.get(), CAMERA_ABILITY_DOC_SIZE, doc);
        }
    }
    // Only the video record decides the result on this path; trouble with the ability document
    // shows no message here.
    return GetVideoParam();
}

BOOL GetCameraAbility()
{
    std::memset(&g_struIOAbility, 0, sizeof g_struIOAbility);
    if (!ZOLT_GetDeviceAbility(g_lCameraLoginID, CAMERA_ABILITY_IO, nullptr, 0, &g_struIOAbility,
                               sizeof g_struIOAbility)) {
        ShowDeviceError("获取设备能力集失败(失败原因:%1)");
        return FALSE;
    }
    return TRUE;
}

int CameraIOOutCount()
{
    return g_struIOAbility.byIOOutNum;
}

BOOL GetIOOutAndFlashParam()
{
    const int n = CameraIOOutCount();
    // Arrays of an earlier read go first, even when the new count is 0; that case succeeds with
    // all four pointers null.
    FreeOutputArrays();
    if (n == 0)
        return TRUE;
    g_pIOOutParam = new (std::nothrow) CAMERA_IOOUT_PARAM[n]();
    g_pIOOutParamOld = new (std::nothrow) CAMERA_IOOUT_PARAM[n]();
    g_pFlashParam = new (std::nothrow) CAMERA_FLASH_PARAM[n]();
    g_pFlashParamOld = new (std::nothrow) CAMERA_FLASH_PARAM[n]();
    // One failed allocation releases the others too, so later code finds either a full set or
    // none.
    if (!g_pIOOutParam || !g_pIOOutParamOld || !g_pFlashParam || !g_pFlashParamOld) {
        FreeOutputArrays();
        CamMessageBox(QStringLiteral("获取IO输出参数失败(失败原因:%1)").arg(QStringLiteral("缓冲区异常")));
        return FALSE;
    }
    for (int i = 0; i < n; ++i) {
        // Outputs are addressed from the camera's first channel: with a start of 1 and three
        // outputs, the channels are 1, 2 and 3.
        const LONG chan = g_nCameraStartChan + i;
        std::uint32_t returned = 0;
        std::memset(&g_pIOOutParam[i], 0, sizeof(CAMERA_IOOUT_PARAM));
        g_pIOOutParam[i].dwSize = sizeof(CAMERA_IOOUT_PARAM);
        if (!ZOLT_GetDVRConfig(g_lCameraLoginID, CAMERA_GET_IOOUTPARAM, chan, &g_pIOOutParam[i],
                               sizeof(CAMERA_IOOUT_PARAM), &returned)) {
            ShowDeviceError("获取IO输出参数失败(失败原因:%1)");
            return FALSE;
        }
        // The twin is taken straight after each read, so an untouched record compares equal later.
        g_pIOOutParamOld[i] = g_pIOOutParam[i];
        std::memset(&g_pFlashParam[i], 0, sizeof(CAMERA_FLASH_PARAM));
        g_pFlashParam[i].dwSize = sizeof(CAMERA_FLASH_PARAM);
        if (!ZOLT_GetDVRConfig(g_lCameraLoginID, CAMERA_GET_FLASHPARAM, chan, &g_pFlashParam[i],
                               sizeof(CAMERA_FLASH_PARAM), &returned)) {
            ShowDeviceError("获取闪光灯参数失败(失败原因:%1)");
            return FALSE;
        }
        g_pFlashParamOld[i] = g_pFlashParam[i];
    }
    return TRUE;
}

BOOL GetUploadAndFtpParam()
{
    std::uint32_t returned = 0;
    std::memset(&g_struUploadParam, 0, sizeof g_struUploadParam);
    if (!ZOLT_GetDVRConfig(g_lCameraLoginID, CAMERA_GET_UPLOADPARAM, 0, &g_struUploadParam, sizeof g_struUploadParam,
                           &returned)) {
        ShowDeviceError("获取抓拍功能参数失败(失败原因:%1)");
        return FALSE;
    }
    // Taken before the FTP read, so the upload pair is already complete if that read fails.
    g_struUploadParamOld = g_struUploadParam;
    std::memset(&g_struFtpParam, 0, sizeof g_struFtpParam);
    if (!ZOLT_GetDVRConfig(g_lCameraLoginID, CAMERA_GET_FTPPARAM, -1, &g_struFtpParam, sizeof g_struFtpParam,
                           &returned)) {
        ShowDeviceError("获取FTP参数失败(失败原因:%1)");
        return FALSE;
    }
    g_struFtpParamOld = g_struFtpParam;
    return TRUE;
}

BOOL GetVideoParam()
{
    std::uint32_t returned = 0;
    std::memset(&g_struVideoParam, 0, sizeof g_struVideoParam);
    if (!ZOLT_GetDVRConfig(g_lCameraLoginID, CAMERA_GET_VIDEOPARAM, -1, &g_struVideoParam, sizeof g_struVideoParam,
                           &returned)) {
        ShowDeviceError("获取视频参数失败(失败原因:%1)");
        return FALSE;
    }
    g_struVideoParamOld = g_struVideoParam;
    return TRUE;
}

BOOL IsVideoParamChanged()
{
    return SameBytes(g_struVideoParam, g_struVideoParamOld) ? FALSE : TRUE;
}

BOOL IsIOOutAndFlashParamChanged()
{
    const int n = CameraIOOutCount();
    // The count stays in g_struIOAbility after LogoutCamera has freed the arrays, so the pointers
    // must be tested as well.
    if (n == 0 || !g_pIOOutParam || !g_pIOOutParamOld || !g_pFlashParam || !g_pFlashParamOld)
        return FALSE;
    for (int i = 0; i < n; ++i)
        if (!SameBytes(g_pIOOutParam[i], g_pIOOutParamOld[i]) || !SameBytes(g_pFlashParam[i], g_pFlashParamOld[i]))
            return TRUE;
    return FALSE;
}

BOOL IsUploadAndFtpParamChanged()
{
    if (!SameBytes(g_struUploadParam, g_struUploadParamOld))
        return TRUE;
    // The FTP record is compared by field and not by bytes, so that text behind a terminator and
    // unused directory modes do not trigger a write.
    const CAMERA_FTP_PARAM& a = g_struFtpParam;
    const CAMERA_FTP_PARAM& b = g_struFtpParamOld;
    if (a.dwDirLevel != b.dwDirLevel || a.dwEnable != b.dwEnable || a.dwPort != b.dwPort)
        return TRUE;
    if (!SameText(a.sServer, b.sServer, sizeof a.sServer) || !SameText(a.sUserName, b.sUserName, sizeof a.sUserName) ||
        !SameText(a.sPassword, b.sPassword, sizeof a.sPassword))
        return TRUE;
    // The levels are known to be equal here, so testing one side is enough. A mode counts only
    // when its level is in use: at level 1 a different second mode is ignored, at level 0 both
    // are.
    if (a.dwDirLevel == 1 && a.wFirstDirMode != b.wFirstDirMode)
        return TRUE;
    if (a.dwDirLevel == 2 && (a.wFirstDirMode != b.wFirstDirMode || a.wSecondDirMode != b.wSecondDirMode))
        return TRUE;
    return FALSE;
}

BOOL IsCameraTimeChanged()
{
    if (!g_bSetCameraTime)
        return FALSE;
    return SameBytes(g_struCameraTime, g_struCameraTimeOld) ? FALSE : TRUE;
}

BOOL SetIOOutAndFlashParam()
{
    if (!IsIOOutAndFlashParamChanged())
        return TRUE;
    const int n = CameraIOOutCount();
    // One difference anywhere sends both records of every output, not just the changed one.
    for (int i = 0; i < n; ++i) {
        const LONG chan = g_nCameraStartChan + i;
        g_pIOOutParam[i].dwSize = sizeof(CAMERA_IOOUT_PARAM);
        if (!ZOLT_SetDVRConfig(g_lCameraLoginID, CAMERA_SET_IOOUTPARAM, chan, &g_pIOOutParam[i],
                               sizeof(CAMERA_IOOUT_PARAM))) {
            ShowDeviceError("设置IO输出参数失败(失败原因:%1)");
            return FALSE;
        }
        // Updated record by record, so if a later output fails, those already accepted no longer
        // count as changed.
        g_pIOOutParamOld[i] = g_pIOOutParam[i];
        g_pFlashParam[i].dwSize = sizeof(CAMERA_FLASH_PARAM);
        if (!ZOLT_SetDVRConfig(g_lCameraLoginID, CAMERA_SET_FLASHPARAM, chan, &g_pFlashParam[i],
                               sizeof(CAMERA_FLASH_PARAM))) {
            ShowDeviceError("设置闪光灯参数失败(失败原因:%1)");
            return FALSE;
        }
        g_pFlashParamOld[i] = g_pFlashParam[i];
    }
    return TRUE;
}

BOOL SetUploadAndFtpParam()
{
    if (!IsUploadAndFtpParamChanged())
        return TRUE;
    // Both records are sent even when the first fails or only one differs. A refused record keeps
    // its old twin, so the next save tries again.
    BOOL ok = TRUE;
    if (ZOLT_SetDVRConfig(g_lCameraLoginID, CAMERA_SET_UPLOADPARAM, -1, &g_struUploadParam, sizeof g_struUploadParam)) {
        g_struUploadParamOld = g_struUploadParam;
    } else {
        ShowDeviceError("设置上传SD卡信息失败(失败原因:%1)");
        ok = FALSE;
    }
    if (ZOLT_SetDVRConfig(g_lCameraLoginID, CAMERA_SET_FTPPARAM, 0, &g_struFtpParam, sizeof g_struFtpParam)) {
        g_struFtpParamOld = g_struFtpParam;
    } else {
        ShowDeviceError("设置FTP参数失败(失败原因:%1)");
        ok = FALSE;
    }
    return ok;
}

BOOL SetVideoParam()
{
    if (!IsVideoParamChanged())
        return TRUE;
    if (!ZOLT_SetDVRConfig(g_lCameraLoginID, CAMERA_SET_VIDEOPARAM, -1, &g_struVideoParam, sizeof g_struVideoParam)) {
        ShowDeviceError("设置视频参数失败(失败原因:%1)");
        return FALSE;
    }
    g_struVideoParamOld = g_struVideoParam;
    return TRUE;
}

bool IsValidCameraTime(const CAMERA_TIME& t)
{
    // Checks the calendar as well as the ranges: 29 February passes only in a leap year, and an
    // hour of 24 or a second of 60 is refused.
    return QDate(t.dwYear, t.dwMonth, t.dwDay).isValid() && QTime(t.dwHour, t.dwMinute, t.dwSecond).isValid();
}

BOOL SetCameraTime()
{
    if (!IsCameraTimeChanged())
        return TRUE;
    // A date or time that is not valid never reaches the camera.
    if (!IsValidCameraTime(g_struCameraTime)) {
        CamMessageBox(QStringLiteral("设置前端时间失败(失败原因:%1)").arg(QStringLiteral("日期或时间无效")));
        return FALSE;
    }
    if (!ZOLT_SetDVRConfig(g_lCameraLoginID, CAMERA_SET_TIME, -1, &g_struCameraTime, sizeof g_struCameraTime)) {
        ShowDeviceError("设置前端时间失败(失败原因:%1)");
        return FALSE;
    }
    // A save straight afterwards finds no difference and does not set the clock again.
    g_struCameraTimeOld = g_struCameraTime;
    return TRUE;
}

BOOL SaveCameraParams()
{
    // Must be worked out before SetVideoParam, which overwrites the old record on success and
    // would hide the change.
    const bool antiFlickerChanged = g_struVideoParam.byPowerLineFrequency != g_struVideoParamOld.byPowerLineFrequency;
    if (g_nCameraFamily == CAMERA_FAMILY_315 && (!SetIOOutAndFlashParam() || !SetUploadAndFtpParam()))
        return FALSE;
    // The first failure ends the save. Groups already accepted stay in force on the camera, and no
    // success message is shown.
    if (!SetVideoParam() || !SetCameraTime())
        return FALSE;
    if (!antiFlickerChanged) {
        CamMessageBox(QStringLiteral("前端参数保存成功"), MB_ICONINFORMATION);
        return TRUE;
    }
    if (CamMessageBox(QStringLiteral("前端参数保存成功，部分参数需重启后才能生效，是否立即重启？"),
                      MB_YESNO | MB_ICONQUESTION) == IDYES) {
        // The settings are already stored, so a refused restart shows its error but the save still
        // returns TRUE.
        if (ZOLT_RebootDVR(g_lCameraLoginID))
            CamMessageBox(QStringLiteral("设备正在重启中，请稍后操作..."), MB_ICONINFORMATION);
        else
            ShowDeviceError("重启设备失败(失败原因: %1)");
    }
    return TRUE;
}

LONG StartCameraPreview(HWND hWnd)
{
    ZOLT_CLIENTINFO client{};
    client.lChannel = g_nCameraStartChan;
    client.lLinkMode = 0;
    client.hPlayWnd = hWnd;
    client.sMultiCastIP = nullptr;
    // The handle belongs to the caller, who needs it to stop the preview; -1 means that none was
    // started. No data callback is given, so the SDK draws into hWnd itself.
    const LONG handle = ZOLT_RealPlay_V30(g_lCameraLoginID, &client, nullptr, nullptr, 0);
    if (handle == -1)
        ShowDeviceError("开启预览失败(失败原因:%1");
    return handle;
}

BOOL LogoutCamera()
{
    // The id is cleared only when the camera accepts the logout, so a failed one can be repeated
    // with the same id.
    if (g_lCameraLoginID != -1 && ZOLT_Logout_V30(g_lCameraLoginID))
        g_lCameraLoginID = -1;
    // Freed whether or not the logout worked, so the pages must not use the output arrays after
    // this call.
    FreeOutputArrays();
    return TRUE;
}
