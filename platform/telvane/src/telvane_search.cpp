// Telvane face analysis server calls: blacklist, history searches, pictures, face detection and
// search by picture. Every request goes over the login's own connection. A search keeps the records
// of the device's last reply and hands them out one per next-record call.
#include "internal.h"
#include "telvane_face_wire.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace tvinternal;

// How long a next-record call waits inside for the server before it answers "waiting".
constexpr int kFindWaitMs = 200;
// Pause between two requests of one next-record call. A value above kFindWaitMs would make the
// first "waiting" reply end the call without a second request.
constexpr int kFindRetryMs = 40;
// Largest picture file a detection or a registration from a file sends.
constexpr std::uint32_t kMaxPictureFile = 16u << 20;

// What a handle was opened for. It picks the record size and has to match on lookup, so a handle
// from one family of calls is refused by the others. Snap covers both ways of starting a picture
// search, which share their next and close calls.
enum class Kind { Blacklist, Match, Snap };

// This size is both what is copied into the caller's struct and what the device must state in its
// reply. A new Kind needs its case here, and a changed struct changes which replies are accepted.
std::size_t RecordSize(Kind k)
{
    switch (k) {
    case Kind::Blacklist:
        return sizeof(ZOLT_BLIST_RECORD);
    case Kind::Match:
        return sizeof(ZOLT_FACE_MATCH_ALARM);
    case Kind::Snap:
        return sizeof(ZOLT_SNAPPIC_RESULT);
    }
    return 0;
}

// login, kind and deviceId are set before the search is registered and stay fixed, so CloseSearch
// reads them without taking mu. FindNext changes records, next and ended under mu.
struct Search {
    std::mutex mu;
    std::int32_t login = -1;
    Kind kind = Kind::Blacklist;
    std::uint32_t deviceId = 0;
    std::vector<std::uint8_t> records; // records of the last reply not yet handed out
    std::size_t next = 0;              // offset of the next one in records
    // Set by the device's last reply. Records that came with that reply still go out first,
    // because FindNext looks at them before it looks at this flag.
    bool ended = false;
};
using SearchPtr = std::shared_ptr<Search>;

// The mutex guards the map and the counter, not the searches inside. It is not held during a
// request to a device, so a slow search does not hold up other handles.
struct SearchRegistry {
    std::mutex mu;
    std::int32_t nextId = 0;
    std::map<std::int32_t, SearchPtr> searches;
} g_search;

// Returns false so that a caller can set the error and leave in one statement. In the int
// functions below, the false becomes their failure result 0.
bool Fail(std::uint32_t e)
{
    SetLastError(e);
    return false;
}

// Clears the last error as well, so that a success does not leave the code of an earlier failure
// behind.
bool Ok()
{
    SetLastError(0);
    return true;
}

// One request on the login's connection; false (error set) on failure.
bool Call(std::int32_t login, std::uint32_t cmd, const std::vector<std::uint8_t>& req, std::vector<std::uint8_t>& reply)
{
    if (!IsInitialised())
        return false;
    if (std::uint32_t e = CallOnLogin(login, cmd, req.data(), req.size(), reply))
        return Fail(e);
    // The last error is not cleared here, since a caller may still refuse the reply. It is settled
    // once the outcome is known.
    return true;
}

void Put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    std::uint8_t b[4];
    tvwire::PutU32(b, x);
    v.insert(v.end(), b, b + 4);
}

// Appends the struct as it lies in memory, padding included, so its layout is the request format.
// Pointer members would go out as they stand, which is why calls that send picture buffers clear
// them in a copy first.
template <class T>
void PutRecord(std::vector<std::uint8_t>& v, const T& rec)
{
    auto* p = reinterpret_cast<const std::uint8_t*>(&rec);
    v.insert(v.end(), p, p + sizeof rec);
}

// An unused picture or model has length 0 and may have a null pointer, which the check keeps out
// of the insert.
void PutBytes(std::vector<std::uint8_t>& v, const std::uint8_t* p, std::size_t n)
{
    if (n)
        v.insert(v.end(), p, p + n);
}

// Reads u32 values and byte runs from a reply, refusing to read past its end.
class Reader {
public:
    // Keeps a bare pointer into the vector: the reply must outlive the reader and the pointers
    // Bytes returns, and must not be resized meanwhile.
    explicit Reader(const std::vector<std::uint8_t>& v) : m_p(v.data()), m_left(v.size()) {}
    bool U32(std::uint32_t& out)
    {
        if (m_left < 4)
            return false;
        out = tvwire::GetU32(m_p);
        m_p += 4;
        m_left -= 4;
        return true;
    }
    // Returns a place inside the reply, not a copy; null means too few bytes are left. A run of
    // length 0 succeeds, and after an earlier read its pointer is not null, so an empty picture
    // can be told from a missing one.
    const std::uint8_t* Bytes(std::size_t n)
    {
        if (m_left < n)
            return nullptr;
        const std::uint8_t* p = m_p;
        m_p += n;
        m_left -= n;
        return p;
    }
    std::size_t Left() const { return m_left; }

private:
    const std::uint8_t* m_p;
    std::size_t m_left;
};

// Sends the condition struct as raw bytes and gets back the device's own id for the search. The
// caller receives a local handle instead; the device's id stays in the Search for the next and
// close requests. No record is fetched yet: the first FindNext finds the buffer empty and asks.
std::int32_t StartSearch(std::int32_t login, std::uint32_t cmd, const void* cond, std::size_t condLen, Kind kind)
{
    if (!IsInitialised())
        return -1;
    if (!cond) {
        SetLastError(ZOLT_ERR_PARAMETER_ERROR);
        return -1;
    }
    std::vector<std::uint8_t> req(static_cast<const std::uint8_t*>(cond), static_cast<const std::uint8_t*>(cond) + condLen);
    std::vector<std::uint8_t> reply;
    if (!Call(login, cmd, req, reply))
        return -1;
    // The reply must be the id and nothing else, which also keeps the four-byte read below inside
    // it.
    if (reply.size() != 4) {
        SetLastError(ZOLT_ERR_NETWORK_ERRORDATA);
        return -1;
    }
    // Filled in completely before it enters the map, so a thread that looks up the handle cannot
    // see it half set. The registry lock is taken after the exchange with the device.
    auto s = std::make_shared<Search>();
    s->login = login;
    s->kind = kind;
    s->deviceId = tvwire::GetU32(reply.data());
    std::lock_guard<std::mutex> l(g_search.mu);
    std::int32_t h = NextFreeId(g_search.nextId, g_search.searches);
    g_search.searches[h] = s;
    SetLastError(0);
    return h;
}

// Returns a shared owner, so the search stays alive for the caller even when another thread closes
// the handle meanwhile. A handle of another kind is treated like an unknown one.
SearchPtr FindSearch(std::int32_t handle, Kind kind)
{
    std::lock_guard<std::mutex> l(g_search.mu);
    auto it = g_search.searches.find(handle);
    if (it == g_search.searches.end() || it->second->kind != kind) {
        SetLastError(ZOLT_ERR_PARAMETER_ERROR);
        return nullptr;
    }
    return it->second;
}

// A record of a reply checked before it is handed out; false when the device sent nonsense.
bool RecordSound(Kind kind, const std::uint8_t* rec)
{
    // The length comes from the device and is passed on inside the record. One value over the
    // limit makes FindNext refuse the whole reply.
    if (kind == Kind::Snap) {
        std::uint32_t len = tvwire::GetU32(rec + offsetof(ZOLT_SNAPPIC_RESULT, dwFacePicLen));
        return len <= ZOLT_MAX_SNAP_PIC_LEN;
    }
    return true;
}

// Each turn of the loop hands out a kept record, reports the end, or asks the device for another
// batch, so one request can serve up to kMaxBatch calls. The caller's record is written only when
// the result is ZOLT_FIND_SUCCESS.
std::int32_t FindNext(std::int32_t handle, Kind kind, void* out)
{
    if (!IsInitialised())
        return ZOLT_FIND_EXCEPTION;
    if (!out) {
        SetLastError(ZOLT_ERR_PARAMETER_ERROR);
        return ZOLT_FIND_EXCEPTION;
    }
    SearchPtr s = FindSearch(handle, kind);
    if (!s)
        return ZOLT_FIND_EXCEPTION;
    const std::size_t size = RecordSize(kind);
    // Held through the requests and pauses, so two threads on one handle take turns and a record
    // is not given out twice. The deadline is set after the lock, so time spent queueing for it
    // does not count.
    std::lock_guard<std::mutex> l(s->mu);
    const std::int64_t deadline = NowMs() + kFindWaitMs;
    for (;;) {
        if (s->next < s->records.size()) {
            std::memcpy(out, s->records.data() + s->next, size);
            // With 100-byte records and a batch of three, next goes 0, 100, 200 and then 300,
            // which equals the buffer size, so the following call asks the device. The reply check
            // keeps the buffer a whole number of records.
            s->next += size;
            SetLastError(0);
            return ZOLT_FIND_SUCCESS;
        }
        if (s->ended) {
            SetLastError(0);
            return ZOLT_FIND_NOMORE;
        }
        std::vector<std::uint8_t> req, reply;
        Put32(req, s->deviceId);
        Put32(req, tvface::kMaxBatch);
        // A failure here leaves records, next and ended as they were, so a later call on the same
        // handle sends the request again.
        if (!Call(s->login, tvface::kFindNext, req, reply))
            return ZOLT_FIND_EXCEPTION;
        Reader r(reply);
        std::uint32_t state = 0, count = 0, recSize = 0;
        // The reply is checked as a whole before the search changes. The record size must equal
        // the local struct, and count is bounded before it is multiplied. State and count must
        // also agree: "found" without records would send the next request at once with no pause,
        // and "waiting" with records would delay data already here.
        if (!r.U32(state) || !r.U32(count) || !r.U32(recSize) || recSize != size || count > tvface::kMaxBatch ||
            r.Left() != std::size_t(count) * size ||
            (state != tvface::kFound && state != tvface::kWaiting && state != tvface::kNoMore) ||
            (state == tvface::kFound && count == 0) || (state == tvface::kWaiting && count != 0)) {
            SetLastError(ZOLT_ERR_NETWORK_ERRORDATA);
            return ZOLT_FIND_EXCEPTION;
        }
        const std::uint8_t* recs = r.Bytes(std::size_t(count) * size);
        // Runs before the batch is stored, so one bad record refuses the batch and nothing of it
        // reaches the caller.
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!RecordSound(kind, recs + std::size_t(i) * size)) {
                SetLastError(ZOLT_ERR_NETWORK_ERRORDATA);
                return ZOLT_FIND_EXCEPTION;
            }
        }
        s->records.assign(recs, recs + std::size_t(count) * size);
        s->next = 0;
        // The last reply may carry records too: with two of them, this call and the next one
        // succeed and the third reports the end.
        s->ended = state == tvface::kNoMore;
        if (state == tvface::kWaiting) {
            // Gives up when one more pause would pass the deadline. With instant replies the
            // requests go out at about 0, 40, 80, 120, 160 and 200 ms, and then 200 + 40 exceeds
            // 200. The time a request itself takes is not limited here.
            if (NowMs() + kFindRetryMs > deadline) {
                SetLastError(0);
                return ZOLT_FIND_WAITING;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kFindRetryMs));
        }
    }
}

// Removes the handle first and then tells the device with the registry lock released. A FindNext
// running on another thread holds its own reference and finishes normally. For a known handle the
// result is success, whatever the device answers.
int CloseSearch(std::int32_t handle, Kind kind)
{
    SearchPtr s;
    {
        std::lock_guard<std::mutex> l(g_search.mu);
        auto it = g_search.searches.find(handle);
        if (it == g_search.searches.end() || it->second->kind != kind)
            return Fail(ZOLT_ERR_PARAMETER_ERROR);
        s = it->second;
        g_search.searches.erase(it);
    }
    // The device forgets the search (best effort: the device or the login may be gone).
    std::vector<std::uint8_t> req, reply;
    Put32(req, s->deviceId);
    if (IsInitialised())
        CallOnLogin(s->login, tvface::kFindClose, req.data(), req.size(), reply);
    return Ok();
}

// Copies a picture the device sent into a caller's buffer of `capacity` bytes (the length field);
// a null buffer only learns the length.
struct Fill {
    std::uint8_t* buffer;
    std::uint32_t* length; // in: capacity; out: bytes
    // Points into the reply, which must still exist when FillAll runs.
    const std::uint8_t* data;
    std::uint32_t size;
};

// Checks every fill first, so that a failing call writes nothing.
bool FillAll(std::initializer_list<Fill> fills)
{
    for (const Fill& f : fills)
        if (f.buffer && f.size > *f.length)
            return Fail(ZOLT_ERR_NOENOUGH_BUF);
    // The length field turns from capacity into byte count: a 5000-byte buffer that receives a
    // 3200-byte picture comes back with 3200. A caller that reuses the buffer must set the
    // capacity again.
    for (const Fill& f : fills) {
        if (f.buffer && f.size)
            std::memcpy(f.buffer, f.data, f.size);
        *f.length = f.size;
    }
    return Ok();
}

// A registration or update: record with pointer fields cleared, then each slot's picture and model.
bool PersonRequest(std::int32_t channel, const ZOLT_BLIST_ADD_PARAM* p, std::vector<std::uint8_t>& req)
{
    if (!p || p->dwPicNum > ZOLT_MAX_BLIST_PICTURES)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    // The caller's struct is const, and its addresses mean nothing to the device. The lengths stay
    // in the copy, because they tell how the bytes after the record are divided.
    ZOLT_BLIST_ADD_PARAM copy = *p;
    for (auto& slot : copy.struPic) {
        slot.pPicBuffer = nullptr;
        slot.pModelBuffer = nullptr;
    }
    for (std::uint32_t i = 0; i < p->dwPicNum; ++i) {
        const ZOLT_FACE_PIC_MODEL& s = p->struPic[i];
        // A length without a buffer is refused, while a buffer with length 0 counts as absent. The
        // size limit applies to each picture and each model on its own.
        if ((s.dwPicLen && !s.pPicBuffer) || (s.dwModelLen && !s.pModelBuffer) || s.dwPicLen > kMaxPictureFile ||
            s.dwModelLen > kMaxPictureFile)
            return Fail(ZOLT_ERR_PARAMETER_ERROR);
    }
    // Slots past dwPicNum may hold leftovers, and their lengths would announce bytes that are not
    // sent.
    for (std::uint32_t i = p->dwPicNum; i < ZOLT_MAX_BLIST_PICTURES; ++i)
        copy.struPic[i] = ZOLT_FACE_PIC_MODEL{};
    Put32(req, std::uint32_t(channel));
    PutRecord(req, copy);
    // Slot lengths of 300 and 40, then 200 and 0, put 540 bytes behind the record, in that order.
    for (std::uint32_t i = 0; i < p->dwPicNum; ++i) {
        PutBytes(req, p->struPic[i].pPicBuffer, p->struPic[i].dwPicLen);
        PutBytes(req, p->struPic[i].pModelBuffer, p->struPic[i].dwModelLen);
    }
    return true;
}

} // namespace

extern "C" {

// sizeof does not evaluate its operand, so a null condition is harmless here and StartSearch
// refuses it.
int32_t ZOLT_FindBlackList(int32_t lUserID, const ZOLT_BLIST_FIND_COND* lpFindCond)
{
    return StartSearch(lUserID, tvface::kBlacklistFind, lpFindCond, sizeof *lpFindCond, Kind::Blacklist);
}

int32_t ZOLT_FindNextBlackList(int32_t lFindHandle, ZOLT_BLIST_RECORD* lpRecord)
{
    return FindNext(lFindHandle, Kind::Blacklist, lpRecord);
}

int ZOLT_FindBlackListClose(int32_t lFindHandle) { return CloseSearch(lFindHandle, Kind::Blacklist); }

int ZOLT_AddBlackList(int32_t lUserID, int32_t lChannel, const ZOLT_BLIST_ADD_PARAM* lpParam)
{
    std::vector<std::uint8_t> req, reply;
    // The request is built first, so bad parameters fail without a message to the device.
    if (!PersonRequest(lChannel, lpParam, req) || !Call(lUserID, tvface::kBlacklistAdd, req, reply))
        return 0;
    return Ok();
}

int ZOLT_UpdateBlackList(int32_t lUserID, int32_t lChannel, const ZOLT_BLIST_ADD_PARAM* lpParam)
{
    std::vector<std::uint8_t> req, reply;
    if (!PersonRequest(lChannel, lpParam, req) || !Call(lUserID, tvface::kBlacklistUpdate, req, reply))
        return 0;
    return Ok();
}

int ZOLT_DelBlackList(int32_t lUserID, int32_t lChannel, uint32_t dwRegisterID)
{
    std::vector<std::uint8_t> req, reply;
    Put32(req, std::uint32_t(lChannel));
    Put32(req, dwRegisterID);
    if (!Call(lUserID, tvface::kBlacklistDelete, req, reply))
        return 0;
    return Ok();
}

int ZOLT_FastAddBlackList(int32_t lUserID, int32_t lChannel, const ZOLT_BLIST_FAST_ADD_PARAM* lpParam)
{
    // Unlike the slots in PersonRequest, the picture is required here, so length 0 is refused.
    if (!lpParam || !lpParam->pPicBuffer || lpParam->dwPicLen == 0 || lpParam->dwPicLen > kMaxPictureFile)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    ZOLT_BLIST_FAST_ADD_PARAM copy = *lpParam;
    copy.pPicBuffer = nullptr;
    std::vector<std::uint8_t> req, reply;
    Put32(req, std::uint32_t(lChannel));
    PutRecord(req, copy);
    PutBytes(req, lpParam->pPicBuffer, lpParam->dwPicLen);
    if (!Call(lUserID, tvface::kBlacklistFastAdd, req, reply))
        return 0;
    return Ok();
}

// The reply holds a count, then a picture and a model length per slot, then the bytes in the same
// order. The caller sets a buffer and its capacity in each slot; a null buffer just learns the
// length.
int ZOLT_GetBlackListPicture(int32_t lUserID, uint32_t dwRegisterID, ZOLT_BLIST_PICTURE* lpPicture)
{
    if (!lpPicture)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req, reply;
    Put32(req, dwRegisterID);
    if (!Call(lUserID, tvface::kBlacklistPicture, req, reply))
        return 0;
    Reader r(reply);
    std::uint32_t count = 0;
    std::uint32_t lens[ZOLT_MAX_BLIST_PICTURES][2] = {};
    std::size_t total = 0;
    if (!r.U32(count) || count > ZOLT_MAX_BLIST_PICTURES)
        return Fail(ZOLT_ERR_NETWORK_ERRORDATA);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!r.U32(lens[i][0]) || !r.U32(lens[i][1]))
            return Fail(ZOLT_ERR_NETWORK_ERRORDATA);
        // Added up as size_t, since two 32-bit lengths could wrap if summed in 32 bits.
        total += std::size_t(lens[i][0]) + lens[i][1];
    }
    // The exact match guarantees that the Bytes calls further down cannot come back null.
    if (r.Left() != total)
        return Fail(ZOLT_ERR_NETWORK_ERRORDATA);
    // FillAll checks just the pair it is given, so the slots are all checked here first. A buffer
    // too small in the last slot then leaves the earlier ones untouched.
    for (std::uint32_t i = 0; i < count; ++i) {
        const ZOLT_FACE_PIC_MODEL& s = lpPicture->struPic[i];
        if ((s.pPicBuffer && lens[i][0] > s.dwPicLen) || (s.pModelBuffer && lens[i][1] > s.dwModelLen))
            return Fail(ZOLT_ERR_NOENOUGH_BUF);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        ZOLT_FACE_PIC_MODEL& s = lpPicture->struPic[i];
        const std::uint8_t* pic = r.Bytes(lens[i][0]);
        const std::uint8_t* model = r.Bytes(lens[i][1]);
        FillAll({{s.pPicBuffer, &s.dwPicLen, pic, lens[i][0]}, {s.pModelBuffer, &s.dwModelLen, model, lens[i][1]}});
    }
    // Slots from this number on keep what the caller had in them, so they must not be read as
    // results.
    lpPicture->dwPicNum = count;
    return Ok();
}

int32_t ZOLT_FindFaceMatchAlarm(int32_t lUserID, const ZOLT_FACE_MATCH_FIND_COND* lpFindCond)
{
    return StartSearch(lUserID, tvface::kMatchFind, lpFindCond, sizeof *lpFindCond, Kind::Match);
}

int32_t ZOLT_FindNextFaceMatchAlarm(int32_t lFindHandle, ZOLT_FACE_MATCH_ALARM* lpRecord)
{
    return FindNext(lFindHandle, Kind::Match, lpRecord);
}

int ZOLT_FindFaceMatchAlarmClose(int32_t lFindHandle) { return CloseSearch(lFindHandle, Kind::Match); }

int ZOLT_GetFaceMatchPic(int32_t lUserID, const ZOLT_FACE_MATCH_PIC_COND* lpCond, ZOLT_FACE_MATCH_PIC* lpPic)
{
    if (!lpCond || !lpPic)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req, reply;
    PutRecord(req, *lpCond);
    if (!Call(lUserID, tvface::kMatchPicture, req, reply))
        return 0;
    Reader r(reply);
    std::uint32_t snapLen = 0, blLen = 0;
    // The lengths are read before they are compared, as || works from left to right. The rest must
    // be exactly the two pictures, with the snapshot first.
    if (!r.U32(snapLen) || !r.U32(blLen) || r.Left() != std::size_t(snapLen) + blLen)
        return Fail(ZOLT_ERR_NETWORK_ERRORDATA);
    const std::uint8_t* snap = r.Bytes(snapLen);
    const std::uint8_t* bl = r.Bytes(blLen);
    return FillAll({{lpPic->pSnapPicBuffer, &lpPic->dwSnapPicLen, snap, snapLen},
                    {lpPic->pBlackListPicBuffer, &lpPic->dwBlackListPicLen, bl, blLen}});
}

int32_t ZOLT_FindSnapPicture(int32_t lUserID, const ZOLT_SNAPPIC_FIND_COND* lpFindCond)
{
    return StartSearch(lUserID, tvface::kSnapFind, lpFindCond, sizeof *lpFindCond, Kind::Snap);
}

int32_t ZOLT_AdvanceFindSnapPicture(int32_t lUserID, const ZOLT_ADV_SNAPPIC_FIND_COND* lpFindCond)
{
    return StartSearch(lUserID, tvface::kSnapFindByFace, lpFindCond, sizeof *lpFindCond, Kind::Snap);
}

int32_t ZOLT_FindNextSnapPic(int32_t lFindHandle, ZOLT_SNAPPIC_RESULT* lpResult)
{
    return FindNext(lFindHandle, Kind::Snap, lpResult);
}

int ZOLT_FindSnapPicClose(int32_t lFindHandle) { return CloseSearch(lFindHandle, Kind::Snap); }

int ZOLT_FindBackgroundPic(int32_t lUserID, uint32_t dwFacePicID, uint8_t* lpBuffer, uint32_t dwBufSize,
                           uint32_t* lpPicLen)
{
    if (!lpBuffer || !lpPicLen)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req, reply;
    Put32(req, dwFacePicID);
    if (!Call(lUserID, tvface::kBackground, req, reply))
        return 0;
    std::uint32_t capacity = dwBufSize;
    // The whole reply is the picture, with no length in front. Here a buffer that is too small
    // does report the size needed: 4000 bytes for a 1000-byte buffer fail with *lpPicLen set to
    // 4000.
    if (reply.size() > dwBufSize) {
        *lpPicLen = std::uint32_t(reply.size());
        return Fail(ZOLT_ERR_NOENOUGH_BUF);
    }
    if (!FillAll({{lpBuffer, &capacity, reply.data(), std::uint32_t(reply.size())}}))
        return 0;
    *lpPicLen = capacity;
    return 1;
}

int ZOLT_DetectImage(int32_t lUserID, const ZOLT_DETECT_IMAGE_COND* lpCond, ZOLT_DETECT_IMAGE_RESULT* lpResult)
{
    if (!lpCond || !lpResult || !lpCond->pPicBuffer || lpCond->dwPicLen == 0 || lpCond->dwPicLen > kMaxPictureFile)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    ZOLT_DETECT_IMAGE_COND copy = *lpCond;
    copy.pPicBuffer = nullptr;
    std::vector<std::uint8_t> req, reply;
    PutRecord(req, copy);
    PutBytes(req, lpCond->pPicBuffer, lpCond->dwPicLen);
    if (!Call(lUserID, tvface::kDetect, req, reply))
        return 0;
    // Parsed faces wait here until the whole reply and the caller's buffers have been checked, so
    // a failure leaves lpResult unchanged. pic points into reply.
    struct Face {
        std::uint32_t id;
        ZOLT_FRECT rect;
        std::uint32_t len;
        const std::uint8_t* pic;
    };
    std::vector<Face> faces;
    Reader r(reply);
    std::uint32_t picId = 0, count = 0;
    if (!r.U32(picId) || !r.U32(count) || count > ZOLT_MAX_DETECT_FACES)
        return Fail(ZOLT_ERR_NETWORK_ERRORDATA);
    for (std::uint32_t i = 0; i < count; ++i) {
        Face f{};
        // Each face has a fixed head with the id at 0, the rectangle from 4 and the picture length
        // at 20, followed by that many picture bytes.
        const std::uint8_t* head = r.Bytes(tvface::kDetectedFaceHead);
        if (!head)
            return Fail(ZOLT_ERR_NETWORK_ERRORDATA);
        f.id = tvwire::GetU32(head);
        std::memcpy(&f.rect, head + 4, sizeof f.rect);
        f.len = tvwire::GetU32(head + 20);
        f.pic = r.Bytes(f.len);
        if (!f.pic)
            return Fail(ZOLT_ERR_NETWORK_ERRORDATA);
        faces.push_back(f);
    }
    if (r.Left())
        return Fail(ZOLT_ERR_NETWORK_ERRORDATA);
    for (std::uint32_t i = 0; i < count; ++i) {
        const ZOLT_DETECT_FACE& s = lpResult->struFace[i];
        if (s.pFacePicBuffer && faces[i].len > s.dwFacePicLen)
            return Fail(ZOLT_ERR_NOENOUGH_BUF);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        ZOLT_DETECT_FACE& s = lpResult->struFace[i];
        s.dwFaceID = faces[i].id;
        s.struFaceRect = faces[i].rect;
        FillAll({{s.pFacePicBuffer, &s.dwFacePicLen, faces[i].pic, faces[i].len}});
    }
    lpResult->dwPicID = picId;
    lpResult->dwFaceNum = count;
    return Ok();
}

int ZOLT_GetPictureModel(int32_t lUserID, const ZOLT_PICTURE_MODEL_COND* lpCond, ZOLT_FACE_PIC_MODEL* lpResult)
{
    if (!lpCond || !lpResult)
        return Fail(ZOLT_ERR_PARAMETER_ERROR);
    std::vector<std::uint8_t> req, reply;
    PutRecord(req, *lpCond);
    if (!Call(lUserID, tvface::kPictureModel, req, reply))
        return 0;
    Reader r(reply);
    std::uint32_t picLen = 0, modelLen = 0;
    if (!r.U32(picLen) || !r.U32(modelLen) || r.Left() != std::size_t(picLen) + modelLen)
        return Fail(ZOLT_ERR_NETWORK_ERRORDATA);
    const std::uint8_t* pic = r.Bytes(picLen);
    const std::uint8_t* model = r.Bytes(modelLen);
    // With both buffers null a caller learns the two lengths, and can then call again with buffers
    // of that size.
    return FillAll({{lpResult->pPicBuffer, &lpResult->dwPicLen, pic, picLen},
                    {lpResult->pModelBuffer, &lpResult->dwModelLen, model, modelLen}});
}

} // extern "C"
