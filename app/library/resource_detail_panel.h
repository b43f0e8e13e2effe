#pragma once
// The player page's file panel: the folder's name and count, the loop-mode button and one card
// per video of the folder.
#include "player/detail_options.h"
#include "store/entity_records.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvan {

class LibraryPicture;

// One file of the panel: name (two lines at most), duration, learning time, status badge.
class DetailFileCard : public QWidget {
    Q_OBJECT
public:
    DetailFileCard(const ResourceFile& file, bool current, QWidget* parent = nullptr);
    const ResourceFile& file() const { return file_; }
    bool isCurrent() const { return current_; }
    void setLearnTime(qint64 seconds) {
        file_.learnTime = seconds;
        update();
    }
    static constexpr int kHeight = 100;
    static constexpr int kGap = 10;
    // Where the duration and the learning time are drawn, and the tooltip at a point: "视频时长",
    // "学习时长", or the whole name elsewhere.
    static QRectF durationArea();
    static QRectF learnTimeArea();
    QString toolTipAt(const QPoint& pos) const;

Q_SIGNALS:
    void tapped(QString fileId);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ResourceFile file_;
    bool current_;
};

// The loop-mode button: the mode's picture above its label; it swallows the keys that would
// press it, so the player keeps them.
class LoopModeButton : public QWidget {
    Q_OBJECT
public:
    explicit LoopModeButton(QWidget* parent = nullptr);
    void setMode(const DialogItem& mode);
    const DialogItem& mode() const { return mode_; }
    static int pictureOf(const std::optional<QString>& value);
    // Keys that would press a focused button of the player page (Space, Enter, arrows, Tab): the
    // page's buttons swallow them so the player keeps them.
    static bool isGuardedKey(int key);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    DialogItem mode_;
};

class ResourceDetailPanel : public QWidget {
    Q_OBJECT
public:
    explicit ResourceDetailPanel(QWidget* parent = nullptr);

    void setFolderName(const QString& name);
    void setFiles(const QList<ResourceFile>& files, const QString& currentId);
    // The stored learning time of one file, on its card.
    void setLearnTime(const QString& fileId, qint64 seconds);
    void setLoopMode(const DialogItem& mode) { loopButton_->setMode(mode); }
    LoopModeButton* loopButton() const { return loopButton_; }
    QList<DetailFileCard*> cards() const { return cards_; }
    QScrollArea* list() const { return scroll_; }
    QString headerText() const;
    // Scrolls the list so the card at this index is at the top (clamped), animated.
    void scrollToIndex(int index, int animationMs);
    static constexpr int kWidth = 304;

Q_SIGNALS:
    void fileTapped(QString fileId);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* name_ = nullptr;
    QLabel* count_ = nullptr;
    LoopModeButton* loopButton_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QList<DetailFileCard*> cards_;
    QVariantAnimation scroll_animation_;
};

} // namespace orvan
