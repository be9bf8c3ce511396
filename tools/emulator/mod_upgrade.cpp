// Firmware upgrades: the device takes the file on a connection of its own and reports its progress
// and state there. How an upgrade ends, and whether it moves on by itself or one step at a time when
// told, is chosen through the control interface.
#include "module.h"
#include "telvane.h"
#include "telvane_wire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace vemu {

namespace {

enum class Outcome { Success, Fail, NetBroken, Language };

struct Mode {
    Outcome outcome = Outcome::Success;
    int stepMs = 100;  // one tenth of the progress per step
    bool held = false; // a step only when the control interface grants one ("upgradestep")
};

class CUpgradeModule : public CModule {
public:
    ~CUpgradeModule() override { Stop(); }

    void Attach(CEmulator& emu) override { m_emu = &emu; }

    bool Handle(CRequest& r, bool& keepOpen) override
    {
        if (r.command != tvwire::kUpgradeStart)
            return false;
        keepOpen = true;
        if (r.length < 4 || tvwire::GetU32(r.payload) != r.length - 4 || r.length == 4) {
            r.reply(ZOLT_ERR_PARAMETER_ERROR, nullptr, 0);
            return true;
        }
        Mode mode;
        {
            std::lock_guard<std::mutex> l(m_mu);
            if (m_stopping)
                return r.reply(ZOLT_ERR_BUSY, nullptr, 0), true;
            auto it = m_modes.find(r.dev);
            if (it != m_modes.end())
                mode = it->second;
        }
        r.claimed = true;
        r.reply(0, nullptr, 0);
        auto push = r.push;
        auto close = r.close;
        const int dev = r.dev;
        std::lock_guard<std::mutex> l(m_mu);
        m_threads.emplace_back([this, dev, mode, push, close] { Run(dev, mode, push, close); });
        ++m_started;
        return true;
    }

    std::string Control(const std::string& cmd, std::istream& args) override
    {
        // upgradestep <dev>: a held upgrade of the device reports its next state.
        if (cmd == "upgradestep") {
            int dev = -1;
            args >> dev;
            if (args.fail() || dev < 0 || dev >= m_emu->DeviceCount())
                return "error usage: upgradestep <device>";
            {
                std::lock_guard<std::mutex> l(m_mu);
                ++m_granted[dev];
            }
            m_cv.notify_all();
            return "ok";
        }
        // upgrade <dev> success|fail|netbroken|language [stepMs|held]: how the device's upgrades end.
        if (cmd != "upgrade")
            return {};
        static const char kUsage[] = "error usage: upgrade <device> success|fail|netbroken|language [stepMs|held]";
        int dev = -1;
        std::string what;
        args >> dev >> what;
        if (args.fail() || dev < 0 || dev >= m_emu->DeviceCount())
            return kUsage;
        Mode m;
        static const std::map<std::string, Outcome> kNames = {{"success", Outcome::Success},
                                                              {"fail", Outcome::Fail},
                                                              {"netbroken", Outcome::NetBroken},
                                                              {"language", Outcome::Language}};
        auto it = kNames.find(what);
        if (it == kNames.end())
            return kUsage;
        m.outcome = it->second;
        std::string pace;
        if (args >> pace) {
            int step = -1;
            if (pace == "held")
                m.held = true;
            else if (std::istringstream(pace) >> step && step >= 0 && step <= 10000)
                m.stepMs = step;
            else
                return kUsage;
        }
        std::lock_guard<std::mutex> l(m_mu);
        m_modes[dev] = m;
        m_granted[dev] = 0; // steps granted for an earlier upgrade do not carry over
        return "ok";
    }

    void Stop() override
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> l(m_mu);
            m_stopping = true;
            threads.swap(m_threads);
        }
        m_cv.notify_all();
        for (auto& t : threads)
            t.join();
        std::lock_guard<std::mutex> l(m_mu);
        m_stopping = false;
    }

private:
    static std::vector<std::uint8_t> State(std::uint32_t state, std::uint32_t percent)
    {
        std::vector<std::uint8_t> p(8);
        tvwire::PutU32(p.data(), state);
        tvwire::PutU32(p.data() + 4, percent);
        return p;
    }

    // Waits for one step (its time, or a grant when held); false when the emulator stops.
    bool Step(int dev, const Mode& mode)
    {
        std::unique_lock<std::mutex> l(m_mu);
        if (!mode.held)
            return !m_cv.wait_for(l, std::chrono::milliseconds(mode.stepMs), [this] { return m_stopping; });
        m_cv.wait(l, [&] { return m_stopping || m_granted[dev] > 0; });
        if (m_stopping)
            return false;
        --m_granted[dev];
        return true;
    }

    void Run(int dev, Mode mode, const std::function<bool(std::uint32_t, const std::vector<std::uint8_t>&)>& push,
             const std::function<void()>& close)
    {
        if (mode.outcome == Outcome::Language) {
            push(tvwire::kUpgradeState, State(ZOLT_UPGRADE_LANGMISMATCH, 0));
            return;
        }
        for (std::uint32_t pct = 0; pct <= 100; pct += 10) {
            if (mode.outcome == Outcome::NetBroken && pct == 50) {
                close();
                return;
            }
            if (mode.outcome == Outcome::Fail && pct == 60) {
                push(tvwire::kUpgradeState, State(ZOLT_UPGRADE_FAILED, pct));
                return;
            }
            if (pct == 100)
                break;
            if (!push(tvwire::kUpgradeState, State(ZOLT_UPGRADE_RUNNING, pct)) || !Step(dev, mode))
                return;
        }
        push(tvwire::kUpgradeState, State(ZOLT_UPGRADE_SUCCESS, 100));
    }

    CEmulator* m_emu = nullptr;
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_stopping = false;
    std::map<int, Mode> m_modes;
    std::map<int, int> m_granted; // steps granted to the device's held upgrades and not yet taken
    std::vector<std::thread> m_threads;
    int m_started = 0;
};

} // namespace

std::unique_ptr<CModule> MakeUpgradeModule() { return std::make_unique<CUpgradeModule>(); }

} // namespace vemu
