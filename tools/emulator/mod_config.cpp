// Abilities, analytics version, draw mode, behaviour keys, configuration files, reboot and the matrix
// calls of a device.
#include "blockstore.h"
#include "module.h"
#include "telvane.h"
#include "telvane_wire.h"

#include <map>
#include <mutex>
#include <sstream>

namespace vemu {

namespace {

using tvwire::GetU32;

// Answers every request from the device's block store, r.blocks, and keeps almost no state of its
// own. Handle returns true once a command belongs here, also when the reply is an error, and false
// for a command it doesn't know. The one piece of shared state is m_restartedAt: the control
// command "analysis" sets a mark there, and writing behaviour key 101 is refused until
// AnalysisDown finds the mark outdated.
class CConfigModule : public CModule {
public:
    void Attach(CEmulator& emu) override { m_emu = &emu; }

    bool Handle(CRequest& r, bool& keepOpen) override
    {
        keepOpen = true;
        const std::uint8_t* p = r.payload;
        const std::size_t n = r.length;
        switch (r.command) {
        case tvwire::kGetAbility: {
            if (n < 8)
                return r.reply(ZOLT_ERR_PARAMETER_ERROR, nullptr, 0), true;
            const std::uint32_t type = GetU32(p), capacity = GetU32(p + 4);
            // The first two words are the ability type and the client's buffer size; what follows
            // is the query itself and may be empty, when n is exactly 8.
            std::vector<std::uint8_t> in(p + 8, p + n), out;
            if (!r.blocks->Ability(type, in, out))
                return r.reply(ZOLT_ERR_NOSUPPORT, nullptr, 0), true;
            // The answer goes out whole or not at all: one larger than the client's buffer becomes
            // an error, not a cut-off block.
            if (out.size() > capacity)
                return r.reply(ZOLT_ERR_NOENOUGH_BUF, nullptr, 0), true;
            return r.reply(0, out.data(), out.size()), true;
        }
        case tvwire::kGetVcaVersion:
        case tvwire::kGetDrawMode: {
            int ch = 0;
            if (n != 4 || !Channel(r, p, ch))
                return true;
            const bool version = r.command == tvwire::kGetVcaVersion;
            auto rec = r.blocks->Record(version ? kRecordVcaVersion : kRecordDrawMode, ch, 0, version ? 20 : 12);
            return r.reply(0, rec.data(), rec.size()), true;
        }
        case tvwire::kSetDrawMode: {
            int ch = 0;
            if (n != 16)
                return r.reply(ZOLT_ERR_PARAMETER_ERROR, nullptr, 0), true;
            if (!Channel(r, p, ch))
                return true;
            // Of the 16 bytes the first 4 are the channel, so the stored record is the 12 bytes
            // that kGetDrawMode asks for again.
            r.blocks->PutRecord(kRecordDrawMode, ch, 0, std::vector<std::uint8_t>(p + 4, p + 16));
            return r.reply(0, nullptr, 0), true;
        }
        case tvwire::kGetBehaviorKey:
        case tvwire::kSetBehaviorKey: {
            const bool set = r.command == tvwire::kSetBehaviorKey;
            int ch = 0;
            // Both requests start with channel and key, 8 bytes; a set adds the 4-byte value.
            if (n != (set ? 12u : 8u))
                return r.reply(ZOLT_ERR_PARAMETER_ERROR, nullptr, 0), true;
            if (!Channel(r, p, ch))
                return true;
            const std::uint32_t key = GetU32(p + 4);
            if (!set) {
                std::uint8_t v[4];
                tvwire::PutU32(v, std::uint32_t(r.blocks->BehaviorKey(ch, key)));
                return r.reply(0, v, 4), true;
            }
            // Only writing is refused; a get of key 101 has already been answered above, whatever
            // state the analysis is in.
            if (key == 101 && AnalysisDown(r)) // the analysis library starts only with a stream source
                return r.reply(ZOLT_ERR_NOSUPPORT, nullptr, 0), true;
            r.blocks->SetBehaviorKey(ch, key, std::int32_t(GetU32(p + 8)));
            return r.reply(0, nullptr, 0), true;
        }
        case tvwire::kGetConfigFile: {
            const auto file = r.blocks->Export();
            return r.reply(0, file.data(), file.size()), true;
        }
        // The result of Import is the reply's status as it stands, 0 when the file was taken.
        case tvwire::kSetConfigFile:
            return r.reply(std::int32_t(r.blocks->Import(std::vector<std::uint8_t>(p, p + n))), nullptr, 0), true;
        case tvwire::kReboot:
            // The reply goes out before the reboot is requested, so that the client gets its
            // answer while the device still serves it.
            r.reply(0, nullptr, 0);
            m_emu->Reboot(r.dev, r.spec->rebootSeconds);
            return true;
        case tvwire::kMatrix: {
            if (n != 12)
                return r.reply(ZOLT_ERR_PARAMETER_ERROR, nullptr, 0), true;
            // A decoder's answers put into the store (tests, scenarios) win for any device.
            const std::uint32_t call = GetU32(p), capacity = GetU32(p + 8);
            const int arg = std::int32_t(GetU32(p + 4));
            // Matrix records belong to the whole device, hence channel -1, and the call's argument
            // serves as the index.
            if (r.blocks->HasRecord(kRecordMatrixBase + call, -1, arg)) {
                const auto rec = r.blocks->Record(kRecordMatrixBase + call, -1, arg, 0);
                if (rec.size() > capacity)
                    return r.reply(ZOLT_ERR_NOENOUGH_BUF, nullptr, 0), true;
                return r.reply(0, rec.data(), rec.size()), true;
            }
            // Only an analysis server answers, and only whether a channel is joined (never).
            if (GetU32(p) != tvwire::kMatrixEncodeJoint || r.spec->type != 124)
                return r.reply(ZOLT_ERR_NOSUPPORT, nullptr, 0), true;
            const std::uint32_t size = GetU32(p + 8);
            if (size < ZOLT_MATRIX_ENCODEJOINT_SIZE)
                return r.reply(ZOLT_ERR_NOENOUGH_BUF, nullptr, 0), true;
            std::vector<std::uint8_t> rec(ZOLT_MATRIX_ENCODEJOINT_SIZE, 0);
            // The first word is the structure's own size; the zeros left behind it are what says
            // "not joined".
            tvwire::PutU32(rec.data(), ZOLT_MATRIX_ENCODEJOINT_SIZE);
            return r.reply(0, rec.data(), rec.size()), true;
        }
        default:
            return false;
        }
    }

    std::string Control(const std::string& cmd, std::istream& args) override
    {
        // analysis <dev> restart: key 101 is refused until the next stream source (186) is written.
        if (cmd != "analysis")
            return {};
        int dev = -1;
        std::string what;
        args >> dev >> what;
        // A missing or non-numeric device, or a missing second word, sets the stream's fail state,
        // so it ends here before the index is used.
        if (args.fail() || dev < 0 || dev >= m_emu->DeviceCount() || what != "restart")
            return "error usage: analysis <device> restart";
        std::lock_guard<std::mutex> l(m_mu);
        // Remembers how often the stream source had been written at the restart. With a count of
        // 3, key 101 is refused while the count stays 3 and accepted from the fourth write on. A
        // second restart simply replaces the mark.
        m_restartedAt[dev] = m_emu->Blocks(dev).WriteCount(ZOLT_GET_VCA_STREAMSRC);
        return "ok";
    }

private:
    // The channel at p; false (answered with 4) when the device has no such channel.
    static bool Channel(CRequest& r, const std::uint8_t* p, int& ch)
    {
        // Sends the error reply itself, so a caller that gets false must return without replying
        // again.
        ch = std::int32_t(GetU32(p));
        const auto chans = DeviceChannels(*r.spec);
        for (int c : chans)
            if (c == ch)
                return true;
        r.reply(ZOLT_ERR_CHANNEL_ERROR, nullptr, 0);
        return false;
    }

    bool AnalysisDown(CRequest& r)
    {
        std::lock_guard<std::mutex> l(m_mu);
        auto it = m_restartedAt.find(r.dev);
        if (it == m_restartedAt.end())
            return false;
        // A newer write ends the outage for good: the mark is erased and later calls return at the
        // lookup above.
        if (r.blocks->WriteCount(ZOLT_GET_VCA_STREAMSRC) > it->second) {
            m_restartedAt.erase(it);
            return false;
        }
        return true;
    }

    // Not owned. Attach must run before a reboot request or Control, which use the pointer
    // unchecked.
    CEmulator* m_emu = nullptr;
    std::mutex m_mu;
    // By device index: the stream source's write count at the last restart. Guarded by m_mu.
    std::map<int, std::uint64_t> m_restartedAt;
};

} // namespace

std::unique_ptr<CModule> MakeConfigModule() { return std::make_unique<CConfigModule>(); }

} // namespace vemu
