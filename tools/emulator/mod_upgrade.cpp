#include "module.h"

namespace vemu {

namespace {

class CUpgradeModule : public CModule {
public:
    bool Handle(CRequest&, bool&) override { return false; }
};

} // namespace

std::unique_ptr<CModule> MakeUpgradeModule() { return std::make_unique<CUpgradeModule>(); }

} // namespace vemu
