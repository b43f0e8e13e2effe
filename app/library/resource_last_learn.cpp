/*
 * Shows the video last studied, with its cover, progress and a button that continues it. The
 * constructor starts with the empty page and schedules load(), which reads the latest record, its
 * file and its folder in turn. If one of these is missing, the card gives way to the file list;
 * otherwise show() fills the card and brings it forward. LastLearnCover paints from the card's
 * progress() and timeText() and passes clicks back to play(). The flag gaveWay_ is shared by
 * load() and the event handlers, so that the handlers do not navigate again once the card has
 * given way.
 */
#include "resource_last_learn.h"

#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/kit/elided_label.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/page_keys.h"
#include "library_paint.h"
#include "library_router.h"
#include "player/player_picture.h"
#include "store/resource_database_helper.h"
#include "store/video_helper.h"

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvan {

// The cover under a dark layer, the round play button with "继续播放", the progress bar and the
// progress row.
class LastLearnCover : public QWidget {
public:
    explicit LastLearnCover(ResourceLastLearn* card) : QWidget(card), card_(card) {
        setObjectName(QStringLiteral("lastLearnCover"));
        // Without tracking, move events arrive only while a button is held, and the hand cursor
        // would not appear on hovering.
        setMouseTracking(true);
    }
    void setCover(const QString& path) {
        // A file that cannot be loaded also gives a null pixmap, so a bad path ends in the same
        // gradient as an empty one.
        picture_ = path.isEmpty() ? QPixmap() : QPixmap(path);
        update();
    }
    // The play button with its text, where a tap plays.
    QRect playArea() const {
        const QPoint c = rect().center();
        // A 100 by 100 square around the centre. On a cover of 800 by 300 the centre is (399, 149)
        // and the square starts at (349, 99). Painting, cursor, clicks and the key focus frame
        // share it, so a change here moves them together.
        return QRect(c.x() - 50, c.y() - 50, 100, 100);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        p.setClipPath(clip);
        if (!picture_.isNull()) {
            // Expanding fills the cover and lets the longer side overflow. A 400 by 400 picture on
            // an 800 by 300 cover becomes 800 by 800 and is drawn at y = (300 - 800) / 2 = -250,
            // which crops top and bottom equally.
            const QPixmap scaled =
                picture_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            p.drawPixmap((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled);
        } else {
            // The blank picture: a soft gradient.
            QLinearGradient g(0, 0, width(), height());
            g.setColorAt(0, QColor(0x2A, 0x30, 0x3C));
            g.setColorAt(1, QColor(0x16, 0x18, 0x1E));
            p.fillRect(rect(), g);
        }
        // An alpha of 153 out of 255 darkens the picture by 60 percent, so the white text stays
        // readable on bright covers.
        p.fillRect(rect(), QColor(0, 0, 0, 153));
        const QRect play = playArea();
        // The circle takes the top 64 pixels of the play area; the text starts at 70 and ends at
        // 94, so both lie inside the 100 pixels that react to a click.
        PlayerPicture::paint(p, PlayerPicture::playCircle, QRectF(play.center().x() - 32, play.top(), 64, 64),
                             Qt::white);
        QFont f = font();
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(play.left(), play.top() + 70, play.width(), 24), Qt::AlignCenter,
                   QString::fromUtf8("继续播放"));
        // The progress bar and its row along the bottom.
        const qreal barY = height() - 40;
        p.fillRect(QRectF(0, barY, width(), 3), QColor(255, 255, 255, 60));
        // Clamped again because the width must not exceed the bar, whatever progress() holds. A
        // progress of 0.25 on a width of 800 paints 200 pixels.
        p.fillRect(QRectF(0, barY, width() * std::clamp(card_->progress(), 0.0, 1.0), 3), QColor(0xFF0082F9));
        QFont small = font();
        small.setPixelSize(13);
        p.setFont(small);
        p.setPen(QColor(0xE0, 0xE0, 0xE0));
        p.drawText(QRectF(16, barY + 6, width() / 2.0, 28), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8("学习进度"));
        p.drawText(QRectF(width() / 2.0, barY + 6, width() / 2.0 - 16, 28), Qt::AlignRight | Qt::AlignVCenter,
                   card_->timeText());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        setCursor(playArea().contains(e->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && playArea().contains(e->position().toPoint())) card_->play();
    }

private:
    ResourceLastLearn* card_;
    QPixmap picture_;
};

ResourceLastLearn::ResourceLastLearn(ResourceDetailServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("resourceLastLearn"));
    setupResourceEventListeners();
    stack_ = new QStackedLayout(this);
    empty_ = new EmptyWidget(QString::fromUtf8("暂无学习记录，请添加资源"));
    stack_->addWidget(empty_);

    card_ = new QWidget;
    card_->setObjectName(QStringLiteral("lastLearnCard"));
    card_->setAttribute(Qt::WA_StyledBackground, true);
    card_->setStyleSheet(QStringLiteral("#lastLearnCard { background:#121212; }"));
    auto* outer = new QVBoxLayout(card_);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* block = new QWidget;
    // The block has a fixed height and the cover is the one stretching item in it, so the cover
    // gets what the tab and the name leave over.
    block->setFixedHeight(500);
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* tab = new QLabel(QString::fromUtf8("学习记录"));
    tab->setStyleSheet(QStringLiteral("color:white; font-size:16px; font-weight:700; padding-bottom:4px;"
                                      " border-bottom:2px solid #0082F9;"));
    col->addWidget(tab, 0, Qt::AlignLeft);
    cover_ = new LastLearnCover(this);
    // Registers the cover as a key-operated button that does the same as a click. The frame is the
    // play area widened by 6 on each side, not the whole cover.
    PageKeys::addButton(
        cover_, [this] { play(); }, 12,
        [cover = cover_] { return cover->playArea().adjusted(-6, -6, 6, 6); });
    col->addWidget(cover_, 1);
    name_ = new ElidedLabel;
    name_->setObjectName(QStringLiteral("lastLearnName"));
    col->addWidget(name_);
    outer->addWidget(block);
    outer->addStretch(1);
    stack_->addWidget(card_);
    stack_->setCurrentWidget(empty_);

    // On the next turn: the navigator that holds the card must exist before it can give way.
    QTimer::singleShot(0, this, [this] { spawn(load(), QStringLiteral("学习记录加载")); });
}

double ResourceLastLearn::progressOf(qint64 positionSeconds, std::optional<qint64> durationMs) {
    const double seconds = std::round(double(durationMs.value_or(0)) / 1000.0); // halves away from zero
    // A missing duration, or one under 500 ms, makes seconds 0. The division then gives infinity
    // for a positive position and NaN for position 0.
    const double q = double(positionSeconds) / seconds;
    // NaN needs its own test because it compares false with everything and would pass through the
    // clamp. Both results of a zero duration thus show a full bar.
    if (std::isnan(q) || q > 1) return 1;
    // The lower bound keeps a started video visible: 3 of 120 seconds is 0.025 and shows as 0.1,
    // while 30 of 120 stays 0.25.
    return std::clamp(q, 0.1, 1.0);
}

QString ResourceLastLearn::timeText() const {
    if (!file_) return {};
    // position_ counts seconds while the file's duration counts milliseconds, so the differing
    // last arguments of the two calls must not be swapped or made alike.
    return VideoHelper::formatDuration(position_, QStringLiteral("00:00"), false) + QStringLiteral(" / ") +
           VideoHelper::formatDuration(file_->duration, QStringLiteral("00:00"), true);
}

QWidget* ResourceLastLearn::playButton() const {
    return cover_;
}

// Ends in one of three ways: the list replaces the card, the card is shown, or an error is logged
// and the empty page stays. settled() is emitted in each case unless the widget was destroyed
// during a wait, which is why self is tested after every co_await and in the handlers.
QCoro::Task<void> ResourceLastLearn::load() {
    QPointer<ResourceLastLearn> self(this);
    try {
        std::optional<LastLearnRecord> record;
        // Without a latestRecord service the record stays empty and the card gives way, as it does
        // for a user with no history.
        if (services_.latestRecord) record = co_await services_.latestRecord();
        if (!self) co_return;
        if (!record) {
            Log::info(QString::fromUtf8("暂无学习记录"));
            // Set before navigating, so that a folder event arriving during the switch does not
            // start a second one.
            gaveWay_ = true;
            LibraryRouter::navigateToList();
            Q_EMIT settled();
            co_return;
        }
        const std::optional<ResourceFile> file =
            co_await ResourceDatabaseHelper::getFileOrNull(record->fileId);
        if (!self) co_return;
        if (!file) {
            Log::info(QString::fromUtf8("资源文件不存在"));
            gaveWay_ = true;
            LibraryRouter::navigateToList();
            Q_EMIT settled();
            co_return;
        }
        ResourceFile f = *file;
        // Looked up on disk rather than taken from the stored row. show() colours the title by it
        // and play() refuses to start without it.
        f.fileExists = f.filePath && !f.filePath->isEmpty() && QFileInfo::exists(*f.filePath);
        file_ = f;
        position_ = record->positionSeconds.value_or(0);
        const QString folderId = f.directoryId.value_or(QString());
        QString folderName;
        // Has its own handler because a folder that cannot be read leads to the list, while the
        // outer handler leaves the empty page in place.
        try {
            const ResourceDirectory folder = co_await ResourceDatabaseHelper::getFolderById(folderId);
            if (!self) co_return;
            folderName = folder.name.value_or(QString());
        } catch (const std::exception& e) {
            if (!self) co_return;
            // The folder cannot be read: the list without a folder is more use than an empty card.
            Log::error(QString::fromUtf8("初始化数据失败: ") + QString::fromUtf8(e.what()));
            gaveWay_ = true;
            LibraryRouter::navigateToList();
            Q_EMIT settled();
            co_return;
        }
        ResourceBaseOptionItem item;
        item.id = folderId;
        item.name = folderName;
        if (f.status) item.status = int(*f.status);
        // This event carries a folder, so the card's own onFolderLocation(), which reacts to an
        // event without one, does not give way to it.
        ResourceEventBus::emitFolderLocation(item);
        // Must be set before show(), whose repaint reads it through progress().
        progress_ = progressOf(position_, f.duration);
        loaded_ = true;
        show();
    } catch (const std::exception& e) {
        if (!self) co_return;
        Log::error(QString::fromUtf8("初始化数据失败: ") + QString::fromUtf8(e.what()));
    }
    Q_EMIT settled();
}

// Hides QWidget::show(): called on this class, it fills the card and switches the stack to it
// instead of making the widget visible. Without a loaded file it does nothing.
void ResourceLastLearn::show() {
    if (!file_) return;
    Log::info(QString::fromUtf8("上次学习的文件: ") + file_->name.value_or(QString()));
    cover_->setCover(file_->fileCover.value_or(QString()));
    name_->setFullText(file_->name && !file_->name->isEmpty() ? *file_->name : QString::fromUtf8("未知标题"));
    // The title is white when the file was found on disk and red when it is missing, which
    // announces the error play() would give.
    name_->setStyleSheet(
        QStringLiteral("color:%1; font-size:15px; font-weight:600;")
            .arg(file_->fileExists.value_or(false) ? QStringLiteral("white") : QStringLiteral("#E12A5B")));
    stack_->setCurrentWidget(card_);
    cover_->update();
}

void ResourceLastLearn::play() {
    if (!file_) return;
    // Uses the answer found by load(); the disk is not checked again at the click.
    if (!file_->fileExists.value_or(false)) {
        MessageSink::instance().error(QString::fromUtf8("资源文件不存在"));
        return;
    }
    // It continues at the position the card shows.
    spawn(
        [](QString id, qint64 at) -> QCoro::Task<void> {
            // The id and position come in as parameters, which the coroutine copies into its own
            // frame. Captures would be lost with the temporary lambda while the coroutine is still
            // suspended.
            co_await LibraryRouter::navigateToDetail(id, true, at);
        }(file_->id.value_or(QString()), position_),
        QStringLiteral("继续学习"));
}

void ResourceLastLearn::onFolderLocation(const FolderLocationEvent& event) {
    // A location without a folder asks for the plain list, so the card makes room for it, once.
    if (!event.folder && !gaveWay_) {
        gaveWay_ = true;
        LibraryRouter::navigateToList();
    }
}

void ResourceLastLearn::onFolderDelete(const FolderOperationEvent& event) {
    // Reacts only to the folder that holds the shown file; before a file is loaded there is
    // nothing to compare.
    if (file_ && !gaveWay_ && event.folder.id == file_->directoryId.value_or(QString())) {
        gaveWay_ = true;
        LibraryRouter::navigateToList();
    }
}

void ResourceLastLearn::onFoldersDelete(const FileStatusDeleteEvent& event) {
    // This event names a status instead of a folder, so the card leaves when its file has that
    // status. A file without a status stays shown.
    if (file_ && !gaveWay_ && file_->status && event.status == int(*file_->status)) {
        gaveWay_ = true;
        LibraryRouter::navigateToList();
    }
}

} // namespace orvan
