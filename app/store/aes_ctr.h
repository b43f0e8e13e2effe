#pragma once
// AES-256 in counter mode (NIST SP 800-38A): the 16-byte initial counter block is incremented
// as one big-endian 128-bit number per block of key stream. Enciphering and deciphering are the
// same operation.
#include <QByteArray>

namespace orvan::aes_ctr {

constexpr int kKeySize = 32;
constexpr int kBlockSize = 16;

// data enciphered from position `position` of the key stream (a byte offset into the stream).
// Throws std::runtime_error for a key that is not 32 bytes or an iv that is not 16 bytes.
QByteArray apply(const QByteArray& key, const QByteArray& iv, const QByteArray& data, qint64 position = 0);
// The same on `size` bytes in place, without a copy (a server deciphering block after block
// into one buffer).
void applyInPlace(const QByteArray& key, const QByteArray& iv, char* data, qint64 size, qint64 position = 0);

// The counter block `blocks` blocks after iv.
QByteArray advanceCounter(const QByteArray& iv, quint64 blocks);

// Bytes from the system's secure random source.
QByteArray randomBytes(int count);

} // namespace orvan::aes_ctr
