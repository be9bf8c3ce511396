// Discovery responder: answers Scanor's probes for every device that is online, and changes a
// device's address and port when the administrator's proof is right.
#include "blockstore.h"
#include "module.h"
#include "scanor_wire.h"
#include "telvane.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <atomic>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vemu {

namespace {

// Lower case with leading zeros, for example "0a:1b:00:2c:3d:4e". DeviceByMac compares texts in
// exactly this form, so requests are lowered before the comparison.
QString MacText(const std::array<std::uint8_t, 6>& mac)
{
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

// Serves one UDP socket from one thread, which Attach starts and Stop ends. Each datagram is a
// JSON object whose "op" selects the handler. Changing an address takes two exchanges: Challenge
// leaves a nonce in m_nonces, and UpdateIp takes it out again and checks the proof made with it
// before asking the emulator to readdress the device.
class CDiscoveryModule : public CModule {
public:
    // Destroying a thread that is still joinable would terminate the process, so the thread is
    // joined here if nobody called Stop before.
    ~CDiscoveryModule() override { Stop(); }

    void Attach(CEmulator& emu) override
    {
        m_emu = &emu;
        // One start time for all devices, the moment of attaching; Inquiry reports it as "start".
        m_started = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // A negative port switches discovery off; no socket or thread is made, and Stop then finds
        // nothing to do.
        if (emu.DiscoveryConfiguredPort() < 0)
            return;
        // Non-blocking, because poll can report a datagram that is gone by the time it is read; a
        // blocking read would then keep the thread from noticing m_stop.
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(std::uint16_t(emu.DiscoveryConfiguredPort()));
        ::inet_pton(AF_INET, emu.DiscoveryAddress().c_str(), &sa.sin_addr);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
            if (fd >= 0)
                ::close(fd);
            return; // no discovery; devices still work
        }
        // With port 0 the system picks a free port at bind, so the real number is read back before
        // it is noted.
        socklen_t sl = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &sl);
        emu.NoteDiscoveryPort(ntohs(sa.sin_port));
        m_fd = fd;
        // Must be cleared before the thread starts: it is initially true, and Run would leave its
        // loop at once.
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
    }

    bool Handle(CRequest&, bool&) override { return false; }

    void Stop() override
    {
        // The order matters: flag, join, then close. Closing first could leave Run polling a
        // descriptor number that something else has since been given.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        // With the descriptor at -1 and the thread joined, a second call does nothing, as when the
        // destructor follows an explicit Stop.
        m_fd = -1;
    }

private:
    void Answer(const sockaddr_in& to, const QJsonObject& o)
    {
        const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
        ::sendto(m_fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    int DeviceByMac(const QString& mac) const
    {
        for (int i = 0; i < m_emu->DeviceCount(); ++i)
            if (MacText(m_emu->Spec(i).mac) == mac.toLower())
                return i;
        return -1;
    }

    void Run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The timeout bounds how long Stop waits for the thread: an idle loop looks at m_stop
            // about every 100 ms.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buf[scanwire::kMaxDatagram];
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n <= 0)
                continue;
            const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(buf, int(n)));
            // Text that isn't valid JSON gives a null document, which is no object either, so both
            // are dropped without an answer.
            if (!doc.isObject())
                continue;
            const QJsonObject o = doc.object();
            const QString op = o.value("op").toString();
            if (op == QLatin1String("inquiry"))
                Inquiry(from, o.value("round"));
            else if (op == QLatin1String("challenge"))
                Challenge(from, o.value("mac").toString().toLower());
            else if (op == QLatin1String("updateip"))
                UpdateIp(from, o);
        }
    }

    // Every online device answers; the answers repeat the inquiry's round.
    void Inquiry(const sockaddr_in& from, const QJsonValue& round)
    {
        for (int i = 0; i < m_emu->DeviceCount(); ++i) {
            // Online state, address, mask and port come from this one view; the identity fields
            // come from the spec.
            const CEmulator::CNetView net = m_emu->NetView(i);
            if (!net.online)
                continue;
            const CDeviceSpec& s = m_emu->Spec(i);
            QJsonObject answer{{"op", "device"},
                               {"serial", QString::fromStdString(s.serial)},
                               {"mac", MacText(s.mac)},
                               {"ip", QString::fromStdString(net.address)},
                               {"mask", QString::fromStdString(net.mask)},
                               {"type", s.type},
                               {"port", int(net.port)},
                               {"channels", int(DeviceChannels(s).size())},
                               {"software", QString::fromStdString(s.firmwareVersion)},
                               {"dsp", QStringLiteral("V1.0 build 260101")},
                               {"start", m_started}};
            // The value is echoed with whatever JSON type it came in; an inquiry without a round
            // gets answers without one.
            if (!round.isUndefined())
                answer.insert(QStringLiteral("round"), round);
            Answer(from, answer);
        }
    }

    void Challenge(const sockaddr_in& from, const QString& mac)
    {
        // An unknown MAC gets neither an answer nor an entry, so m_nonces can't grow beyond the
        // number of devices.
        if (DeviceByMac(mac) < 0)
            return;
        unsigned char raw[16];
        RAND_bytes(raw, sizeof raw);
        const QString nonce = QString::fromLatin1(QByteArray(reinterpret_cast<char*>(raw), sizeof raw).toHex());
        {
            std::lock_guard<std::mutex> l(m_mu);
            // A new challenge overwrites the previous nonce, so of two clients that ask in turn
            // only the later one can still complete its update.
            m_nonces[mac] = nonce; // one nonce per device, used once
        }
        Answer(from, QJsonObject{{"op", "challenge"}, {"mac", mac}, {"nonce", nonce}});
    }

    void UpdateIp(const sockaddr_in& from, const QJsonObject& o)
    {
        const QString mac = o.value("mac").toString().toLower();
        const int dev = DeviceByMac(mac);
        QString nonce;
        {
            std::lock_guard<std::mutex> l(m_mu);
            auto it = m_nonces.find(mac);
            if (it != m_nonces.end()) {
                // Taken out before anything is checked, so a failed attempt uses the nonce up too
                // and the client needs a new challenge for the next try.
                nonce = it->second;
                m_nonces.erase(it);
            }
        }
        bool ok = false;
        const QString ip = o.value("ip").toString(), mask = o.value("mask").toString();
        // A missing or non-numeric port becomes -1 and fails the range check below.
        const int port = o.value("port").toInt(-1);
        // The test for an empty nonce is essential: without a preceding challenge it is empty, and
        // so is the text of a missing "nonce" field, so the two would compare equal.
        if (dev >= 0 && !nonce.isEmpty() && nonce == o.value("nonce").toString() && port >= 1 && port <= 65535) {
            // The administrator is the account "admin", else the device's first account.
            const CDeviceSpec& s = m_emu->Spec(dev);
            // Relies on the device having at least one account; front() of an empty list is
            // undefined.
            std::string password = s.accounts.front().password;
            for (const auto& a : s.accounts)
                if (a.user == "admin")
                    password = a.password;
            // The proof covers the new address, mask and port as well as the nonce, using the
            // texts exactly as received. The MAC alone is lowered first, so a client has to
            // compute with the lower-case form.
            const QByteArray expect =
                scanwire::UpdateProof(QByteArray::fromStdString(password), nonce.toLatin1(), mac, ip, mask, port);
            const QByteArray proof = o.value("proof").toString().toLatin1();
            // The sizes are compared first because CRYPTO_memcmp reads the same length from both
            // sides; its running time doesn't depend on where they differ. Readdress runs only
            // after a match, and its own failure also makes ok false.
            ok = proof.size() == expect.size() && CRYPTO_memcmp(proof.constData(), expect.constData(), std::size_t(expect.size())) == 0 &&
                 m_emu->Readdress(dev, ip.toStdString(), std::uint16_t(port), mask.toStdString());
        }
        Answer(from, QJsonObject{{"op", "updated"}, {"mac", mac}, {"ok", ok}});
    }

    CEmulator* m_emu = nullptr;
    QString m_started;
    int m_fd = -1;
    std::atomic<bool> m_stop{true};
    std::thread m_thread;
    std::mutex m_mu;
    // By lower-case MAC: the nonce of the last challenge that no update has used yet.
    std::map<QString, QString> m_nonces;
};

} // namespace

std::unique_ptr<CModule> MakeDiscoveryModule() { return std::make_unique<CDiscoveryModule>(); }

} // namespace vemu
