#pragma once
class QNetworkAccessManager;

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
};

} // namespace orvan
