#pragma once
#include <QtGlobal>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvan {

// One network manager per thread, shared by every request made on that thread (connections
// and TLS sessions are reused). Redirects are followed only when they are no less safe (never
// from https to http); a request that carries the token narrows this to the same origin itself.
class NetworkAccess {
public:
    // The calling thread's manager, made on first use; it ends with its thread.
    static QNetworkAccessManager& manager();
    // Frees the calling thread's manager now (the main thread at shut-down); the next call makes
    // a new one.
    static void releaseForThisThread();

    // Bytes of a download's body held in memory at most: the transfer waits for the receiver to
    // take them (streamed to a file), so a fast link never fills memory with the whole body.
    static constexpr qint64 kStreamBufferBytes = 1 << 20;
    // Gives a download reply that bound; call it right after the request is sent.
    static void boundReadBuffer(QNetworkReply* reply);
};

} // namespace orvan
