// Calls of the rule library beyond configuration blocks: restarting a channel's analytics.
#include "internal.h"

#include <vector>

int QUORV_RestartLib(int32_t lUserID, int32_t lChannel)
{
    if (!tvinternal::IsInitialised())
        return 0;
    std::uint8_t req[4];
    tvwire::PutU32(req, std::uint32_t(lChannel));
    std::vector<std::uint8_t> reply;
    if (std::uint32_t e = tvinternal::CallOnLogin(lUserID, tvwire::kRestartVca, req, sizeof req, reply)) {
        tvinternal::SetLastError(e);
        return 0;
    }
    tvinternal::SetLastError(0);
    return 1;
}
