// A part of the emulator that serves a group of requests (configuration, upgrade, PTZ, searches, ...).
// The core answers hello, login, heartbeats, alarms and streams itself and hands every other request
// of a logged-in connection to the modules in turn; the first that takes it answers it.
// Modules are created in CEmulator's constructor (emulator.cpp, one line per module).
#pragma once
#include "emulator.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace vemu {

class CBlockStore;

struct CRequest {
    int dev = -1;
    const CDeviceSpec* spec = nullptr;
    CBlockStore* blocks = nullptr;
    std::uint32_t command = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t length = 0;
    // Answers the request (once): status 0 or an error code, and the payload.
    std::function<bool(std::int32_t status, const void* data, std::size_t len)> reply;
    // Pushes a frame (sequence 0) on the request's connection from any thread; false once it is closed.
    std::function<bool(std::uint32_t command, const std::vector<std::uint8_t>& payload)> push;
    // Closes the request's connection from any thread (a broken link).
    std::function<void()> close;
    // Set by a module that turns the connection into one of its own (no further requests are read
    // from it as ordinary requests; it stays open until the client closes it).
    bool claimed = false;
    // For a module that answers later, from a thread of its own, in place of reply (on the serving
    // thread, within Handle): gives the function that answers (once, from any thread). Until it has
    // answered, the connection's next requests are not read, so its answers keep their order, while
    // every other connection is served. A stop may leave the request unanswered.
    std::function<std::function<bool(std::int32_t status, const void* data, std::size_t len)>()> defer;
};

class CModule {
public:
    virtual ~CModule() = default;
    // Called once the devices are known, before they listen.
    virtual void Attach(CEmulator& /*emu*/) {}
    // True when the request is the module's; it has then answered (its result in `keepOpen`: false
    // closes the connection).
    virtual bool Handle(CRequest& r, bool& keepOpen) = 0;
    // A control line whose first word is `cmd`; an empty answer when the command is not the module's.
    virtual std::string Control(const std::string& /*cmd*/, std::istream& /*args*/) { return {}; }
    // The emulator stops: end every thread of the module.
    virtual void Stop() {}
};

// Modules of this emulator (each in its own file).
std::unique_ptr<CModule> MakeConfigModule();
std::unique_ptr<CModule> MakeUpgradeModule();
std::unique_ptr<CModule> MakePtzModule();
std::unique_ptr<CModule> MakeDiscoveryModule();
std::unique_ptr<CModule> MakeFaceServerModule();
std::unique_ptr<CModule> MakeRulesModule();

} // namespace vemu
