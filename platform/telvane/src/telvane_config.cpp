// Abilities, analytics parameters, configuration files, error texts, the older login, PTZ, calibration
// checks and the matrix calls: requests on the login's own connection.
#include "internal.h"
#include "telvane.h"
#include "telvane_wire.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using tvinternal::CallOnLogin;
using tvinternal::SetLastError;

// Stores the error code and returns 0, the failure value of the int calls here, so a caller can
// end with one `return Fail(e)`. Calls that return something else, such as a login id, cannot use
// it this way.
int Fail(std::uint32_t e)
{
    SetLastError(e);
    return 0;
}
// Success also clears the stored error code, so a code left by an earlier failed call does not
// outlive the next call that ends here.
int Ok()
{
    SetLastError(0);
    return 1;
}

// Appends one 32-bit field in the encoding of tvwire::PutU32. A request has no field names, so the
// order of the Put calls is its layout and must not be changed on this side alone.
void Put(std::vector<std::uint8_t>& req, std::uint32_t v)
{
    std::uint8_t b[4];
    tvwire::PutU32(b, v);
    req.insert(req.end(), b, b + 4);
}

// One request; on success the reply must be exactly `want` bytes (0: any length up to `capacity`),
// copied to out. A longer reply than the caller's capacity is ZOLT_ERR_NOENOUGH_BUF, a short one
// ZOLT_ERR_NETWORK_ERRORDATA; nothing is written then.
int Request(std::int32_t login, std::uint32_t cmd, const std::vector<std::uint8_t>& req, void* out,
            std::uint32_t want, std::uint32_t capacity = 0, std::uint32_t* got = nullptr)
{
    std::vector<std::uint8_t> reply;
    // CallOnLogin returns 0 on success and otherwise the error code itself, which is passed on
    // unchanged.
    if (std::uint32_t e = CallOnLogin(login, cmd, req.data(), req.size(), reply))
        return Fail(e);
    // With a fixed `want` of 8, a reply of 9 bytes gives ZOLT_ERR_NOENOUGH_BUF and one of 7 gives
    // ZOLT_ERR_NETWORK_ERRORDATA. With `want` and `capacity` both 0, as the set calls pass them,
    // only an empty reply succeeds.
    if (want) {
        if (reply.size() > want)
            return Fail(ZOLT_ERR_NOENOUGH_BUF);
        if (reply.size() != want)
            return Fail(ZOLT_ERR_NETWORK_ERRORDATA);
    } else if (reply.size() > capacity) {
        return Fail(ZOLT_ERR_NOENOUGH_BUF);
    }
    // The set calls pass no output buffer, and an empty reply may have a null data pointer, which
    // memcpy must not be given.
    if (out && !reply.empty())
        std::memcpy(out, reply.data(), reply.size());
    if (got)
        *got = std::uint32_t(reply.size());
    return Ok();
}

// Appends the whole file to `out` and returns false if it cannot be opened, is too large or fails
// while being read. Bytes read before a failure stay in `out`, so the caller must not use it then.
// An empty file counts as read.
bool ReadFile(const char* path, std::vector<std::uint8_t>& out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // The size is checked before each block is added, so memory use stays bounded however
        // large the file is. The limit stays 16 bytes below the largest payload.
        if (out.size() + n > tvwire::kMaxPayload - 16) {
            std::fclose(f);
            return false;
        }
        out.insert(out.end(), buf, buf + n);
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells a complete
    // file from one cut short.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteFile(const char* path, const std::vector<std::uint8_t>& bytes)
{
    // A device's configuration is the user's alone.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mode given to open counts only when the file is created; an existing file keeps its old
    // rights. With 0644, `& 077` leaves 044, so the rights are narrowed to 0600 before any byte is
    // written. The S_ISREG test leaves targets such as a device node or a pipe as they are.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077))
        ::fchmod(fd, 0600);
    FILE* f = ::fdopen(fd, "wb");
    // Until fdopen succeeds the descriptor must be closed by hand; afterwards the stream owns it
    // and fclose closes both.
    if (!f) {
        ::close(fd);
        return false;
    }
    // fwrite may only fill the stream's buffer, so a full disk can show up as late as fclose. Both
    // results count, and fclose stands first in the condition so that it runs even after a failed
    // write.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Pairs an error code with its text. The texts are string literals: they stay valid for the whole
// run and a caller must not free them.
struct ErrorText {
    std::int32_t code;
    const char* text;
};
// Searched from the top by ZOLT_GetErrorMsg, so if a code were listed twice the first entry would
// win. The order has no other meaning.
const ErrorText kErrorTexts[] = {
    {ZOLT_NOERROR, "no error"},
    {ZOLT_ERR_PASSWORD_ERROR, "wrong user name or password"},
    {ZOLT_ERR_NOENOUGHPRI, "not enough rights"},
    {ZOLT_ERR_NOINIT, "library not initialised"},
    {ZOLT_ERR_CHANNEL_ERROR, "bad channel number"},
    {ZOLT_ERR_OVER_MAXLINK, "too many clients on the device"},
    {ZOLT_ERR_VERSIONNOMATCH, "protocol version does not match"},
    {ZOLT_ERR_NETWORK_FAIL_CONNECT, "could not connect to the device"},
    {ZOLT_ERR_NETWORK_SEND_ERROR, "sending to the device failed"},
    {ZOLT_ERR_NETWORK_RECV_ERROR, "receiving from the device failed"},
    {ZOLT_ERR_NETWORK_RECV_TIMEOUT, "the device did not answer in time"},
    {ZOLT_ERR_NETWORK_ERRORDATA, "the device sent malformed data"},
    {ZOLT_ERR_ORDER_ERROR, "calls made in the wrong order"},
    {ZOLT_ERR_PARAMETER_ERROR, "bad argument"},
    {ZOLT_ERR_NOSUPPORT, "not supported"},
    {ZOLT_ERR_BUSY, "the device is busy"},
    {ZOLT_ERR_TIMEINPUT_ERROR, "times not valid"},
    {ZOLT_ERR_NOFILE, "nothing recorded in that time"},
    {ZOLT_ERR_CREATEFILE_ERROR, "file could not be written"},
    {ZOLT_ERR_OPERNOTFINISH, "the last operation has not finished"},
    {ZOLT_ERR_ALLOC_RESOURCE_ERROR, "out of resources"},
    {ZOLT_ERR_NOENOUGH_BUF, "buffer too small"},
    {ZOLT_ERR_CREATESOCKET_ERROR, "socket could not be created"},
    {ZOLT_ERR_MAX_NUM, "maximum count reached"},
    {ZOLT_ERR_USERNOTEXIST, "user does not exist"},
    {ZOLT_ERR_UPGRADE_FAIL, "upgrade failed"},
    {ZOLT_ERR_PLAYERFAILED, "the stream player failed"},
    {ZOLT_ERR_UPGRADE_LANGMISMATCH, "upgrade file of another language"},
    {ZOLT_ERR_MAX_PLAYERPORT, "no free player port"},
    {ZOLT_ERR_NETWORK_BROKEN, "connection broken"},
    {ZOLT_ERR_CONFIG_MODEL, "configuration file of another device model"},
    {ZOLT_ERR_CONFIG_LANGUAGE, "configuration file of another language"},
    {ZOLT_ERR_CONFIG_VERSION, "configuration file of another version"},
    {ZOLT_ERR_CHAN_NOTSUPPORT, "the channel does not support this"},
    {ZOLT_ERR_VCA_NOCALIBRATION, "no calibration"},
};

using Record = tvwire::PtzRecord;

// The one place that ties a record kind to its size; GetPtz and SetPtz both rely on it. A new kind
// needs a case here, since with size 0 a set would send no record and a get would accept only an
// empty reply.
std::uint32_t PtzSize(std::uint32_t kind)
{
    switch (kind) {
    case tvwire::kPtzPositionRule: return ZOLT_VCA_POSITION_RULE_SIZE;
    case tvwire::kPtzPosition: return ZOLT_VCA_PTZ_POSITION_SIZE;
    case tvwire::kPtzPatrolTrack: return ZOLT_VCA_PATROL_TRACK_SIZE;
    case tvwire::kPtzPositionLimit:
    case tvwire::kPtzPatrolLimit: return ZOLT_VCA_LIMIT_ANGLE_SIZE;
    case tvwire::kPtzTrackMode: return ZOLT_VCA_TRACK_MODE_SIZE;
    default: return 0;
    }
}

// Sends four fields, 16 bytes in all: kind, channel, index and the record size expected. The reply
// must have exactly that size, so `out` must have room for PtzSize(kind) bytes; the void pointer
// lets nothing check this.
int GetPtz(std::int32_t login, std::uint32_t kind, std::int32_t chan, std::int32_t index, void* out)
{
    if (!tvinternal::IsInitialised())
        return 0;
    if (!out)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req;
    Put(req, kind);
    Put(req, std::uint32_t(chan));
    Put(req, std::uint32_t(index));
    Put(req, PtzSize(kind));
    return Request(login, tvwire::kGetPtzRecord, req, out, PtzSize(kind));
}

// Sends 12 bytes of kind, channel and index, followed by the record itself. No size field goes
// along as in GetPtz: the record is simply the rest of the request.
int SetPtz(std::int32_t login, std::uint32_t kind, std::int32_t chan, std::int32_t index, const void* in)
{
    if (!tvinternal::IsInitialised())
        return 0;
    if (!in)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req;
    Put(req, kind);
    Put(req, std::uint32_t(chan));
    Put(req, std::uint32_t(index));
    const auto* b = static_cast<const std::uint8_t*>(in);
    // Reads PtzSize(kind) bytes from the caller, whose buffer must be at least that long.
    req.insert(req.end(), b, b + PtzSize(kind));
    return Request(login, tvwire::kSetPtzRecord, req, nullptr, 0);
}

// The matrix calls are for decoder platforms and analysis servers only.
int Matrix(std::int32_t login, std::uint32_t call, std::int32_t arg, void* out, std::uint32_t size)
{
    if (!tvinternal::IsInitialised())
        return 0;
    // The device type comes from what is known of the login, so an unknown login fails here,
    // before the output pointer is looked at.
    ZOLT_DEVICEINFO_V30 info{};
    if (!tvinternal::GetLoginDeviceInfo(login, info))
        return 0;
    if (!out)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    // Other device types are refused here, without sending them a request.
    if (info.byDVRType != 64 && info.byDVRType != 124)
        return Fail(ZOLT_ERR_NOSUPPORT);
    std::vector<std::uint8_t> req;
    Put(req, call);
    Put(req, std::uint32_t(arg));
    Put(req, size);
    return Request(login, tvwire::kMatrix, req, out, size);
}

} // namespace

extern "C" {

// Gives the text for the code passed in, or for the last error if the pointer is null or the code
// negative. The code used is written back: with -1 passed in and a last error of 320, the caller
// finds 320 in its variable.
const char* ZOLT_GetErrorMsg(int32_t* pErrorNo)
{
    std::int32_t code = pErrorNo && *pErrorNo >= 0 ? *pErrorNo : std::int32_t(ZOLT_GetLastError());
    if (pErrorNo)
        *pErrorNo = code;
    // The table goes before the ranges below, so a listed code keeps its own text even if it lies
    // within one of them.
    for (const auto& t : kErrorTexts)
        if (t.code == code)
            return t.text;
    if (code >= 300 && code <= 317)
        return "analytics configuration error";
    if (code >= 318 && code <= 322)
        return "face picture not usable";
    return "unknown error";
}

// Logs in through ZOLT_Login_V30 and cuts its larger device information down to the older
// structure. A negative id means failure and leaves the caller's structure untouched.
int32_t ZOLT_Login(const char* sDVRIP, uint16_t wDVRPort, const char* sUserName, const char* sPassword,
                   ZOLT_DEVICEINFO* lpDeviceInfo)
{
    ZOLT_DEVICEINFO_V30 info{};
    const std::int32_t id = ZOLT_Login_V30(sDVRIP, wDVRPort, sUserName, sPassword, &info);
    if (id >= 0 && lpDeviceInfo) {
        // The copy takes the first bytes of the newer structure, so the older one must never be
        // larger, or memcpy would read past `info`. The assertion checks the size only, not the
        // position of the fields.
        static_assert(sizeof(ZOLT_DEVICEINFO) <= sizeof(ZOLT_DEVICEINFO_V30));
        std::memcpy(lpDeviceInfo, &info, sizeof *lpDeviceInfo); // the same fields in the same places
    }
    return id;
}

int ZOLT_Logout(int32_t lUserID) { return ZOLT_Logout_V30(lUserID); }

int ZOLT_GetDeviceAbility(int32_t lUserID, uint32_t dwAbilityType, const void* pInBuf, uint32_t dwInLength,
                          void* pOutBuf, uint32_t dwOutLength)
{
    if (!tvinternal::IsInitialised())
        return 0;
    // Input is optional: a null pInBuf is fine with length 0 but not with any other length. The
    // upper bound of 65536 bytes is itself allowed.
    if (!pOutBuf || dwOutLength == 0 || (dwInLength && !pInBuf) || dwInLength > 65536)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req;
    Put(req, dwAbilityType);
    Put(req, dwOutLength);
    const auto* in = static_cast<const std::uint8_t*>(pInBuf);
    if (dwInLength)
        req.insert(req.end(), in, in + dwInLength);
    // The answer may have any length up to dwOutLength. For a buffer of 100 bytes, a reply of 40
    // fills the first 40 and leaves the rest as it was; one of 101 fails and writes nothing.
    return Request(lUserID, tvwire::kGetAbility, req, pOutBuf, 0, dwOutLength);
}

int ZOLT_GetVCAVersion(int32_t lUserID, int32_t lChannel, ZOLT_VCA_VERSION* lpVer)
{
    if (!tvinternal::IsInitialised())
        return 0;
    if (!lpVer)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req;
    Put(req, std::uint32_t(lChannel));
    // The reply is copied straight over the structure, so its memory layout is the wire format: a
    // changed field or padding would break the exchange.
    return Request(lUserID, tvwire::kGetVcaVersion, req, lpVer, sizeof *lpVer);
}

int ZOLT_GetVCADrawMode(int32_t lUserID, int32_t lChannel, ZOLT_VCA_DRAW_MODE* lpDrawMode)
{
    if (!tvinternal::IsInitialised())
        return 0;
    if (!lpDrawMode)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req;
    Put(req, std::uint32_t(lChannel));
    return Request(lUserID, tvwire::kGetDrawMode, req, lpDrawMode, sizeof *lpDrawMode);
}

int ZOLT_SetVCADrawMode(int32_t lUserID, int32_t lChannel, const ZOLT_VCA_DRAW_MODE* lpDrawMode)
{
    if (!tvinternal::IsInitialised())
        return 0;
    if (!lpDrawMode)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req;
    Put(req, std::uint32_t(lChannel));
    // The structure is sent as its raw bytes, the same layout that ZOLT_GetVCADrawMode receives.
    const auto* b = reinterpret_cast<const std::uint8_t*>(lpDrawMode);
    req.insert(req.end(), b, b + sizeof *lpDrawMode);
    return Request(lUserID, tvwire::kSetDrawMode, req, nullptr, 0);
}

int ZOLT_GetBehaviorParamKey(int32_t lUserID, int32_t lChannel, uint32_t dwParameterKey, int* pValue)
{
    if (!tvinternal::IsInitialised())
        return 0;
    if (!pValue)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req;
    Put(req, std::uint32_t(lChannel));
    Put(req, dwParameterKey);
    // The value arrives in a local buffer and is decoded with GetU32, the counterpart of Put, so
    // *pValue changes only on success.
    std::uint8_t v[4];
    if (!Request(lUserID, tvwire::kGetBehaviorKey, req, v, 4))
        return 0;
    *pValue = std::int32_t(tvwire::GetU32(v));
    return 1;
}

int ZOLT_SetBehaviorParamKey(int32_t lUserID, int32_t lChannel, uint32_t dwParameterKey, int nValue)
{
    if (!tvinternal::IsInitialised())
        return 0;
    std::vector<std::uint8_t> req;
    Put(req, std::uint32_t(lChannel));
    Put(req, dwParameterKey);
    // A negative value travels as its 32-bit pattern, -1 as 0xFFFFFFFF, and the get call turns it
    // back.
    Put(req, std::uint32_t(nValue));
    return Request(lUserID, tvwire::kSetBehaviorKey, req, nullptr, 0);
}

int ZOLT_GetConfigFile(int32_t lUserID, const char* sFileName)
{
    if (!tvinternal::IsInitialised())
        return 0;
    if (!sFileName || !*sFileName)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    // Calls CallOnLogin directly, since Request needs a size or capacity beforehand and the length
    // of a configuration is not known here.
    std::vector<std::uint8_t> reply;
    if (std::uint32_t e = CallOnLogin(lUserID, tvwire::kGetConfigFile, nullptr, 0, reply))
        return Fail(e);
    // The target is opened only once the whole reply is there, so a failed request leaves an
    // existing file as it was.
    if (!WriteFile(sFileName, reply))
        return Fail(ZOLT_ERR_CREATEFILE_ERROR);
    return Ok();
}

int ZOLT_SetConfigFile(int32_t lUserID, const char* sFileName)
{
    if (!tvinternal::IsInitialised())
        return 0;
    std::vector<std::uint8_t> file;
    // The file is read completely before anything is sent. A missing, unreadable or oversized file
    // is reported as a bad argument, not as a file error.
    if (!sFileName || !ReadFile(sFileName, file))
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> reply;
    if (std::uint32_t e = CallOnLogin(lUserID, tvwire::kSetConfigFile, file.data(), file.size(), reply))
        return Fail(e);
    return Ok();
}

int ZOLT_RebootDVR(int32_t lUserID)
{
    if (!tvinternal::IsInitialised())
        return 0;
    return Request(lUserID, tvwire::kReboot, {}, nullptr, 0);
}

// Uses speed 4, the middle of the range 1 to 7 that the call below accepts.
int ZOLT_PTZControl_Other(int32_t lUserID, int32_t lChannel, uint32_t dwPTZCommand, uint32_t dwStop)
{
    return ZOLT_PTZControlWithSpeed_Other(lUserID, lChannel, dwPTZCommand, dwStop, 4);
}

int ZOLT_PTZControlWithSpeed_Other(int32_t lUserID, int32_t lChannel, uint32_t dwPTZCommand, uint32_t dwStop,
                                   uint32_t dwSpeed)
{
    if (!tvinternal::IsInitialised())
        return 0;
    // Speed and stop flag are checked before sending; channel and command go to the device
    // unchecked.
    if (dwSpeed < 1 || dwSpeed > 7 || dwStop > 1)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req;
    Put(req, std::uint32_t(lChannel));
    Put(req, dwPTZCommand);
    Put(req, dwStop);
    Put(req, dwSpeed);
    return Request(lUserID, tvwire::kPtzControl, req, nullptr, 0);
}

// This and the following PTZ calls differ only in the record kind they name; GetPtz and SetPtz do
// the checks and the exchange.
int ZOLT_GetPositionRule(int32_t u, int32_t c, int32_t s, void* p) { return GetPtz(u, Record::kPtzPositionRule, c, s, p); }
int ZOLT_SetPositionRule(int32_t u, int32_t c, int32_t s, const void* p)
{
    return SetPtz(u, Record::kPtzPositionRule, c, s, p);
}
int ZOLT_GetPtzPosition(int32_t u, int32_t c, int32_t s, void* p) { return GetPtz(u, Record::kPtzPosition, c, s, p); }
int ZOLT_SetPtzPosition(int32_t u, int32_t c, int32_t s, const void* p) { return SetPtz(u, Record::kPtzPosition, c, s, p); }
int ZOLT_GetPatrolTrack(int32_t u, int32_t c, int32_t i, void* p) { return GetPtz(u, Record::kPtzPatrolTrack, c, i, p); }
int ZOLT_SetPatrolTrack(int32_t u, int32_t c, int32_t i, const void* p)
{
    return SetPtz(u, Record::kPtzPatrolTrack, c, i, p);
}
int ZOLT_GetPositionLimitAngle(int32_t u, int32_t c, int32_t s, void* p)
{
    return GetPtz(u, Record::kPtzPositionLimit, c, s, p);
}
int ZOLT_SetPositionLimitAngle(int32_t u, int32_t c, int32_t s, const void* p)
{
    return SetPtz(u, Record::kPtzPositionLimit, c, s, p);
}
int ZOLT_GetPatrolLimitAngle(int32_t u, int32_t c, int32_t s, void* p)
{
    return GetPtz(u, Record::kPtzPatrolLimit, c, s, p);
}
int ZOLT_SetPatrolLimitAngle(int32_t u, int32_t c, int32_t s, const void* p)
{
    return SetPtz(u, Record::kPtzPatrolLimit, c, s, p);
}
// The track mode takes no index from the caller, but the request has a field for one, so 0 is
// sent.
int ZOLT_GetTrackMode(int32_t u, int32_t c, void* p) { return GetPtz(u, Record::kPtzTrackMode, c, 0, p); }
int ZOLT_SetTrackMode(int32_t u, int32_t c, const void* p) { return SetPtz(u, Record::kPtzTrackMode, c, 0, p); }

int ZOLT_VerifyCalibration(int32_t lUserID, uint32_t dwCommand, int32_t lChannel, const void* lpInBuffer,
                           uint32_t dwInBufferSize, void* lpOutBuffer, uint32_t dwOutBufferSize)
{
    if (!tvinternal::IsInitialised())
        return 0;
    // Unlike the ability call, input is required here, from 1 to 4096 bytes.
    if (!lpInBuffer || !lpOutBuffer || dwInBufferSize == 0 || dwInBufferSize > 4096 || dwOutBufferSize == 0)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req;
    Put(req, dwCommand);
    Put(req, std::uint32_t(lChannel));
    // The device is told the size of the output buffer, and Request still refuses a longer reply,
    // so the buffer cannot be overrun if dwOutBufferSize is true.
    Put(req, dwOutBufferSize);
    const auto* in = static_cast<const std::uint8_t*>(lpInBuffer);
    req.insert(req.end(), in, in + dwInBufferSize);
    return Request(lUserID, tvwire::kVerifyCalib, req, lpOutBuffer, 0, dwOutBufferSize);
}

int ZOLT_MatrixGetSubSystemInfo_V40(int32_t lUserID, void* lpSubSystemInfo)
{
    // This query names no channel, so the argument field is sent as 0.
    return Matrix(lUserID, tvwire::kMatrixSubSystem, 0, lpSubSystemInfo, ZOLT_MATRIX_SUBSYSTEM_SIZE);
}
int ZOLT_MatrixGetDecChanInfo_V30(int32_t lUserID, uint32_t dwDecChanNum, void* lpInter)
{
    // The cast to signed is undone when Matrix puts the field, so a number above 0x7FFFFFFF also
    // arrives unchanged.
    return Matrix(lUserID, tvwire::kMatrixDecChan, std::int32_t(dwDecChanNum), lpInter, ZOLT_MATRIX_DECCHAN_SIZE);
}
int ZOLT_MatrixGetDisplayCfg_V40(int32_t lUserID, uint32_t dwDispChanNum, void* lpDisplayCfg)
{
    return Matrix(lUserID, tvwire::kMatrixDisplay, std::int32_t(dwDispChanNum), lpDisplayCfg,
                  ZOLT_MATRIX_DISPLAYCFG_SIZE);
}
int ZOLT_MatrixGetEncodeJoint(int32_t lUserID, int32_t lChannel, void* lpEncodeJoint)
{
    return Matrix(lUserID, tvwire::kMatrixEncodeJoint, lChannel, lpEncodeJoint, ZOLT_MATRIX_ENCODEJOINT_SIZE);
}

} // extern "C"
