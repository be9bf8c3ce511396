// Discovery protocol between Scanor and devices: one JSON object per UDP datagram (UTF-8).
// Shared by the library and the device emulator.
#pragma once
#include <QByteArray>
#include <QString>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace scanwire {

constexpr int kDefaultPort = 37020;
constexpr int kMaxDatagram = 8192;
// Devices the library keeps at most: answers about further devices are ignored until some of the
// known ones are gone.
constexpr int kMaxDevices = 1024;

// Proof of the administrator password for an address change: HMAC-SHA256 keyed with the password
// over "nonce|mac|ip|mask|port" (MAC in lower case), as lower-case hex.
inline QByteArray UpdateProof(const QByteArray& password, const QByteArray& nonce, const QString& mac,
                              const QString& ip, const QString& mask, int port)
{
    const QByteArray msg = nonce + '|' + mac.toLower().toUtf8() + '|' + ip.toUtf8() + '|' + mask.toUtf8() + '|' +
                           QByteArray::number(port);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), password.constData(), int(password.size()), reinterpret_cast<const unsigned char*>(msg.constData()),
         std::size_t(msg.size()), out, &len);
    return QByteArray(reinterpret_cast<const char*>(out), int(len)).toHex();
}

} // namespace scanwire
