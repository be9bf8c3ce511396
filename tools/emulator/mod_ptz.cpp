#include "module.h"

namespace vemu {

namespace {

class CPtzModule : public CModule {
public:
    bool Handle(CRequest&, bool&) override { return false; }
};

} // namespace

std::unique_ptr<CModule> MakePtzModule() { return std::make_unique<CPtzModule>(); }

} // namespace vemu
