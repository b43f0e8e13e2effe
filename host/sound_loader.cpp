// The host's side of the sound module: both channels registered at start, the module loaded
// from beside the executable at the first call of either.
#include "sound_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <memory>

namespace orvan::host {
namespace {

class SoundModule {
public:
    explicit SoundModule(QString recordingsFolder) : folder_(std::move(recordingsFolder)) {}

    const SoundChannels& channels() {
        if (loaded_) return channels_;
        // Never unloaded: the channels' code lives in it until the process ends.
        QLibrary library(
            QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kSoundModuleFile)));
        if (!library.load())
            throw ChannelError(QStringLiteral("unavailable"),
                               QStringLiteral("无法加载声音模块: ") + library.errorString());
        auto entry = reinterpret_cast<SoundChannelsEntry>(library.resolve(kSoundEntrySymbol));
        if (!entry) throw ChannelError(QStringLiteral("unavailable"), QStringLiteral("声音模块缺少入口函数"));
        entry(&channels_, &folder_);
        loaded_ = true;
        return channels_;
    }

private:
    QString folder_;
    bool loaded_ = false;
    SoundChannels channels_;
};

} // namespace

SoundChannels lazySoundChannels(QString recordingsFolder) {
    auto module = std::make_shared<SoundModule>(std::move(recordingsFolder));
    SoundChannels out;
    out.recorder = [module](const QString& method, const QVariantList& args) -> QCoro::Task<QVariant> {
        co_return co_await module->channels().recorder(method, args);
    };
    out.volume = [module](const QString& method, const QVariantList& args) -> QCoro::Task<QVariant> {
        co_return co_await module->channels().volume(method, args);
    };
    return out;
}

} // namespace orvan::host
