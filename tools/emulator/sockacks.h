// What the client of a connection has acknowledged: the emulator counts an alarm as delivered only
// once every byte of it reached the client.
#pragma once
#include <cstdint>

namespace vemu {

// Bytes of data the peer of a TCP socket has acknowledged since the connection began (also after
// the connection ended); false when the system does not tell.
bool BytesAcknowledged(int fd, std::uint64_t& bytes);

} // namespace vemu
