// A hostile device: answers the hello, login and alarm attach of the device library properly, then
// sends the input on the alarm channel (as alarm push frames, frames of any command, or raw bytes)
// and closes it. The library must take whatever comes without crashing or reading out of bounds.
#include <telvane.h>
#include <telvane_wire.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

int g_listen = -1;
std::uint16_t g_port = 0;
std::mutex g_mu;
std::condition_variable g_cv;
int g_exceptions = 0;

bool ReadAll(int fd, std::uint8_t* p, std::size_t n)
{
    while (n) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

void WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t r = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (r <= 0)
            return;
        at += std::size_t(r);
    }
}

// The device's frames for the alarm channel, made from the input.
std::vector<std::uint8_t> DeviceBytes(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> out;
    while (size >= 3) {
        const std::uint8_t kind = data[0] % 3;
        std::size_t len = std::size_t(data[1] | data[2] << 8);
        data += 3;
        size -= 3;
        if (len > size)
            len = size;
        std::vector<std::uint8_t> frame;
        if (kind == 0) {
            frame = tvwire::MakeFrame(tvwire::kAlarmPush, 0, 0, data, len);
        } else if (kind == 1 && len >= 8) {
            frame = tvwire::MakeFrame(tvwire::GetU32(data), tvwire::GetU32(data + 4), 0, data + 8, len - 8);
        } else {
            frame.assign(data, data + len);
        }
        out.insert(out.end(), frame.begin(), frame.end());
        data += len;
        size -= len;
    }
    return out;
}

// One connection of the device: answers requests until the library closes it; the alarm attach is
// answered with the input.
void Serve(int fd, const std::vector<std::uint8_t>* pushed)
{
    for (;;) {
        std::uint8_t hb[tvwire::kHeaderSize];
        tvwire::Header h;
        if (!ReadAll(fd, hb, sizeof hb) || !tvwire::GetHeader(hb, h) || h.length > 4096)
            break;
        std::vector<std::uint8_t> payload(h.length);
        if (h.length && !ReadAll(fd, payload.data(), h.length))
            break;
        std::vector<std::uint8_t> reply;
        if (h.command == tvwire::kHello) {
            reply.resize(4 + tvwire::kNonceSize, 7);
            tvwire::PutU32(reply.data(), tvwire::kVersion);
        } else if (h.command == tvwire::kLogin) {
            reply.resize(sizeof(ZOLT_DEVICEINFO_V30) + 4, 0);
            auto* info = reinterpret_cast<ZOLT_DEVICEINFO_V30*>(reply.data());
            info->byChanNum = 2;
            info->byStartChan = 1;
        }
        WriteAll(fd, tvwire::MakeFrame(h.command, h.sequence, 0, reply.data(), reply.size()));
        if (h.command == tvwire::kAlarmAttach) {
            WriteAll(fd, *pushed);
            ::shutdown(fd, SHUT_WR);
        }
    }
    ::close(fd);
}

int OnMessage(int32_t, ZOLT_ALARMER*, char* info, uint32_t len, void*)
{
    // Read every byte handed over, as a callback would.
    volatile std::uint8_t sum = 0;
    for (uint32_t i = 0; i < len; ++i)
        sum += std::uint8_t(info[i]);
    return 1;
}

void OnException(uint32_t, int32_t, int32_t, void*)
{
    std::lock_guard<std::mutex> lock(g_mu);
    ++g_exceptions;
    g_cv.notify_all();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(g_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(g_listen, 16);
    socklen_t n = sizeof sa;
    ::getsockname(g_listen, reinterpret_cast<sockaddr*>(&sa), &n);
    g_port = ntohs(sa.sin_port);
    ZOLT_Init();
    ZOLT_SetConnectTime(2000, 1);
    ZOLT_SetReconnect(100, 0);
    ZOLT_SetDVRMessageCallBack_V30(&OnMessage, nullptr);
    ZOLT_SetExceptionCallBack_V30(&OnException, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> pushed = DeviceBytes(data, size);
    std::atomic<bool> stop{false};
    std::vector<std::thread> served;
    std::thread acceptor([&] {
        while (!stop) {
            pollfd p{g_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(g_listen, nullptr, nullptr);
            if (fd >= 0)
                served.emplace_back(&Serve, fd, &pushed);
        }
    });
    int before;
    {
        std::lock_guard<std::mutex> lock(g_mu);
        before = g_exceptions;
    }
    const int32_t login = ZOLT_Login_V30("127.0.0.1", g_port, "admin", "pw", nullptr);
    if (login >= 0) {
        const int32_t alarm = ZOLT_SetupAlarmChan_V30(login);
        if (alarm >= 0) {
            // The channel breaks once the device closed it after the input.
            std::unique_lock<std::mutex> lock(g_mu);
            g_cv.wait_for(lock, std::chrono::seconds(2), [&] { return g_exceptions > before; });
            lock.unlock();
            ZOLT_CloseAlarmChan_V30(alarm);
        }
        ZOLT_Logout_V30(login);
    }
    stop = true;
    acceptor.join();
    for (std::thread& t : served)
        t.join();
    return 0;
}
