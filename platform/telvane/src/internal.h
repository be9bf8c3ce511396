// What the video part of the library (telvane_video.cpp) uses of the connection core (telvane.cpp).
#pragma once
#include "telvane.h"
#include "telvane_wire.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tvinternal {

struct SessionTarget {
    std::string address;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
};

void SetLastError(std::uint32_t e);
std::int64_t NowMs();
bool IsInitialised();          // sets ZOLT_ERR_NOINIT when not
bool InCallback();             // the calling thread runs a callback of the library
void SetInCallback(bool on);
int ConnectTimeoutMs();
bool ReconnectEnabled();
int ReconnectIntervalMs();

// The account of a login; false (error set) when the id is unknown.
bool GetLoginTarget(std::int32_t login, SessionTarget& out);
// One request on the login's own connection; 0 or an error code.
std::uint32_t CallOnLogin(std::int32_t login, std::uint32_t cmd, const void* data, std::size_t len,
                          std::vector<std::uint8_t>& reply);
// A new connection with hello and login done; -1 (err set) on failure.
int OpenDeviceSession(const SessionTarget& t, int timeoutMs, std::uint32_t& err);
// Frame I/O on a non-blocking socket; 0 or an error code.
std::uint32_t SendFrameTo(int fd, std::uint32_t cmd, std::uint32_t seq, const void* data, std::size_t len,
                          std::int64_t deadline);
std::uint32_t RecvFrameFrom(int fd, tvwire::Header& h, std::vector<std::uint8_t>& payload, std::int64_t deadline);
// Queues an exception for the exception callback (event thread).
void PostException(std::uint32_t type, std::int32_t login, std::int32_t handle);
// A thread that cannot join itself is joined later by the library.
void Bury(std::thread t);

// Implemented by the video part: streams of a login end at its logout, all streams at the last clean-up.
void StopStreamsOfLogin(std::int32_t login);
void StopAllStreams();

} // namespace tvinternal
