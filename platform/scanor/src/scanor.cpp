// Scanor: probes the configured targets over UDP, keeps the table of devices that answered and reports
// found, changed and gone devices on its own thread.
//
// Each inquiry carries the number of its round and the answers repeat it, so an answer that comes
// late still counts for the round it answers: a device is gone once its target has answered three
// later inquiries without it, not because the answers were slow. A target that answers nothing at
// all (unreachable, or every device behind it switched off) takes its devices with it after three
// rounds and ten seconds spent listening, so a target held up for a moment loses none of them.
#include "scanor.h"
#include "scanor_wire.h"

#include <vplat/paths.h>
#include <vplat/text.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMissedRoundsGone = 3;
constexpr long long kSilentTargetGoneMs = 10000;

struct Target {
    sockaddr_in addr{};
};

std::uint64_t TargetKey(const sockaddr_in& a)
{
    return std::uint64_t(a.sin_addr.s_addr) << 16 | a.sin_port;
}

struct Found {
    QJsonObject fields;   // as last answered, without the round
    std::uint64_t target; // who answered for it
    long long round;      // the latest inquiry it answered
};

// What the discovery thread has heard of one target.
struct Heard {
    long long round = 0;     // the latest inquiry it answered
    int silentRounds = 0;    // rounds since it last sent anything
    long long silentMs = 0;  // time spent listening since then
    bool spoke = false;      // sent something this round
};

void StopThread();

struct State {
    std::mutex mu;                 // settings and the running flag
    std::condition_variable cv;
    std::vector<Target> targets;
    int intervalMs = 1000;
    bool stop = false;
    std::thread thread;
    std::mutex startMu;            // Start/Stop one at a time
    // The library is unloaded (or the process ends) while discovery may still run: its thread is
    // stopped first (it looks at the flag at least every 100 ms).
    ~State() { StopThread(); }
};
State g;

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool ParseTarget(const QString& text, Target& t)
{
    const QStringList parts = text.trimmed().split(':');
    if (parts.size() != 2)
        return false;
    bool ok = false;
    const int port = parts[1].toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return false;
    t.addr.sin_family = AF_INET;
    t.addr.sin_port = htons(std::uint16_t(port));
    return ::inet_pton(AF_INET, parts[0].toLatin1().constData(), &t.addr.sin_addr) == 1;
}

// Reads Scanor.ini; the defaults when it is missing.
void LoadConfig()
{
    QSettings ini(vpaths::Join(vpaths::ConfigDir(), QStringLiteral("Scanor.ini")), QSettings::IniFormat);
    const QString text =
        ini.value(QStringLiteral("Scanor/Targets"), QStringLiteral("127.0.0.1:%1").arg(scanwire::kDefaultPort)).toString();
    std::vector<Target> targets;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts)) {
        Target t;
        if (ParseTarget(part, t))
            targets.push_back(t);
    }
    const int interval = ini.value(QStringLiteral("Scanor/IntervalMs"), 1000).toInt();
    std::lock_guard<std::mutex> l(g.mu);
    g.targets = std::move(targets);
    g.intervalMs = interval >= 100 && interval <= 60000 ? interval : 1000;
}

int OpenSocket()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendTo(int fd, const Target& t, const QJsonObject& o)
{
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    ::sendto(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&t.addr),
             sizeof t.addr);
}

// One datagram from one of the probed targets as a JSON object; empty when none arrived within
// waitMs, it came from any other sender or it was not JSON. The sender goes to *senderOut.
QJsonObject Receive(int fd, int waitMs, const std::vector<Target>& from, sockaddr_in* senderOut = nullptr)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0)
        return {};
    char buf[scanwire::kMaxDatagram];
    sockaddr_in sender{};
    socklen_t senderLen = sizeof sender;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&sender), &senderLen);
    if (n <= 0 || senderLen != sizeof sender || sender.sin_family != AF_INET)
        return {};
    bool probed = false;
    for (const Target& t : from)
        probed = probed || SameAddress(t.addr, sender);
    if (!probed)
        return {};
    if (senderOut)
        *senderOut = sender;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(buf, int(n)));
    return doc.isObject() ? doc.object() : QJsonObject();
}

void Report(DeviceFindCallBack cb, const QJsonObject& o, int kind)
{
    auto gbk = [&](const char* key) { return vtext::ToGbk(o.value(QLatin1String(key)).toString()); };
    const std::string serial = gbk("serial"), mac = gbk("mac"), ip = gbk("ip"), mask = gbk("mask"),
                      software = gbk("software"), dsp = gbk("dsp"), start = gbk("start");
    cb("", serial.c_str(), mac.c_str(), ip.c_str(), mask.c_str(), o.value("type").toInt(), o.value("port").toInt(),
       o.value("channels").toInt(), 0, software.c_str(), dsp.c_str(), start.c_str(), kind);
}

void Run(DeviceFindCallBack cb)
{
    const int fd = OpenSocket();
    if (fd < 0)
        return;
    std::map<QString, Found> table; // key: MAC in lower case and port
    std::map<std::uint64_t, Heard> heard;
    long long round = 0;
    for (;;) {
        std::vector<Target> targets;
        int interval;
        {
            std::lock_guard<std::mutex> l(g.mu);
            if (g.stop)
                break;
            targets = g.targets;
            interval = g.intervalMs;
        }
        ++round;
        for (auto it = table.begin(); it != table.end();) {
            const Heard& h = heard[it->second.target];
            const bool passedOver = h.round - it->second.round > kMissedRoundsGone;
            const bool silent = h.silentRounds > kMissedRoundsGone && h.silentMs >= kSilentTargetGoneMs;
            if (passedOver || silent) {
                Report(cb, it->second.fields, SCANOR_GONE);
                it = table.erase(it);
            } else {
                ++it;
            }
        }
        for (const Target& t : targets)
            SendTo(fd, t, QJsonObject{{"op", "inquiry"}, {"round", round}});
        // Time spent listening: a wait counts for at most what it asked, so a thread that was
        // not scheduled or a stopped process does not make its targets silent.
        long long listenedMs = 0;
        const auto end = Clock::now() + std::chrono::milliseconds(interval);
        for (;;) {
            {
                std::lock_guard<std::mutex> l(g.mu);
                if (g.stop)
                    break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                break;
            const int wait = int(std::min<long long>(left, 100));
            sockaddr_in sender{};
            const auto before = Clock::now();
            QJsonObject o = Receive(fd, wait, targets, &sender);
            listenedMs += std::min<long long>(
                wait, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count());
            if (o.isEmpty())
                continue;
            const std::uint64_t target = TargetKey(sender);
            Heard& h = heard[target];
            h.spoke = true;
            if (o.value("op").toString() != QLatin1String("device"))
                continue;
            // The round the answer is for; an answer without one (or with one not yet asked)
            // counts for this round.
            long long answered = o.value("round").toInteger(0);
            if (answered < 1 || answered > round)
                answered = round;
            o.remove(QStringLiteral("round"));
            h.round = std::max(h.round, answered);
            const int port = o.value("port").toInt();
            const QString mac = o.value("mac").toString().toLower();
            if (mac.isEmpty() || port < 1 || port > 65535)
                continue;
            const QString key = mac + '/' + QString::number(port);
            auto it = table.find(key);
            if (it == table.end()) {
                if (table.size() >= std::size_t(scanwire::kMaxDevices))
                    continue;
                table.emplace(key, Found{o, target, answered});
                Report(cb, o, SCANOR_FOUND);
            } else if (answered >= it->second.round) {
                const bool changed = it->second.fields != o;
                it->second = {o, target, answered};
                if (changed)
                    Report(cb, o, SCANOR_CHANGED);
            }
        }
        for (auto& [key, h] : heard) {
            h.silentRounds = h.spoke ? 0 : h.silentRounds + 1;
            h.silentMs = h.spoke ? 0 : h.silentMs + listenedMs;
            h.spoke = false;
        }
    }
    ::close(fd);
}

void StopThread()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> l(g.mu);
        g.stop = true;
        t.swap(g.thread);
    }
    g.cv.notify_all();
    if (t.joinable()) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach(); // called from the callback: the thread ends after it returns
        else
            t.join();
    }
}

} // namespace

extern "C" {

int SCANOR_Start(DeviceFindCallBack fnCallBack)
{
    if (!fnCallBack)
        return 0;
    std::lock_guard<std::mutex> s(g.startMu);
    SCANOR_Stop();
    LoadConfig();
    {
        std::lock_guard<std::mutex> l(g.mu);
        if (g.targets.empty())
            return 0;
        g.stop = false;
    }
    const int probe = OpenSocket(); // the thread could not work without a socket
    if (probe < 0)
        return 0;
    ::close(probe);
    g.thread = std::thread(Run, fnCallBack);
    return 1;
}

int SCANOR_Stop(void)
{
    StopThread();
    return 1;
}

int SCANOR_SendInquiry(void)
{
    std::vector<Target> targets;
    {
        std::lock_guard<std::mutex> l(g.mu);
        targets = g.targets;
    }
    if (targets.empty()) {
        LoadConfig();
        std::lock_guard<std::mutex> l(g.mu);
        targets = g.targets;
    }
    const int fd = OpenSocket();
    if (fd < 0 || targets.empty()) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    for (const Target& t : targets)
        SendTo(fd, t, QJsonObject{{"op", "inquiry"}});
    ::close(fd);
    return 1;
}

int SCANOR_ConfigLoad(void)
{
    LoadConfig();
    std::lock_guard<std::mutex> l(g.mu);
    return g.targets.empty() ? 0 : 1;
}

int SCANOR_SendUpdateIp(const char* sMac, const char* sNewIp, const char* sNewMask, const char* sAdminPwd,
                        const char* sPort)
{
    if (!sMac || !sNewIp || !sNewMask || !sAdminPwd || !sPort)
        return 0;
    const QString mac = QString::fromLatin1(sMac).toLower(), ip = QString::fromLatin1(sNewIp),
                  mask = QString::fromLatin1(sNewMask);
    bool ok = false;
    const int port = QString::fromLatin1(sPort).toInt(&ok);
    in_addr a{};
    if (!ok || port < 1 || port > 65535 || ::inet_pton(AF_INET, sNewIp, &a) != 1 || ::inet_pton(AF_INET, sNewMask, &a) != 1)
        return 0;
    LoadConfig();
    std::vector<Target> targets;
    {
        std::lock_guard<std::mutex> l(g.mu);
        targets = g.targets;
    }
    const int fd = OpenSocket();
    if (fd < 0)
        return 0;
    int result = 0;
    for (const Target& t : targets) {
        const std::vector<Target> from{t};
        // A challenge first: the password proves itself over the device's nonce and never travels.
        SendTo(fd, t, QJsonObject{{"op", "challenge"}, {"mac", mac}});
        QJsonObject ch;
        for (int i = 0; i < 10 && ch.value("op").toString() != QLatin1String("challenge"); ++i)
            ch = Receive(fd, 100, from);
        if (ch.value("op").toString() != QLatin1String("challenge") || ch.value("mac").toString() != mac)
            continue;
        const QByteArray nonce = ch.value("nonce").toString().toLatin1();
        const QByteArray proof = scanwire::UpdateProof(QByteArray(sAdminPwd), nonce, mac, ip, mask, port);
        SendTo(fd, t,
               QJsonObject{{"op", "updateip"}, {"mac", mac}, {"ip", ip}, {"mask", mask}, {"port", port},
                           {"nonce", QString::fromLatin1(nonce)}, {"proof", QString::fromLatin1(proof)}});
        QJsonObject ans;
        for (int i = 0; i < 30 && ans.value("op").toString() != QLatin1String("updated"); ++i)
            ans = Receive(fd, 100, from);
        if (ans.value("op").toString() == QLatin1String("updated") && ans.value("mac").toString() == mac) {
            result = ans.value("ok").toBool() ? 1 : 0;
            break;
        }
    }
    ::close(fd);
    return result;
}

int SCANOR_SysInfo(char* sBuf, int nSize)
{
    static const char kInfo[] = "Scanor 1.0 (UDP discovery)";
    if (!sBuf || nSize < int(sizeof kInfo))
        return 0;
    std::memcpy(sBuf, kInfo, sizeof kInfo);
    return 1;
}

int SCANOR_GetAdapNum(void)
{
    LoadConfig();
    std::lock_guard<std::mutex> l(g.mu);
    return int(g.targets.size());
}

int SCANOR_SendSetUserPasswd(const char*, const char*, const char*, const char*) { return 0; }

} // extern "C"
