// Apart from the emulator's other sources: the system's TCP header has the acknowledged byte count,
// the C library's does not, and the two cannot be included together.
#include "sockacks.h"
#include <cstddef>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vemu {

bool BytesAcknowledged(int fd, std::uint64_t& bytes)
{
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0
        || len < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return false;
    bytes = info.tcpi_bytes_acked;
    return true;
}

} // namespace vemu
