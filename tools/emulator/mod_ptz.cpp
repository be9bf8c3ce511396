// Domes: position, continuous moves, presets, select-zoom, scene records, tracking mode, and the
// calibration checks of analysing channels.
#include "blockstore.h"
#include "module.h"
#include "telvane.h"
#include "telvane_wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <istream>
#include <mutex>

namespace vemu {

namespace {

using tvwire::GetU32;

// Presets share the number range of the scene records, which are stored at kRecordPtzBase + kind,
// so no record kind may get the value 50. The preset number is the index.
constexpr std::uint32_t kPresetRecord = kRecordPtzBase + 50;
// Pan is a full circle and wraps around, while tilt stops at 0 and at 900, a quarter turn; Set
// enforces both.
constexpr int kPanRange = 3600; // tenths of a degree
constexpr int kTiltRange = 900;

// Pan and tilt are in tenths of a degree; zoom is a whole factor, at least 1.
struct Pos {
    int pan = 0, tilt = 0, zoom = 1;
};

// A move that is still running. Only its start is kept, in milliseconds of NowMs; the distance is
// worked out when Settle ends it.
struct Move {
    std::uint32_t cmd = 0;
    std::uint32_t speed = 0;
    std::int64_t since = 0;
};

// Also decides which kinds exist: 0 means unknown, and Handle answers that with "not supported".
std::uint32_t RecordSize(std::uint32_t kind)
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
bool HasSizeWord(std::uint32_t kind)
{
    return kind == tvwire::kPtzPositionRule || kind == tvwire::kPtzPatrolTrack || kind == tvwire::kPtzTrackMode;
}
// True for every other value, known or not, so the kind has to be checked with RecordSize first.
bool ByScene(std::uint32_t kind) { return kind != tvwire::kPtzPatrolTrack && kind != tvwire::kPtzTrackMode; }

// Copied rather than cast because a payload pointer need not be aligned for a float. The bytes are
// taken in the host's order.
float F(const std::uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Simulates the domes without a timer or thread. Starting a move only notes command, speed and
// time in m_moves; the next control, preset or select-zoom request for that channel calls Settle,
// which turns the elapsed time into a new position in the block store. Get and Set are the way to
// that position, and Set keeps it in range. Until a move is settled, the stored position is the
// one from before it began.
class CPtzModule : public CModule {
public:
    bool Handle(CRequest& r, bool& keepOpen) override
    {
        keepOpen = true;
        const std::uint8_t* p = r.payload;
        const std::size_t n = r.length;
        // Returns true so that a case can reply and report the command as handled in one
        // statement.
        auto answer = [&](std::uint32_t e, const void* d = nullptr, std::size_t len = 0) {
            r.reply(std::int32_t(e), d, len);
            return true;
        };
        switch (r.command) {
        case tvwire::kPtzControl: {
            if (n != 16)
                return answer(ZOLT_ERR_PARAMETER_ERROR);
            const int ch = std::int32_t(GetU32(p));
            const std::uint32_t cmd = GetU32(p + 4), stop = GetU32(p + 8), speed = GetU32(p + 12);
            if (!IsChannel(r, ch))
                return answer(ZOLT_ERR_CHANNEL_ERROR);
            // These checks hold for a stop as well: it must name a valid move and a speed of 1 to
            // 7, though not those of the move it ends.
            if (!IsMove(cmd) || stop > 1 || speed < 1 || speed > 7)
                return answer(ZOLT_ERR_PARAMETER_ERROR);
            std::lock_guard<std::mutex> l(m_mu);
            // Ends the running move first; storing a new one over it would lose the distance
            // covered so far. A stop is nothing more than this call.
            Settle(r, ch);
            if (!stop)
                m_moves[{r.dev, ch}] = {cmd, speed, tvwire::NowMs()};
            return answer(0);
        }
        case tvwire::kPtzPreset: {
            if (n != 12)
                return answer(ZOLT_ERR_PARAMETER_ERROR);
            const int ch = std::int32_t(GetU32(p));
            const std::uint32_t cmd = GetU32(p + 4), preset = GetU32(p + 8);
            if (!IsChannel(r, ch))
                return answer(ZOLT_ERR_CHANNEL_ERROR);
            if (preset < 1 || preset > 255)
                return answer(ZOLT_ERR_PARAMETER_ERROR);
            std::lock_guard<std::mutex> l(m_mu);
            // The position reached so far is what SET stores, and a move still noted after GOTO
            // would later be added to the preset's position.
            Settle(r, ch);
            switch (cmd) {
            case ZOLT_PTZ_SET_PRESET: {
                Pos pos = Get(r, ch);
                std::vector<std::uint8_t> b(8);
                Put(b, pos);
                r.blocks->PutRecord(kPresetRecord, ch, int(preset), b);
                return answer(0);
            }
            case ZOLT_PTZ_CLE_PRESET:
                // An empty record stands for "no preset": GOTO accepts only records of 8 bytes.
                r.blocks->PutRecord(kPresetRecord, ch, int(preset), {});
                return answer(0);
            case ZOLT_PTZ_GOTO_PRESET: {
                auto b = r.blocks->Record(kPresetRecord, ch, int(preset), 0, false);
                if (b.size() != 8)
                    return answer(ZOLT_ERR_PARAMETER_ERROR); // no such preset
                // Skips the first word and reads three 16-bit little-endian values as Put wrote
                // them. Set limits the zoom again, since the dome's maximum may have changed after
                // the preset was stored.
                Set(r, ch, {b[2] | b[3] << 8, b[4] | b[5] << 8, b[6] | b[7] << 8});
                return answer(0);
            }
            default:
                return answer(ZOLT_ERR_PARAMETER_ERROR);
            }
        }
        case tvwire::kPtzSelZoom: {
            if (n != 4 + sizeof(ZOLT_POINT_FRAME))
                return answer(ZOLT_ERR_PARAMETER_ERROR);
            const int ch = std::int32_t(GetU32(p));
            if (!IsChannel(r, ch))
                return answer(ZOLT_ERR_CHANNEL_ERROR);
            ZOLT_POINT_FRAME f;
            std::memcpy(&f, p + 4, sizeof f);
            if (f.bCounter < 1 || f.bCounter > 4)
                return answer(ZOLT_ERR_PARAMETER_ERROR);
            std::lock_guard<std::mutex> l(m_mu);
            Settle(r, ch);
            Pos pos = Get(r, ch);
            // 60 degrees at zoom 1, 15 degrees (150 tenths) at zoom 4.
            const int fov = 600 / std::max(1, pos.zoom); // tenths of a degree across the picture
            // Moves the centre of the frame, given in 0 to 255, to the centre of the picture. At
            // zoom 2 the width is 300 tenths, so a centre at x 220 turns the dome by (220 - 127.5)
            // / 255 * 300, cut to 108 tenths. Tilt uses three quarters of that width for the
            // picture's height.
            pos.pan += int(((f.xTop + f.xBottom) / 2.0 - 127.5) / 255.0 * fov);
            pos.tilt += int(((f.yTop + f.yBottom) / 2.0 - 127.5) / 255.0 * fov * 3 / 4);
            // Counters 1 and 2 double the zoom, 3 and 4 halve it. Halving 1 gives 0, which Set
            // raises to 1 again.
            pos.zoom = f.bCounter <= 2 ? pos.zoom * 2 : pos.zoom / 2;
            Set(r, ch, pos);
            return answer(0);
        }
        case tvwire::kGetPtzRecord:
        case tvwire::kSetPtzRecord: {
            const bool set = r.command == tvwire::kSetPtzRecord;
            if (n < 12)
                return answer(ZOLT_ERR_PARAMETER_ERROR);
            const std::uint32_t kind = GetU32(p), size = RecordSize(kind);
            const int ch = std::int32_t(GetU32(p + 4)), index = std::int32_t(GetU32(p + 8));
            if (!size)
                return answer(ZOLT_ERR_NOSUPPORT);
            if (!IsChannel(r, ch))
                return answer(ZOLT_ERR_CHANNEL_ERROR);
            // Scene records take the scenes 1 to 10 as index; a record that exists once per
            // channel takes only 0.
            if (ByScene(kind) ? index < 1 || index > 10 : index != 0)
                return answer(ZOLT_ERR_PARAMETER_ERROR);
            if (!set) {
                if (n != 16 || GetU32(p + 12) != size)
                    return answer(GetU32(p + 12) < size ? ZOLT_ERR_NOENOUGH_BUF : ZOLT_ERR_PARAMETER_ERROR);
                auto b = r.blocks->Record(kRecordPtzBase + kind, ch, index, size, HasSizeWord(kind));
                return answer(0, b.data(), b.size());
            }
            if (n - 12 != size)
                return answer(ZOLT_ERR_PARAMETER_ERROR);
            r.blocks->PutRecord(kRecordPtzBase + kind, ch, index, std::vector<std::uint8_t>(p + 12, p + n));
            // The point is two floats at bytes 8 and 12 of the record. TurnFollowDome locks m_mu
            // itself, so this case must not hold it.
            if (kind == tvwire::kPtzTrackMode)
                TurnFollowDome(r, ch, F(p + 12 + 8), F(p + 12 + 12));
            return answer(0);
        }
        case tvwire::kVerifyCalib:
            return Verify(r);
        default:
            return false;
        }
    }

private:
    static bool IsMove(std::uint32_t cmd)
    {
        // Relies on the tilt and pan commands having consecutive numbers. Settle would end a
        // command from this range that it doesn't know without moving anything.
        return cmd == ZOLT_PTZ_ZOOM_IN || cmd == ZOLT_PTZ_ZOOM_OUT || (cmd >= ZOLT_PTZ_TILT_UP && cmd <= ZOLT_PTZ_PAN_RIGHT);
    }
    static bool IsChannel(CRequest& r, int ch)
    {
        const auto chans = DeviceChannels(*r.spec);
        return std::find(chans.begin(), chans.end(), ch) != chans.end();
    }
    static int MaxZoom(CRequest& r, int ch)
    {
        auto core = r.blocks->Record(ZOLT_GET_VCA_DOMECORE, ch, 0, 44, false);
        // At least 1, because std::clamp in Set needs an upper bound that isn't below its lower
        // one.
        return std::max(1, core[0] | core[1] << 8);
    }
    static Pos Get(CRequest& r, int ch)
    {
        // The values are read as unsigned, which works because Set brings pan and tilt into their
        // ranges before they are stored.
        auto b = r.blocks->Record(ZOLT_GET_PTZPOS, ch, 0, 8, false);
        Pos pos{b[2] | b[3] << 8, b[4] | b[5] << 8, b[6] | b[7] << 8};
        pos.zoom = std::max(1, pos.zoom);
        return pos;
    }
    // Writes four 16-bit little-endian words: 1, pan, tilt, zoom. Pan 900 becomes the bytes 0x84
    // 0x03. The vector must already hold 8 bytes.
    static void Put(std::vector<std::uint8_t>& b, const Pos& pos)
    {
        const int v[4] = {1, pos.pan, pos.tilt, pos.zoom};
        for (int i = 0; i < 4; ++i) {
            b[std::size_t(2 * i)] = std::uint8_t(v[i]);
            b[std::size_t(2 * i + 1)] = std::uint8_t(v[i] >> 8);
        }
    }
    static void Set(CRequest& r, int ch, Pos pos)
    {
        // The remainder of a negative number is negative in C++, hence the added turn: -100
        // becomes 3500, and 3650 becomes 50.
        pos.pan = ((pos.pan % kPanRange) + kPanRange) % kPanRange;
        pos.tilt = std::clamp(pos.tilt, 0, kTiltRange);
        pos.zoom = std::clamp(pos.zoom, 1, MaxZoom(r, ch));
        std::vector<std::uint8_t> b(8);
        Put(b, pos);
        r.blocks->PutRecord(ZOLT_GET_PTZPOS, ch, 0, b);
    }
    // Applies a running move up to now (10 tenths of a degree per second per speed step).
    void Settle(CRequest& r, int ch)
    {
        // The caller holds m_mu. Without a running move this does nothing, so it can be called
        // before every change.
        auto it = m_moves.find({r.dev, ch});
        if (it == m_moves.end())
            return;
        const Move mv = it->second;
        m_moves.erase(it);
        const std::int64_t ms = tvwire::NowMs() - mv.since;
        // In tenths of a degree: 2000 ms at speed 3 give 600, that is 60 degrees.
        const int step = int(ms * std::int64_t(mv.speed) * 100 / 1000);
        Pos pos = Get(r, ch);
        switch (mv.cmd) {
        // Tilting up lowers the value, so 0 is the upper stop.
        case ZOLT_PTZ_TILT_UP: pos.tilt -= step; break;
        case ZOLT_PTZ_TILT_DOWN: pos.tilt += step; break;
        case ZOLT_PTZ_PAN_LEFT: pos.pan -= step; break;
        case ZOLT_PTZ_PAN_RIGHT: pos.pan += step; break;
        // One zoom step per 100 units and at least one, so even a short press has an effect: 40
        // gives 1, 600 gives 6.
        case ZOLT_PTZ_ZOOM_IN: pos.zoom += std::max(1, step / 100); break;
        case ZOLT_PTZ_ZOOM_OUT: pos.zoom -= std::max(1, step / 100); break;
        default: break;
        }
        Set(r, ch, pos);
    }
    // A track mode with a point turns the follow dome of the channel (lead/follow calibration byte 5,
    // else the channel itself) to it.
    void TurnFollowDome(CRequest& r, int ch, float x, float y)
    {
        // Written as a negated "inside" test so that NaN, which fails every comparison, is turned
        // away too.
        if (!(x >= 0.f && x <= 1.f && y >= 0.f && y <= 1.f))
            return;
        auto calib = r.blocks->Record(ZOLT_GET_VCA_LF_CALIB, ch, 0, 156);
        const int follow = calib[5] ? calib[5] : ch;
        std::lock_guard<std::mutex> l(m_mu);
        Pos pos = Get(r, follow);
        // The fraction is taken of the whole range: x 0.25 becomes 900 tenths and y 0.5 becomes
        // 450. An x of 1 gives 3600, which Set wraps to 0. The zoom stays as it was.
        pos.pan = int(x * kPanRange);
        pos.tilt = int(y * kTiltRange);
        Set(r, follow, pos);
    }

    bool Verify(CRequest& r)
    {
        const std::uint8_t* p = r.payload;
        const std::size_t n = r.length;
        auto answer = [&](std::uint32_t e, const void* d = nullptr, std::size_t len = 0) {
            r.reply(std::int32_t(e), d, len);
            return true;
        };
        if (n < 12)
            return answer(ZOLT_ERR_PARAMETER_ERROR);
        const std::uint32_t mode = GetU32(p), capacity = GetU32(p + 8);
        const int ch = std::int32_t(GetU32(p + 4));
        if (!IsChannel(r, ch))
            return answer(ZOLT_ERR_CHANNEL_ERROR);
        auto calib = r.blocks->Record(ZOLT_GET_VCA_CALIBRATION, ch, 0, 260);
        // Byte 4 of the calibration block tells whether the channel is calibrated; while it is
        // zero neither check is computed.
        if (!calib[4])
            return answer(ZOLT_ERR_VCA_NOCALIBRATION);
        const std::uint8_t* in = p + 12;
        // The length is measured from the two points alone; the one sent at byte 20 isn't read.
        // From (0.2, 0.5) to (0.5, 0.9) the distance is 0.5, so the answer is 10 m.
        if (mode == ZOLT_VERIFY_LINE_LENGTH && n - 12 == 24) {
            // The picture is 20 m wide at the calibrated distance.
            // The line: type byte and 3 reserved, start point at 4, end point at 12, length at 20.
            const float metres = std::hypot(F(in + 12) - F(in + 4), F(in + 16) - F(in + 8)) * 20.f;
            if (capacity < 4)
                return answer(ZOLT_ERR_NOENOUGH_BUF);
            return answer(0, &metres, 4);
        }
        if (mode == ZOLT_VERIFY_PERSON_BOX && n - 12 == 8) {
            // A person standing at the point: taller towards the bottom of the picture.
            const float x = F(in), y = F(in + 4);
            // The point is the middle of the box's bottom edge. At (0.5, 0.5) the height is 0.25
            // and the width 0.1, which gives the box 0.45, 0.25, 0.1, 0.25.
            const float h = 0.1f + 0.3f * std::clamp(y, 0.f, 1.f), w = h * 0.4f;
            const float box[4] = {x - w / 2, y - h, w, h};
            if (capacity < sizeof box)
                return answer(ZOLT_ERR_NOENOUGH_BUF);
            return answer(0, box, sizeof box);
        }
        // Reached by an unknown mode and also by a known one whose data has the wrong length.
        return answer(ZOLT_ERR_PARAMETER_ERROR);
    }

    std::string Control(const std::string& cmd, std::istream& args) override
    {
        // ptzadvance <ms>: the running moves go on as if that much more time had passed (a test
        // steps the domes instead of waiting for them to turn).
        if (cmd != "ptzadvance")
            return {};
        std::int64_t ms = -1;
        args >> ms;
        if (args.fail() || ms < 0 || ms > 3600000)
            return "error usage: ptzadvance <ms>";
        std::lock_guard<std::mutex> l(m_mu);
        // Moves the start times back instead of the domes: each position changes only when its
        // move is settled. This affects the running moves of all devices; for one at speed 3, 2000
        // ms add 600 tenths.
        for (auto& [key, mv] : m_moves)
            mv.since -= ms;
        return "ok";
    }

    std::mutex m_mu;
    // By device index and channel, so a channel has at most one running move. Guarded by m_mu.
    std::map<std::pair<int, int>, Move> m_moves;
};

} // namespace

std::unique_ptr<CModule> MakePtzModule() { return std::make_unique<CPtzModule>(); }

} // namespace vemu
