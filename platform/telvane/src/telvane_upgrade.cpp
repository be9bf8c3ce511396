// Firmware upgrades: the file goes to the device on a connection of its own, whose reader keeps the
// state and progress the device reports. Finished upgrades keep answering their state.
#include "internal.h"
#include "telvane.h"
#include "telvane_wire.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace {

using namespace tvinternal;

class CUpgrade : public CDeviceLink {
public:
    CUpgrade() : CDeviceLink(2) {} // sequence 1 went on the opening exchange

    std::atomic<int> state{ZOLT_UPGRADE_RUNNING};
    std::atomic<int> progress{0};

    void End() { StopReader(); }

private:
    void OnPush(const tvwire::Header& h, std::uint8_t* data, std::size_t len) override
    {
        if (h.command != tvwire::kUpgradeState || len != 8)
            return;
        const std::uint32_t s = tvwire::GetU32(data), pct = tvwire::GetU32(data + 4);
        if (s < ZOLT_UPGRADE_SUCCESS || s > ZOLT_UPGRADE_LANGMISMATCH || pct > 100)
            return; // not a state this library knows: ignored
        if (state != ZOLT_UPGRADE_RUNNING)
            return; // an ended upgrade stays ended
        progress = int(pct);
        state = int(s);
        if (s != ZOLT_UPGRADE_RUNNING)
            StopReader(); // from the reader itself: the library joins it later
    }
    void OnLost() override
    {
        int running = ZOLT_UPGRADE_RUNNING;
        state.compare_exchange_strong(running, ZOLT_UPGRADE_NETBROKEN);
        StopReader();
    }
    bool Reconnects() const override { return false; }
    int Reopen(std::uint32_t& err) override
    {
        err = ZOLT_ERR_NETWORK_BROKEN;
        return -1;
    }
    void OnReconnected() override {}
};

struct UpgradeRegistry {
    std::mutex mu;
    std::int32_t next = 0;
    std::map<std::int32_t, std::shared_ptr<CUpgrade>> upgrades;
};
UpgradeRegistry& g_up = *new UpgradeRegistry; // never destroyed (see telvane.cpp)

// The device checks the whole file before it answers the start: the answer may take longer than
// the reply bound, never less.
int UpgradeStartTimeoutMs() { return std::max(30000, ReplyTimeoutMs()); }

std::shared_ptr<CUpgrade> Find(std::int32_t h)
{
    std::lock_guard<std::mutex> l(g_up.mu);
    auto it = g_up.upgrades.find(h);
    return it == g_up.upgrades.end() ? nullptr : it->second;
}

} // namespace

namespace tvinternal {

void StopAllUpgrades()
{
    std::map<std::int32_t, std::shared_ptr<CUpgrade>> all;
    {
        std::lock_guard<std::mutex> l(g_up.mu);
        all.swap(g_up.upgrades);
    }
    for (auto& [id, u] : all)
        u->End();
}

} // namespace tvinternal

extern "C" {

int32_t ZOLT_Upgrade(int32_t lUserID, const char* sFileName)
{
    if (!IsInitialised())
        return -1;
    SessionTarget t;
    if (!GetLoginTarget(lUserID, t))
        return -1;
    std::vector<std::uint8_t> req(4);
    FILE* f = sFileName ? OpenGbkPath(sFileName, "rb") : nullptr;
    if (!f) {
        SetLastError(ZOLT_ERR_PARAMETER_ERROR);
        return -1;
    }
    std::uint8_t buf[65536];
    std::size_t n;
    bool tooLarge = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (req.size() + n > tvwire::kMaxPayload) {
            tooLarge = true;
            break;
        }
        req.insert(req.end(), buf, buf + n);
    }
    std::fclose(f);
    if (tooLarge || req.size() == 4) {
        SetLastError(ZOLT_ERR_PARAMETER_ERROR);
        return -1;
    }
    tvwire::PutU32(req.data(), std::uint32_t(req.size() - 4));
    std::uint32_t err = 0;
    const int fd = OpenDeviceSession(t, ConnectTimeoutMs(), err);
    if (fd < 0) {
        SetLastError(err);
        return -1;
    }
    auto up = std::make_shared<CUpgrade>();
    up->Start(fd);
    std::vector<std::uint8_t> reply;
    if (std::uint32_t e = up->Call(tvwire::kUpgradeStart, req.data(), req.size(), reply, UpgradeStartTimeoutMs())) {
        up->End();
        SetLastError(e);
        return -1;
    }
    std::lock_guard<std::mutex> l(g_up.mu);
    const std::int32_t id = NextFreeId(g_up.next, g_up.upgrades);
    g_up.upgrades[id] = up;
    SetLastError(0);
    return id;
}

int ZOLT_GetUpgradeState(int32_t lUpgradeHandle)
{
    auto up = Find(lUpgradeHandle);
    if (!up) {
        SetLastError(ZOLT_ERR_PARAMETER_ERROR);
        return -1;
    }
    const int s = up->state;
    SetLastError(s == ZOLT_UPGRADE_LANGMISMATCH ? ZOLT_ERR_UPGRADE_LANGMISMATCH
                 : s == ZOLT_UPGRADE_FAILED      ? ZOLT_ERR_UPGRADE_FAIL
                 : s == ZOLT_UPGRADE_NETBROKEN   ? ZOLT_ERR_NETWORK_BROKEN
                                                 : 0);
    return s;
}

int ZOLT_GetUpgradeProgress(int32_t lUpgradeHandle)
{
    auto up = Find(lUpgradeHandle);
    if (!up) {
        SetLastError(ZOLT_ERR_PARAMETER_ERROR);
        return -1;
    }
    SetLastError(0);
    return up->progress;
}

} // extern "C"
