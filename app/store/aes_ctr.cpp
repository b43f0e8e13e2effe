#include "aes_ctr.h"

#include "core/base/lazy_library.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <sys/random.h>

namespace orvan::aes_ctr {
namespace {
// OpenSSL is loaded when the first entry is enciphered or deciphered: a start whose container
// index is still plain (every first start, and every start before media is added) never maps it.
struct CryptoApi {
    decltype(&::EVP_CIPHER_CTX_new) newContext = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) freeContext = nullptr;
    decltype(&::EVP_EncryptInit_ex) encryptInit = nullptr;
    decltype(&::EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&::EVP_aes_256_ctr) aes256Ctr = nullptr;
};

CryptoApi loadCrypto() {
    LibraryLoader lib(QStringLiteral("crypto"), 3, QStringLiteral("无法加载加密库: "));
    CryptoApi api;
    lib.resolve(api.newContext, "EVP_CIPHER_CTX_new");
    lib.resolve(api.freeContext, "EVP_CIPHER_CTX_free");
    lib.resolve(api.encryptInit, "EVP_EncryptInit_ex");
    lib.resolve(api.encryptUpdate, "EVP_EncryptUpdate");
    lib.resolve(api.aes256Ctr, "EVP_aes_256_ctr");
    lib.requireAll();
    return api;
}
} // namespace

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
    const CryptoApi& crypto = lazyApi<CryptoApi, &loadCrypto>();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(crypto.freeContext)> ctx(crypto.newContext(),
                                                                      crypto.freeContext);
    if (!ctx || crypto.encryptInit(ctx.get(), crypto.aes256Ctr(), nullptr,
                                   reinterpret_cast<const unsigned char*>(key.constData()),
                                   reinterpret_cast<const unsigned char*>(counter.constData())) != 1)
        throw std::runtime_error("AES-CTR 初始化失败");
    int written = 0;
    // The first `skip` bytes of key stream belong to bytes before `position`.
    if (const int skip = int(position % kBlockSize); skip > 0) {
        unsigned char scratch[kBlockSize] = {};
        if (crypto.encryptUpdate(ctx.get(), scratch, &written, scratch, skip) != 1)
            throw std::runtime_error("AES-CTR 加密失败");
    }
    auto* bytes = reinterpret_cast<unsigned char*>(data);
    // EVP lengths are int: large buffers go in parts.
    for (qint64 done = 0; done < size;) {
        const int part = int(std::min<qint64>(size - done, 1 << 30));
        if (crypto.encryptUpdate(ctx.get(), bytes + done, &written, bytes + done, part) != 1)
            throw std::runtime_error("AES-CTR 加密失败");
        done += part;
    }
}

QByteArray apply(const QByteArray& key, const QByteArray& iv, const QByteArray& data, qint64 position) {
    QByteArray out = data;
    applyInPlace(key, iv, out.data(), out.size(), position);
    return out;
}

// The kernel's generator, which also seeds OpenSSL's: a key or counter block needs no cipher
// library loaded. It blocks only until the generator is first seeded after boot.
QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (int done = 0; done < count;) {
        const ssize_t n = ::getrandom(bytes.data() + done, size_t(count - done), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("无法获取安全随机数");
        done += int(n);
    }
    return bytes;
}

} // namespace orvan::aes_ctr
