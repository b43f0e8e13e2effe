#pragma once
// The last-learned card: the first screen of the library. It offers to continue the file played
// last, with its cover, how far playback got and a play button; with nothing to continue it gives
// way to the file list without a folder.
#include "resource_detail_services.h"
#include "resource_events.h"
#include "store/entity_records.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QStackedLayout;

namespace orvan {

class ElidedLabel;
class LastLearnCover;

class ResourceLastLearn : public QWidget, public ResourceEventListenerMixin {
    Q_OBJECT
public:
    explicit ResourceLastLearn(ResourceDetailServices services = ResourceDetailServices::installed(),
                               QWidget* parent = nullptr);

    // position / (duration in whole seconds, halves away from zero): above 1 (or not a number)
    // gives 1, otherwise at least 0.1.
    static double progressOf(qint64 positionSeconds, std::optional<qint64> durationMs);

    const std::optional<ResourceFile>& file() const { return file_; }
    qint64 position() const { return position_; }
    double progress() const { return progress_; }
    bool loaded() const { return loaded_; }
    // "05:00 / 10:00"
    QString timeText() const;
    ElidedLabel* nameLabel() const { return name_; }
    QWidget* playButton() const;
    // The play button's action: the player page for the file, or "资源文件不存在".
    void play();

Q_SIGNALS:
    // The load ended (shown, given way, or failed).
    void settled();

protected:
    void onFolderLocation(const FolderLocationEvent& event) override;
    void onFolderDelete(const FolderOperationEvent& event) override;
    void onFoldersDelete(const FileStatusDeleteEvent& event) override;

private:
    QCoro::Task<void> load();
    void show();

    ResourceDetailServices services_;
    std::optional<ResourceFile> file_;
    qint64 position_ = 0;
    double progress_ = 0;
    bool loaded_ = false;
    bool gaveWay_ = false;
    QStackedLayout* stack_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* card_ = nullptr;
    LastLearnCover* cover_ = nullptr;
    ElidedLabel* name_ = nullptr;
};

} // namespace orvan
