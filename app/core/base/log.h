#pragma once
#include <QString>

namespace orvan {

// Console logging. Every line passes through redact(), so a token, password digest,
// Authorization header or a URL query that carries one never reaches the console.
// The information level says what a user or a support person needs (what started, what
// failed, what changed on disk); details (SQL, requests, per-step progress) go to the debug
// level, printed only when the environment variable ORVAN_LOG is "debug" at start.
class Log {
public:
    static void debug(const QString& text);
    static bool debugEnabled();
    static void setDebugEnabled(bool on); // tests; the environment decides otherwise
    static void info(const QString& text);
    static void warn(const QString& text);
    static void error(const QString& text);
    // Removes secrets from a text: URL queries, bearer tokens, key=value pairs of
    // well-known secret names and any value registered with addSecret.
    static QString redact(const QString& text);
    // Registers a value that must never be printed (for example the current access token).
    static void addSecret(const QString& value);
    static void removeSecret(const QString& value);
};

} // namespace orvan
