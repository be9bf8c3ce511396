/*
 * Turns passwords into storable text in two ways. User passwords become one-way PBKDF2 records
 * that are checked by deriving again, while device passwords and rule file fields are encrypted
 * with AES-256-GCM and can be read back. Encryption starts from a random key in a per-user file,
 * loaded on each call and created on first use; rule file fields use a second key derived from it.
 * A text marker in front of the base64 tells which form a value has. Encrypting and decrypting
 * calls report through ok, because an empty result alone can be ambiguous.
 */
#include "PwdCrypto.h"
#include "xLog.h"
#include <vplat/paths.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <QByteArray>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace vpwd {

namespace {

// First field of a stored record. ParseRecord compares it exactly, so a changed name makes
// existing records unreadable as hashes.
const char kHashScheme[] = "pbkdf2-sha256";
const char kDevMarker[] = "vpwd1:";
// These sizes fix the layout of encrypted values: nonce, ciphertext, tag. Changing the nonce or
// tag length shifts the offsets in values already stored.
constexpr int kSaltLen = 16;
constexpr int kKeyLen = 32;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;

// The caller chooses keyLen, so a check can derive just as many bytes as the stored record holds.
bool Derive(const QByteArray& pwd, const QByteArray& salt, int iterations, int keyLen, QByteArray& out)
{
    out.resize(keyLen);
    return PKCS5_PBKDF2_HMAC(pwd.constData(), pwd.size(),
                             reinterpret_cast<const unsigned char*>(salt.constData()), salt.size(),
                             iterations, EVP_sha256(), keyLen,
                             reinterpret_cast<unsigned char*>(out.data())) == 1;
}

struct ParsedRecord {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

// Splits "scheme$iterations$salt$key". Base64 never contains '$', so a well-formed record has
// exactly four parts. rec may be partly filled when this returns false and must not be used then.
bool ParseRecord(const QString& stored, ParsedRecord& rec)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String(kHashScheme))
        return false;
    bool ok = false;
    rec.iterations = parts[1].toInt(&ok);
    // Bounds the work a stored record can demand: 10000000 iterations are accepted, 10000001 are
    // not.
    if (!ok || rec.iterations <= 0 || rec.iterations > 10000000)
        return false;
    // Strict decoding: by default Qt skips invalid characters, which would turn a damaged record
    // into a different salt or key.
    auto salt = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    auto key = QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() < 16)
        return false;
    rec.salt = salt.decoded;
    rec.key = key.decoded;
    return true;
}

// An existing key file is used only when it is a regular file of the current user; a mode wider
// than owner read-write is tightened to 0600 first.
bool CheckKeyFile(int fd, const QByteArray& path)
{
    struct stat st {};
    // Looks at the open descriptor, not the path, so the file checked is the one that is then
    // read, even if the name is replaced meanwhile. The path serves the log only.
    if (::fstat(fd, &st) != 0)
        return false;
    const QString name = QString::fromLocal8Bit(path);
    if (!S_ISREG(st.st_mode)) {
        XLOG(LOG_EXCEPTION, QStringLiteral("Device key file refused, not a regular file: %1").arg(name));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("Device key file refused, owned by uid %1: %2").arg(st.st_uid).arg(name));
        return false;
    }
    const mode_t mode = st.st_mode & 07777;
    // Finds bits outside owner read-write: 0644 leaves 044 and is tightened, while 0600 and 0400
    // pass unchanged.
    if (mode & ~mode_t(0600)) {
        if (::fchmod(fd, 0600) != 0) {
            XLOG(LOG_EXCEPTION, QStringLiteral("Device key file mode %1 cannot be set to 0600: %2")
                                    .arg(QString::number(mode, 8), name));
            return false;
        }
        XLOG(LOG_WARNING, QStringLiteral("Device key file mode %1 tightened to 0600: %2")
                              .arg(QString::number(mode, 8), name));
    }
    return true;
}

// Reads the per-user key, making it (random, mode 0600) when the file does not exist yet.
bool LoadDeviceKey(QByteArray& key)
{
    // Keeps threads of this process from creating the file at once. Another process is handled by
    // O_EXCL and the second attempt below.
    static std::mutex s_lock;
    std::lock_guard<std::mutex> guard(s_lock);
    const QByteArray path = DeviceKeyFilePath().toLocal8Bit();
    // The second round is reached only when the file appeared between the failed open and the
    // exclusive create.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // No link followed and no wait on a pipe put in its place.
        int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            if (!CheckKeyFile(fd, path)) {
                ::close(fd);
                return false;
            }
            key.resize(kKeyLen);
            ssize_t got = ::read(fd, key.data(), kKeyLen);
            ::close(fd);
            // A file shorter than 32 bytes is an error and is not replaced: a new key could not
            // decrypt what was stored under the old one.
            return got == kKeyLen;
        }
        // Only a missing file leads to a new key. Any other failure, such as denied access, must
        // not, since the existing key may still be needed. ELOOP is how O_NOFOLLOW reports a
        // symbolic link.
        if (errno != ENOENT) {
            if (errno == ELOOP)
                XLOG(LOG_EXCEPTION, QStringLiteral("Device key file refused, not a regular file: %1")
                                        .arg(QString::fromLocal8Bit(path)));
            return false;
        }
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;   // made by someone else just now: read it
            return false;
        }
        QByteArray fresh(kKeyLen, '\0');
        bool ok = RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kKeyLen) == 1
                  && ::write(fd, fresh.constData(), kKeyLen) == kKeyLen;
        // The sync stands first in the expression so that it runs even after a failed write;
        // either failure makes ok false.
        ok = (::fsync(fd) == 0) && ok;
        ::close(fd);
        // A partly written key left behind would make later loads fail on its length, so the file
        // is removed and the next call can start again.
        if (!ok) {
            ::unlink(path.constData());
            return false;
        }
        key = fresh;
        return true;
    }
    return false;
}

} // namespace

// Makes a record with a fresh salt, so equal passwords give different texts. The 16-byte salt
// takes 24 base64 characters and the 32-byte key 44. iterations must lie within 1 to 10000000, or
// ParseRecord will refuse the result. An empty string means failure.
QString HashUserPassword(const QString& typed, int iterations)
{
    QByteArray salt(kSaltLen, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltLen) != 1)
        return QString();
    QByteArray key;
    if (!Derive(typed.toUtf8(), salt, iterations, kKeyLen, key))
        return QString();
    return QStringLiteral("%1$%2$%3$%4").arg(QLatin1String(kHashScheme)).arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64())).arg(QString::fromLatin1(key.toBase64()));
}

// Parses the whole record, so text that merely starts with the scheme name does not count.
bool IsHashRecord(const QString& stored)
{
    ParsedRecord rec;
    return ParseRecord(stored, rec);
}

bool VerifyUserPassword(const QString& stored, const QString& typed)
{
    ParsedRecord rec;
    if (!ParseRecord(stored, rec))
        return stored == typed;
    QByteArray key;
    // Uses the salt, iteration count and key length from the record itself, so records made with
    // other settings still verify.
    if (!Derive(typed.toUtf8(), rec.salt, rec.iterations, rec.key.size(), key))
        return false;
    // Compares in a time that does not depend on where the first difference lies. Both keys have
    // the same size because Derive was asked for rec.key.size() bytes.
    return CRYPTO_memcmp(key.constData(), rec.key.constData(), size_t(key.size())) == 0;
}

QString DeviceKeyFilePath()
{
    return vpaths::Join(vpaths::ConfigDir(), QStringLiteral("DevPwd.key"));
}

bool IsProtected(const QString& stored)
{
    return stored.startsWith(QLatin1String(kDevMarker));
}

// Returns the marker plus base64 of nonce, ciphertext and tag. An 8-byte password gives 12 + 8 +
// 16 = 36 bytes, hence 48 base64 characters after the 6 of the marker. An empty password still
// gives 28 bytes, so an empty result here means failure.
QString ProtectDevicePassword(const QString& plain, bool* ok)
{
    if (ok)
        *ok = false;
    QByteArray key;
    if (!LoadDeviceKey(key))
        return QString();
    const QByteArray pt = plain.toUtf8();
    QByteArray out(kNonceLen + pt.size() + kTagLen, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // A new nonce for each call: GCM loses its protection if a nonce is repeated under the same
    // key.
    if (RAND_bytes(nonce, kNonceLen) != 1)
        return QString();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return QString();
    int len = 0;
    // The order matters: cipher, nonce length, then key and nonce together. GCM ciphertext is as
    // long as the plaintext, so the tag goes right behind it, and it can be fetched only after the
    // final step.
    bool good = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1
        && EVP_EncryptUpdate(ctx, nonce + kNonceLen, &len, reinterpret_cast<const unsigned char*>(pt.constData()), pt.size()) == 1
        && EVP_EncryptFinal_ex(ctx, nonce + kNonceLen + len, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, nonce + kNonceLen + pt.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // OPENSSL_cleanse is used because a plain memset on a buffer about to be freed may be
    // optimised away.
    OPENSSL_cleanse(key.data(), size_t(key.size()));
    if (!good)
        return QString();
    if (ok)
        *ok = true;
    return QLatin1String(kDevMarker) + QString::fromLatin1(out.toBase64());
}

// Reverses ProtectDevicePassword. A value without the marker is handed back unchanged with ok
// true. Callers need ok to tell a failure from an empty password, since both give an empty string.
QString UnprotectDevicePassword(const QString& stored, bool* ok)
{
    if (ok)
        *ok = false;
    if (!IsProtected(stored)) {
        if (ok)
            *ok = true;
        return stored;
    }
    // sizeof counts the terminating NUL, so one is subtracted to skip just the marker's 6
    // characters.
    auto dec = QByteArray::fromBase64Encoding(stored.mid(int(sizeof(kDevMarker) - 1)).toLatin1(),
                                              QByteArray::AbortOnBase64DecodingErrors);
    // 28 bytes is the smallest valid value: nonce and tag around an empty password.
    if (!dec || dec.decoded.size() < kNonceLen + kTagLen)
        return QString();
    QByteArray key;
    if (!LoadDeviceKey(key))
        return QString();
    QByteArray& in = dec.decoded;
    // For 36 decoded bytes this is 8: the ciphertext starts at offset 12 and the tag at offset 20.
    const int ctLen = in.size() - kNonceLen - kTagLen;
    auto* nonce = reinterpret_cast<unsigned char*>(in.data());
    QByteArray pt(ctLen, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return QString();
    int len = 0;
    // The tag has to be set before the final step, which verifies it. Until that succeeds pt holds
    // unverified bytes, so it is returned only when good is true. A changed byte or a different
    // key file makes the final step fail.
    bool good = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1
        && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(pt.data()), &len, nonce + kNonceLen, ctLen) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, nonce + kNonceLen + ctLen) == 1
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(pt.data()) + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key.data(), size_t(key.size()));
    if (!good)
        return QString();
    if (ok)
        *ok = true;
    return QString::fromUtf8(pt);
}

namespace {

// Differs from the device marker, so neither kind of value is recognised as the other.
const char kRuleFileMarker[] = "vrp1:";
// Input to the key derivation: changing even one character yields another key, and existing fields
// can no longer be decrypted.
const char kRuleFileKeyLabel[] = "visagio rule file field v1";

// The rule file key: HMAC-SHA256 of a fixed label under the per-user device key (an HKDF expand
// step), so the file key is never the key that protects the store.
bool LoadRuleFileKey(QByteArray& key)
{
    QByteArray devKey;
    if (!LoadDeviceKey(devKey))
        return false;
    key.resize(kKeyLen);
    unsigned int len = 0;
    QByteArray label(kRuleFileKeyLabel);
    // The block counter of HKDF expand. One SHA-256 block is 32 bytes, exactly the key length, so
    // a single round with counter 1 is enough.
    label.append('\x01');
    const bool ok = HMAC(EVP_sha256(), devKey.constData(), devKey.size(),
                         reinterpret_cast<const unsigned char*>(label.constData()), size_t(label.size()),
                         reinterpret_cast<unsigned char*>(key.data()), &len) != nullptr && len == unsigned(kKeyLen);
    OPENSSL_cleanse(devKey.data(), size_t(devKey.size()));
    return ok;
}

} // namespace

// Same layout as a protected device password, but under the derived key and for raw bytes, with no
// text conversion.
QString ProtectRuleFileField(const QByteArray& plain, bool* ok)
{
    if (ok)
        *ok = false;
    QByteArray key;
    if (!LoadRuleFileKey(key))
        return QString();
    QByteArray out(kNonceLen + plain.size() + kTagLen, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    bool good = RAND_bytes(nonce, kNonceLen) == 1;
    // A failed nonce leaves ctx null, which makes good false below and still passes through the
    // key wipe.
    EVP_CIPHER_CTX* ctx = good ? EVP_CIPHER_CTX_new() : nullptr;
    int len = 0;
    good = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1
        && EVP_EncryptUpdate(ctx, nonce + kNonceLen, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                             plain.size()) == 1
        && EVP_EncryptFinal_ex(ctx, nonce + kNonceLen + len, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, nonce + kNonceLen + plain.size()) == 1;
    if (ctx)
        EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key.data(), size_t(key.size()));
    if (!good)
        return QString();
    if (ok)
        *ok = true;
    return QLatin1String(kRuleFileMarker) + QString::fromLatin1(out.toBase64());
}

bool IsRuleFileProtected(const QByteArray& text)
{
    return text.startsWith(kRuleFileMarker);
}

// Unlike UnprotectDevicePassword, text without the marker is a failure here: the result is empty
// and ok stays false. ok also separates a failure from a field that was empty when protected.
QByteArray UnprotectRuleFileField(const QByteArray& text, bool* ok)
{
    if (ok)
        *ok = false;
    if (!IsRuleFileProtected(text))
        return QByteArray();
    auto dec = QByteArray::fromBase64Encoding(text.mid(int(sizeof(kRuleFileMarker) - 1)),
                                              QByteArray::AbortOnBase64DecodingErrors);
    if (!dec || dec.decoded.size() < kNonceLen + kTagLen)
        return QByteArray();
    QByteArray key;
    if (!LoadRuleFileKey(key))
        return QByteArray();
    QByteArray& in = dec.decoded;
    const int ctLen = in.size() - kNonceLen - kTagLen;
    auto* nonce = reinterpret_cast<unsigned char*>(in.data());
    QByteArray pt(ctLen, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // A null ctx stops the chain at once, so success, failed allocation and failed tag check share
    // the cleanup below. As above, pt counts only once the final step has verified the tag.
    const bool good = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1
        && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(pt.data()), &len, nonce + kNonceLen, ctLen) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, nonce + kNonceLen + ctLen) == 1
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(pt.data()) + len, &len) == 1;
    if (ctx)
        EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key.data(), size_t(key.size()));
    if (!good)
        return QByteArray();
    if (ok)
        *ok = true;
    return pt;
}

} // namespace vpwd
