// Per-test environment of every test executable: each test runs in a fresh data folder
// ($VISAGIO_HOME), and the singletons the executable links are reset when a test ends (hooks
// registered by tests/common/test_env_core.cpp and the like), so tests pass in any order in one
// process.
#pragma once
#include <functional>
#include <vector>

namespace testenv {

using Hook = void (*)();

// Run after each test's fixture has torn down, while its data folder still exists.
inline std::vector<Hook>& EndHooks()
{
    static std::vector<Hook> hooks;
    return hooks;
}

struct CRegisterEndHook {
    explicit CRegisterEndHook(Hook hook) { EndHooks().push_back(hook); }
};

} // namespace testenv
