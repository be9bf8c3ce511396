#include "module.h"

namespace vemu {

namespace {

class CDiscoveryModule : public CModule {
public:
    bool Handle(CRequest&, bool&) override { return false; }
};

} // namespace

std::unique_ptr<CModule> MakeDiscoveryModule() { return std::make_unique<CDiscoveryModule>(); }

} // namespace vemu
