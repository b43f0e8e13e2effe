#include "aes_ctr.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace orvan::aes_ctr {

QByteArray advanceCounter(const QByteArray& iv, quint64 blocks) {
    QByteArray counter = iv;
    quint64 carry = blocks;
    for (int i = kBlockSize - 1; i >= 0 && carry; --i) {
        const quint64 sum = quint64(uchar(counter[i])) + (carry & 0xFF);
        counter[i] = char(sum & 0xFF);
        carry = (carry >> 8) + (sum >> 8);
    }
    return counter;
}

void applyInPlace(const QByteArray& key, const QByteArray& iv, char* data, qint64 size, qint64 position) {
    if (key.size() != kKeySize) throw std::runtime_error("AES-256 密钥长度必须是32字节");
    if (iv.size() != kBlockSize) throw std::runtime_error("AES-CTR 初始计数块必须是16字节");
    if (position < 0) throw std::runtime_error("密钥流位置无效");
    if (size <= 0) return;
    const QByteArray counter = advanceCounter(iv, quint64(position) / kBlockSize);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr,
                                   reinterpret_cast<const unsigned char*>(key.constData()),
                                   reinterpret_cast<const unsigned char*>(counter.constData())) != 1)
        throw std::runtime_error("AES-CTR 初始化失败");
    int written = 0;
    // The first `skip` bytes of key stream belong to bytes before `position`.
    if (const int skip = int(position % kBlockSize); skip > 0) {
        unsigned char scratch[kBlockSize] = {};
        if (EVP_EncryptUpdate(ctx.get(), scratch, &written, scratch, skip) != 1)
            throw std::runtime_error("AES-CTR 加密失败");
    }
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    // EVP lengths are int: large buffers go in parts.
    for (qint64 done = 0; done < size;) {
        const int part = int(std::min<qint64>(size - done, 1 << 30));
        if (EVP_EncryptUpdate(ctx.get(), bytes + done, &written, bytes + done, part) != 1)
            throw std::runtime_error("AES-CTR 加密失败");
        done += part;
    }
}

QByteArray apply(const QByteArray& key, const QByteArray& iv, const QByteArray& data, qint64 position) {
    QByteArray out = data;
    applyInPlace(key, iv, out.data(), out.size(), position);
    return out;
}

QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw std::runtime_error("无法获取安全随机数");
    return bytes;
}

} // namespace orvan::aes_ctr
