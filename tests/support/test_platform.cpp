/*
 * Answers platform channel calls from plain fields of TestPlatform, so a test can preset what the
 * program reads and inspect what it did. The constructor redirects the documents folder, registers
 * a handler for each channel and then publishes the registry for the process; the destructor
 * withdraws both. Most handlers capture `this`, so the object must stay in place and outlive the
 * calls made through it. As the registry and the folder override are process-wide, two instances
 * must not overlap.
 */
#include "test_platform.h"

#include "core/base/host_channels.h"
#include "core/base/path_converter.h"
#include "media_conversion.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <qcoro/qcoroprocess.h>

namespace orvan::test {

TestPlatform::TestPlatform() {
    PathConverter::setDocumentsOverride(documents_.path());
    registry_.registerChannel(QStringLiteral("preferences"),
                              [this](const QString& m, const QVariantList& a) -> QCoro::Task<QVariant> {
                                  // A missing argument reads as an empty key, since value() gives
                                  // a null QVariant out of range.
                                  const QString key = a.value(0).toString();
                                  if (m == QLatin1String("get")) {
                                      auto it = preferences.find(key);
                                      // An unknown key gives a null QVariant, the same answer that
                                      // set, remove and unhandled methods get at the end.
                                      co_return it == preferences.end() ? QVariant() : it->second;
                                  }
                                  if (m == QLatin1String("set")) preferences[key] = a.value(1);
                                  if (m == QLatin1String("remove")) preferences.erase(key);
                                  co_return QVariant();
                              });
    registry_.registerChannel(QStringLiteral("secure_storage"),
                              [this](const QString& m, const QVariantList& a) -> QCoro::Task<QVariant> {
                                  const QString key = a.value(0).toString();
                                  // Recorded before the failure check, so calls that end in an
                                  // error are listed too, for example "read token" for a read of
                                  // the key "token".
                                  secureCalls << m + QLatin1Char(' ') + key;
                                  if (secureFails)
                                      throw ChannelError(QStringLiteral("keychain"),
                                                         QStringLiteral("凭据存储不可用"));
                                  if (m == QLatin1String("read")) {
                                      auto it = secure.find(key);
                                      // An absent key gives an invalid QVariant, while a stored
                                      // empty string gives a valid one, so callers can tell them
                                      // apart.
                                      co_return it == secure.end() ? QVariant() : QVariant(it->second);
                                  }
                                  if (m == QLatin1String("write")) {
                                      // The value is stored even when securePersistent is false;
                                      // that flag changes the answer alone, and a later read still
                                      // finds the value.
                                      secure[key] = a.value(1).toString();
                                      co_return securePersistent; // whether the value outlives this run
                                  }
                                  if (m == QLatin1String("delete")) secure.erase(key);
                                  co_return QVariant();
                              });
    registry_.registerChannel(QStringLiteral("path_provider"),
                              [this](const QString& m, const QVariantList&) -> QCoro::Task<QVariant> {
                                  if (m == QLatin1String("getApplicationDocumentsDirectory"))
                                      co_return documents_.path();
                                  if (m == QLatin1String("getTemporaryDirectory")) co_return QDir::tempPath();
                                  // Every method other than the two above gets the path of the
                                  // test executable.
                                  co_return QCoreApplication::applicationFilePath();
                              });
    registry_.registerChannel(QStringLiteral("package_info"),
                              [](const QString&, const QVariantList&) -> QCoro::Task<QVariant> {
                                  co_return QVariantMap{{QStringLiteral("version"), QStringLiteral("1.0.0")},
                                                        {QStringLiteral("buildNumber"), QStringLiteral("1")}};
                              });
    // The host's own media-conversion runner, so that its limits are the ones under test.
    registry_.registerChannel(
        QStringLiteral("media_conversion"),
        [](const QString& m, const QVariantList& a) { return host::mediaConversionChannel(m, a); });
    registry_.registerChannel(QStringLiteral("window_manager"),
                              [this](const QString& m, const QVariantList& a) -> QCoro::Task<QVariant> {
                                  // Names are recorded for every call, in order and without
                                  // arguments, also for methods that have no branch below.
                                  windowCalls << m;
                                  if (m == QLatin1String("getSize"))
                                      co_return QVariantMap{{QStringLiteral("width"), windowSize.width()},
                                                            {QStringLiteral("height"), windowSize.height()}};
                                  if (m == QLatin1String("waitUntilReadyToShow")) {
                                      // The options replace those of an earlier call as a whole. A
                                      // missing width or height becomes 0 and a missing
                                      // "maximized" becomes false; fractional sizes are rounded,
                                      // so 1280.4 gives 1280.
                                      showOptions = a.value(0).toMap();
                                      windowSize = QSize(
                                          qRound(showOptions.value(QStringLiteral("width")).toDouble()),
                                          qRound(showOptions.value(QStringLiteral("height")).toDouble()));
                                      maximized = showOptions.value(QStringLiteral("maximized")).toBool();
                                  }
                                  if (m == QLatin1String("getPlacement"))
                                      co_return QVariantMap{{QStringLiteral("width"), windowSize.width()},
                                                            {QStringLiteral("height"), windowSize.height()},
                                                            {QStringLiteral("maximized"), maximized}};
                                  // An event is sent on a real change alone: a second "maximize"
                                  // in a row does nothing. The state flips first, so a listener
                                  // that asks isMaximized during the event gets the new value.
                                  if ((m == QLatin1String("maximize") && !maximized) ||
                                      (m == QLatin1String("unmaximize") && maximized)) {
                                      maximized = !maximized;
                                      emitWindowEvent(m);
                                  }
                                  if (m == QLatin1String("destroy")) destroyed = true;
                                  if (m == QLatin1String("isMaximized")) co_return maximized;
                                  if (m == QLatin1String("isFullScreen")) co_return false;
                                  co_return QVariant();
                              });
    // Published last, when every channel above is in place.
    HostChannels::setRegistry(&registry_);
}

TestPlatform::~TestPlatform() {
    // Withdrawn before the members are destroyed, so the process is not left pointing at a dead
    // registry or at the removed temporary folder.
    HostChannels::setRegistry(nullptr);
    PathConverter::setDocumentsOverride({});
}

QString TestPlatform::dataDir() const {
    return QDir(documents_.path()).filePath(PathConverter::kFolderName);
}

void TestPlatform::emitWindowEvent(const QString& event) {
    // The event carries a name and no data, and reaches whoever listens on the "window_manager"
    // channel of this registry.
    registry_.emitEvent(QStringLiteral("window_manager"), event);
}

} // namespace orvan::test
