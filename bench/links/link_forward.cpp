// link_forward --ns-a PATH --ns-b PATH --rate BITS_PER_S --delay-ms ONE_WAY_MS [--queue-bytes N]
//              [--name-a IF] [--name-b IF]
//
// A slow or distant link between two network namespaces, in user space (no queueing discipline
// needed in the kernel): one TUN device in each namespace (the namespaces' files, as
// /var/run/netns/NAME), and this process moves the packets between them. Each direction has a
// queue of at most --queue-bytes (drop-tail, as a router's), is sent at --rate bits per second
// (0: no rate bound) and each packet is handed on --delay-ms after it went out on the link.
// The TUN devices live as long as this process: when it ends they go, with their addresses and
// routes. It prints "ready <if-a> <if-b>" once both devices exist (the caller then gives them their
// addresses), and at the end (SIGINT/SIGTERM) per direction the packets and bytes moved and dropped.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

std::int64_t NowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A TUN device made in the network namespace of the file nsPath (this thread enters it for the
// time of the call and comes back to where it was).
int OpenTunIn(const char* nsPath, const char* name, std::string* made)
{
    const int self = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int ns = open(nsPath, O_RDONLY | O_CLOEXEC);
    if (self < 0 || ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "link_forward: cannot enter %s: %s\n", nsPath, std::strerror(errno));
        return -1;
    }
    int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name);
    if (fd < 0 || ioctl(fd, TUNSETIFF, &ifr) != 0) {
        std::fprintf(stderr, "link_forward: cannot make a TUN device in %s: %s\n", nsPath, std::strerror(errno));
        if (fd >= 0)
            close(fd);
        fd = -1;
    } else {
        *made = ifr.ifr_name;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    setns(self, CLONE_NEWNET);
    close(self);
    close(ns);
    return fd;
}

struct Packet {
    std::int64_t sentNs = 0;    // when its last bit went out on the link
    std::int64_t deliverNs = 0; // when it comes out at the far end
    std::vector<std::uint8_t> bytes;
};

// One direction of the link: a drop-tail queue in front of a line of the given rate and delay.
class Direction {
public:
    Direction(int in, int out, double bitsPerSec, std::int64_t delayNs, std::size_t queueBytes)
        : m_in(in), m_out(out), m_rate(bitsPerSec), m_delayNs(delayNs), m_queueBytes(queueBytes) {}

    // Reads what the input device holds; every packet is queued or dropped.
    void Read(std::int64_t now)
    {
        std::uint8_t buf[65536];
        for (;;) {
            const ssize_t n = read(m_in, buf, sizeof buf);
            if (n <= 0)
                return;
            Admit(now, buf, std::size_t(n));
        }
    }

    // Hands on what has come out at the far end by now.
    void Deliver(std::int64_t now)
    {
        while (!m_line.empty() && m_line.front().deliverNs <= now) {
            const Packet& p = m_line.front();
            if (write(m_out, p.bytes.data(), p.bytes.size()) < 0 && errno != EAGAIN)
                ++m_writeErrors;
            m_line.pop_front();
        }
    }

    // When the next packet comes out (-1: none waits).
    std::int64_t NextNs() const { return m_line.empty() ? -1 : m_line.front().deliverNs; }

    void Print(const char* name) const
    {
        std::printf("%s: %llu packets (%llu bytes) moved, %llu packets (%llu bytes) dropped at the full queue, "
                    "%llu write errors\n",
                    name, static_cast<unsigned long long>(m_packets), static_cast<unsigned long long>(m_bytes),
                    static_cast<unsigned long long>(m_dropped), static_cast<unsigned long long>(m_droppedBytes),
                    static_cast<unsigned long long>(m_writeErrors));
    }

private:
    void Admit(std::int64_t now, const std::uint8_t* data, std::size_t n)
    {
        // Bytes still waiting to go out on the line: the queue's fill.
        std::size_t waiting = 0;
        for (auto it = m_line.rbegin(); it != m_line.rend() && it->sentNs > now; ++it)
            waiting += it->bytes.size();
        if (waiting + n > m_queueBytes) {
            ++m_dropped;
            m_droppedBytes += n;
            return;
        }
        const std::int64_t start = std::max(now, m_lineFreeNs);
        const std::int64_t txNs = m_rate > 0 ? std::int64_t(double(n) * 8e9 / m_rate) : 0;
        m_lineFreeNs = start + txNs;
        m_line.push_back({m_lineFreeNs, m_lineFreeNs + m_delayNs, std::vector<std::uint8_t>(data, data + n)});
        ++m_packets;
        m_bytes += n;
    }

    int m_in, m_out;
    double m_rate;
    std::int64_t m_delayNs;
    std::size_t m_queueBytes;
    std::int64_t m_lineFreeNs = 0;
    std::deque<Packet> m_line; // in the order they go out, which is the order they come out
    std::uint64_t m_packets = 0, m_bytes = 0, m_dropped = 0, m_droppedBytes = 0, m_writeErrors = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const char* nsA = nullptr;
    const char* nsB = nullptr;
    const char* nameA = "vzlink0";
    const char* nameB = "vzlink1";
    double rate = 0, delayMs = 0;
    long long queueBytes = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--ns-a")
            nsA = argv[i + 1];
        else if (k == "--ns-b")
            nsB = argv[i + 1];
        else if (k == "--name-a")
            nameA = argv[i + 1];
        else if (k == "--name-b")
            nameB = argv[i + 1];
        else if (k == "--rate")
            rate = std::atof(argv[i + 1]);
        else if (k == "--delay-ms")
            delayMs = std::atof(argv[i + 1]);
        else if (k == "--queue-bytes")
            queueBytes = std::atoll(argv[i + 1]);
        else
            nsA = nullptr, i = argc;
    }
    if (!nsA || !nsB || rate < 0 || delayMs < 0 || delayMs > 10000 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: link_forward --ns-a PATH --ns-b PATH --rate BITS_PER_S --delay-ms ONE_WAY_MS "
                             "[--queue-bytes N] [--name-a IF] [--name-b IF]\n");
        return 2;
    }
    // A router's queue by default: half a second of the line (at least 16 KiB), or 4 MiB on a line
    // of no rate bound.
    if (queueBytes < 0)
        queueBytes = rate > 0 ? std::max<long long>(16 << 10, (long long)(rate / 8 / 2)) : 4 << 20;
    std::string ifA, ifB;
    const int fdA = OpenTunIn(nsA, nameA, &ifA);
    const int fdB = fdA >= 0 ? OpenTunIn(nsB, nameB, &ifB) : -1;
    if (fdA < 0 || fdB < 0)
        return 1;
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::printf("ready %s %s (rate %.0f bit/s, one-way delay %.1f ms, queue %lld bytes each way)\n", ifA.c_str(),
                ifB.c_str(), rate, delayMs, queueBytes);
    std::fflush(stdout);
    const std::int64_t delayNs = std::int64_t(delayMs * 1e6);
    Direction ab(fdA, fdB, rate, delayNs, std::size_t(queueBytes));
    Direction ba(fdB, fdA, rate, delayNs, std::size_t(queueBytes));
    while (!g_stop) {
        std::int64_t now = NowNs();
        std::int64_t next = -1;
        for (const std::int64_t n : {ab.NextNs(), ba.NextNs()})
            if (n >= 0 && (next < 0 || n < next))
                next = n;
        std::int64_t waitNs = 200000000;
        if (next >= 0)
            waitNs = std::clamp<std::int64_t>(next - now, 0, waitNs);
        pollfd fds[2] = {{fdA, POLLIN, 0}, {fdB, POLLIN, 0}};
        const timespec wait{time_t(waitNs / 1000000000), long(waitNs % 1000000000)};
        const int r = ppoll(fds, 2, &wait, nullptr);
        if (r < 0 && errno != EINTR)
            break;
        now = NowNs();
        if (r > 0) {
            if (fds[0].revents & POLLIN)
                ab.Read(now);
            if (fds[1].revents & POLLIN)
                ba.Read(now);
        }
        ab.Deliver(now);
        ba.Deliver(now);
    }
    ab.Print("a->b");
    ba.Print("b->a");
    close(fdA);
    close(fdB);
    return 0;
}
