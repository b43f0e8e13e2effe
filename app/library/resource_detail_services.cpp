#include "resource_detail_services.h"

#include "core/base/app_shutdown.h"
#include "player/audio_output.h"
#include "player/mpv_player.h"
#include "player/video_view.h"
#include "store/resource_database_helper.h"

namespace orvan {

ResourceDetailServices ResourceDetailServices::defaults() {
    ResourceDetailServices s;
    s.makePlayer = [](QObject* parent) -> Player* {
        PlayerOptions options;
        options.video = true;
        options.embeddedSubtitles = false;
        options.audioOutputs = AudioOutput::forThisMachine();
        return new MpvPlayer(options, parent);
    };
    s.makeVideoView = [](Player* player, QWidget* parent) -> QWidget* {
        return new VideoView(player, VideoView::Fit::Contain, parent);
    };
    s.filesOfFolder = [](QString folderId, int status) {
        return ResourceDatabaseHelper::getFilesByDirectoryId(std::move(folderId), status);
    };
    s.barSettings = [] { return VideoControlBarSettings::store(); };
    return s;
}

ResourceDetailServices& ResourceDetailServices::installed() {
    static ResourceDetailServices s = defaults();
    return s;
}

} // namespace orvan
