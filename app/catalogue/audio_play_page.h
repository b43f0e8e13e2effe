#pragma once
// The reading and listening page: the picture pane and the text pane (the sentence being read as
// one widget of word chips, the others as plain text of the current picture's page), the top bar
// with the two reading modes, collect and the content list, the bottom bar with the options and
// the sentence buttons, the content drawer, the gesture help and the completion dialog. Its rules
// live in AudioPlayPageState; the page draws them and forwards the user's actions.
#include "audio_play_page_state.h"
#include "core/base/event_bus.h"
#include "player/player_page_frame.h"
#include "player/shortcut_manager.h"
#include "player/subtitle_tokens.h"

#include <QImage>
#include <QPointer>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QLabel;
class QPainter;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QPropertyAnimation;

namespace orvan {

class ElidedLabel;

class SentenceWheelStepper;
class AudioPlayPage;

// One sentence of the text pane. The sentence being read is drawn as word chips laid out by
// SubtitleTokens (rows that start at the left, like text); the others as plain wrapped text. A
// sentence of another picture's page keeps its height but draws nothing and takes no taps.
class SentenceBlock : public QWidget {
    Q_OBJECT
public:
    SentenceBlock(AudioPlayPageState* state, int index, QWidget* parent = nullptr);

    int index() const { return index_; }
    bool isChips() const { return chips_; }
    // Switches between chips and plain text (the sentence became current or stopped being it).
    void setChips(bool chips);
    void setShown(bool shown);
    void setFontSize(double size);
    // Repaints the chips of these tokens alone (empty: all of them).
    void restyle(const QList<int>& tokens);
    // The part of the block those chips cover.
    QRegion chipsRegion(const QList<int>& tokens) const;
    // The chips' boxes, for the selection's hit test.
    std::vector<std::optional<QRectF>> chipRects() const;
    const QList<EnglishWord>& chipTokens() const { return tokens_; }
    // The font the block draws with (bold while it is chips).
    QFont font() const;
    // How many times the chips were laid out (the bench and the tests count them).
    int layouts() const { return layouts_; }
    // Paints the part of the block in the region (paintEvent does it for the screen).
    void paintTo(QPainter& painter, const QRegion& region);
    // Lays the chips out again for the present width (a font change).
    void relayout();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutChips(int width) const;
    // The block's rounded background at its present size, drawn once: a restyle copies the part
    // under its chips instead of filling the rounded shape again through a clip.
    const QImage& backgroundPicture(qreal dpr) const;
    // Chip k drawn over the background in one look (1: being read, 2: selected, 3: both), once:
    // a restyle then copies the pixels of the chips that changed.
    const QImage& chipPicture(qsizetype k, int look, qreal dpr) const;

    AudioPlayPageState* state_;
    int index_;
    bool chips_ = false;
    bool shown_ = true;
    double fontSize_ = AudioPlayPageState::kDefaultFontSize;
    mutable QList<EnglishWord> tokens_;
    mutable QFont font_;
    mutable bool fontReady_ = false;
    mutable qreal baseline_ = 0; // from a chip's top to its text's baseline
    mutable qreal ascent_ = 0;
    // Each chip's word shaped once when laid out, so a restyle draws glyphs without shaping again.
    mutable QList<QStaticText> texts_;
    mutable std::vector<std::array<QImage, 4>> chipPictures_;
    mutable int laidWidth_ = -1;
    mutable int layouts_ = 0;
    mutable QImage background_;
    QPoint pressAt_;
    bool pressed_ = false;
    bool dragging_ = false;
};

class AudioPlayPage : public QWidget {
    Q_OBJECT
public:
    explicit AudioPlayPage(AudioPlayPageArgs args,
                           AudioPlayPageServices services = AudioPlayPageServices::installed(),
                           QWidget* parent = nullptr);
    ~AudioPlayPage() override;

    AudioPlayPageState* state() const { return state_; }

    // The parts tests reach.
    SentenceBlock* block(int index) const;
    QWidget* drawer() const { return drawer_; }
    QPushButton* collectButton() const { return collect_; }
    // The title of the text being read, in the top bar.
    ElidedLabel* titleLabel() const { return title_; }
    QPushButton* listButton() const { return list_; }
    QPushButton* modeTab(int mode) const;
    QPushButton* optionButton(const QString& label) const;
    QPushButton* playButton() const { return play_; }
    QLabel* pageCounter() const { return counter_; }
    QWidget* gestureHelp() const { return gesture_; }
    QWidget* textPane() const { return textPane_; }
    QWidget* loadingSpinner() const { return loadingSpinner_; }
    QWidget* bufferingSpinner() const { return buffering_; }
    QWidget* picturePane() const { return picturePane_; }
    QWidget* completionDialog() const { return completion_; }
    QScrollArea* listArea() const { return listArea_; }
    // The pickers (each opens above its button; nullptr when the button is not laid out).
    QWidget* showSpeedPicker();
    QWidget* showLoopPicker();
    QWidget* showTimerPicker();
    QWidget* showFontSlider();
    // The back action: the menu shown again, the list told to reload.
    void goBack();
    void setDrawerOpen(bool open);
    bool handleKey(const KeyEventData& event);
    bool wheelStep(int angleDeltaY);

Q_SIGNALS:
    // The content of the page was rebuilt for a new text (tests wait on it).
    void rebuilt();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class SentenceBlock;
    void buildTopBar(QWidget* bar);
    void buildBottomBar(QWidget* bar);
    void buildDrawer();
    void rebuildText();
    void rebuildList();
    void refresh();
    void onWordsChanged(int segment, const QList<int>& tokens);
    void onCurrentChanged(int segment);
    void centreCurrent();
    void openCompletion();
    void closeCompletion();
    void placeDrawer();
    void takeFocus();
    QWidget* picker(QWidget* anchor, const QList<DialogItem>& items, const QString& current,
                    std::function<void(const DialogItem&)> chosen);

    AudioPlayPageState* state_;
    // The reading page has no full screen of its own; the frame gives it the keyboard road.
    PlayerPageFrame frame_;
    CommonShortcutManager shortcuts_;
    std::unique_ptr<SentenceWheelStepper> wheel_;
    EventSubscription keySubscription_;
    quint64 builtGeneration_ = 0;
    int chipsIndex_ = -1;

    QStackedWidget* stack_ = nullptr;
    QLabel* loadingText_ = nullptr;
    QWidget* loadingSpinner_ = nullptr;
    QWidget* failureButtons_ = nullptr;
    QWidget* layoutPage_ = nullptr;
    QWidget* topBar_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QWidget* picturePane_ = nullptr;
    QLabel* counter_ = nullptr;
    QWidget* gesture_ = nullptr;
    QWidget* textPane_ = nullptr;
    QScrollArea* textArea_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QWidget* topSpace_ = nullptr;
    QWidget* bottomSpace_ = nullptr;
    QWidget* blur_ = nullptr;
    std::vector<SentenceBlock*> blocks_;
    QPushButton* back_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QPushButton* intensiveTab_ = nullptr;
    QPushButton* immersiveTab_ = nullptr;
    QWidget* buffering_ = nullptr;
    QPushButton* collect_ = nullptr;
    QPushButton* list_ = nullptr;
    QList<QPushButton*> options_;
    QPushButton* timerButton_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* speedButton_ = nullptr;
    QPushButton* loopButton_ = nullptr;
    QPushButton* fontButton_ = nullptr;
    QPushButton* subtitleButton_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* play_ = nullptr;
    QPushButton* next_ = nullptr;
    QWidget* drawer_ = nullptr;
    QWidget* cover_ = nullptr;
    QLabel* drawerTitle_ = nullptr;
    QScrollArea* listArea_ = nullptr;
    QPropertyAnimation* drawerAnimation_ = nullptr;
    QPropertyAnimation* centreAnimation_ = nullptr;
    QPropertyAnimation* listAnimation_ = nullptr;
    QPointer<QWidget> completion_;
    QPointer<QWidget> openPicker_;
    int listRows_ = -1;
};

} // namespace orvan
