// Password protection: salted one-way records for user passwords, and authenticated encryption
// with a per-user key for device passwords that must be given back in plain form.
#pragma once
#include <QByteArray>
#include <QString>

namespace vpwd {

// Iterations of PBKDF2-HMAC-SHA256 for new user password records.
constexpr int kUserPwdIterations = 100000;

// New record "pbkdf2-sha256$<iterations>$<salt base64>$<key base64>" with a fresh 16-byte salt.
// Empty text when the random source or the derivation fails.
QString HashUserPassword(const QString& typed, int iterations = kUserPwdIterations);
// True when the text has the form of a user password record.
bool IsHashRecord(const QString& stored);
// Checks a typed password against a stored value: a hash record by derivation and constant-time
// comparison, anything else as a plain password compared exactly.
bool VerifyUserPassword(const QString& stored, const QString& typed);

// Device password at rest: "vpwd1:" + base64(nonce | ciphertext | tag), AES-256-GCM under the
// key of the current user (file of mode 0600 in the settings folder, made on first use).
// ok is false when the key is not available or the cipher fails.
QString ProtectDevicePassword(const QString& plain, bool* ok = nullptr);
// True when the value carries the protection marker.
bool IsProtected(const QString& stored);
// Plain form of a stored value: a value without the marker is returned unchanged; a protected
// value that cannot be opened (other key, damaged text) gives ok false and empty text.
QString UnprotectDevicePassword(const QString& stored, bool* ok = nullptr);

// A field of an exported file (the stream source password of a rule file), sealed with
// AES-256-GCM under a key derived from the per-user device key: "vrp1:" + base64(nonce |
// ciphertext | tag). The file never carries the key, so only this user of this installation opens
// it. ok is false when the key is not available or the cipher fails.
QString ProtectRuleFileField(const QByteArray& plain, bool* ok = nullptr);
// True when the text carries the rule file marker.
bool IsRuleFileProtected(const QByteArray& text);
// The sealed bytes; ok false (and empty) for another key, a damaged text or no marker.
QByteArray UnprotectRuleFileField(const QByteArray& text, bool* ok = nullptr);

// Path of the key file (tests).
QString DeviceKeyFilePath();

} // namespace vpwd
