// Analytics of a channel as the rule library drives it: restarting the analytics of a channel.
// Face capture devices and face analysis servers have none to restart.
#include "blockstore.h"
#include "module.h"
#include "telvane_wire.h"

namespace vemu {

namespace {

class CRulesModule : public CModule {
public:
    bool Handle(CRequest& r, bool&) override
    {
        if (r.command != tvwire::kRestartVca)
            return false;
        if (r.length != 4)
            return r.reply(ZOLT_ERR_PARAMETER_ERROR, nullptr, 0), true;
        const int ch = std::int32_t(tvwire::GetU32(r.payload));
        bool known = false;
        for (int c : DeviceChannels(*r.spec))
            known = known || c == ch;
        if (!known)
            return r.reply(ZOLT_ERR_CHANNEL_ERROR, nullptr, 0), true;
        if (r.spec->type == 177 || r.spec->type == 36 || r.spec->type == 110)
            return r.reply(ZOLT_ERR_NOSUPPORT, nullptr, 0), true;
        return r.reply(0, nullptr, 0), true;
    }
};

} // namespace

std::unique_ptr<CModule> MakeRulesModule() { return std::make_unique<CRulesModule>(); }

} // namespace vemu
