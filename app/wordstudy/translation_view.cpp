/*
 * Runs the translation panel from the raw text to its closing. showTranslationDialog() cleans the
 * text, closes a panel already open and puts a new TranslationView into a modal overlay, which a
 * static slot remembers as the open one. The view starts its first load after it is shown. Input
 * handlers change state_ and ask for a rebuild through scheduleRebuild(); rebuild() then carries
 * state_ into the navigation row, the stacked pages and the settings popup. An application-wide
 * event filter feeds the Control key, the wheel and swipes into that state, and closing the panel
 * also closes the popups it adopted.
 */
#include "translation_view.h"

#include "translation_page_widgets.h"
#include "translation_sections.h"
#include "translation_settings_popup.h"

#include "core/base/build_settings.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/overlay_host.h"
#include "core/kit/slide_popup.h"
#include "core/kit/view_extensions.h"
#include "player/audio_output.h"
#include "player/mpv_player.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cctype>
#include <exception>

namespace orvan {
namespace {

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// QChar::isSpace() is false for these, so they need a test of their own; left in, they would cut a
// word in two for the patterns of protectedMask().
bool isZeroWidth(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x200B && u <= 0x200D) || u == 0xFEFF;
}

// Zero-width characters go; every run of white space (the ideographic and the no-break blank
// included) becomes one blank.
QString normaliseBlanks(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inBlank = false;
    for (QChar c : text) {
        // Skipping leaves inBlank as it is, so a blank, a zero-width character and another blank
        // still give one blank.
        if (isZeroWidth(c)) continue;
        if (c.isSpace()) {
            if (!inBlank) out += QLatin1Char(' ');
            inBlank = true;
        } else {
            out += c;
            inBlank = false;
        }
    }
    return out;
}

// Characters the cleaning keeps outside protected words: ASCII letters, digits and the underscore,
// white space, the straight apostrophe and everything from U+005F to U+2014 (é stays; curly quotes,
// CJK, the hyphen-minus and other punctuation go).
bool keptOutsideWords(QChar c) {
    // std::isalnum() is defined for unsigned char values and EOF only, so the ASCII test has to
    // come first.
    const char16_t u = c.unicode();
    if (u < 0x80 && (std::isalnum(int(u)) || u == '_' || u == '\'')) return true;
    if (c.isSpace()) return true;
    return u >= 0x005F && u <= 0x2014;
}

// Marks every occurrence of each text that one of the word patterns matched, so that the
// cleaning leaves those words as they are.
QList<bool> protectedMask(const QString& s) {
    // The mask has one flag for each UTF-16 unit of s. In "well-known - yes" the first hyphen is
    // kept because it sits inside a matched word, while the second has no letters beside it, stays
    // unmarked and is dropped by the cleaning.
    struct Kind {
        const char* pattern;
        const char* label;
    };
    static const Kind kinds[] = {
        {"[a-zA-Z]+'[a-zA-Z]*", "🔍 检测到缩写词: "},
        {"[a-zA-Z]+[-\u2014][a-zA-Z]+", "🔍 检测到连字符单词: "},
        {"[a-zA-Z]+_[a-zA-Z]+", "🔍 检测到下划线单词: "},
    };
    QList<bool> mask(s.size(), false);
    for (const Kind& kind : kinds) {
        const QRegularExpression re(QString::fromUtf8(kind.pattern));
        QStringList found;
        for (auto it = re.globalMatch(s); it.hasNext();)
            found << it.next().captured(0);
        if (found.isEmpty()) continue;
        Log::info(QString::fromUtf8(kind.label) + QLatin1Char('[') + found.join(QStringLiteral(", ")) +
                  QLatin1Char(']'));
        for (const QString& word : found)
            for (qsizetype at = s.indexOf(word); at >= 0; at = s.indexOf(word, at + 1))
                std::fill(mask.begin() + at, mask.begin() + at + word.size(), true);
    }
    return mask;
}

constexpr int kPanelMaxHeight = 600;

// Guarded pointers, so a panel destroyed by its parent reads as null here instead of dangling.
struct Kept {
    QPointer<ModalOverlay> overlay;
    QPointer<TranslationView> view;
};

// The one open panel. Only one panel is open at a time.
Kept& kept() {
    static Kept k;
    return k;
}

// The frame keeps 300 beside and 100 above and below the panel and is at most 1000 x 800; the
// panel in it is at most 600 high.
QSize frameBox(const QSize& window) {
    // A 1440 x 900 window gives 840 x 600, as the height of 700 is cut to the panel's limit; a 900
    // x 500 one gives 500 x 300, the width raised from 300.
    const int width = std::clamp(window.width() - 600, 500, 1000);
    const int height = std::min(std::clamp(window.height() - 200, 0, 800), kPanelMaxHeight);
    return {width, height};
}

} // namespace

// Returns the cleaned text, or an empty text with the reason for the log; a blank input gives
// neither. "Hello, world!" loses its comma and exclamation mark and comes back as "Hello world".
TranslationContentCheck checkTranslationContent(const QString& text) {
    if (text.trimmed().isEmpty()) return {};
    const QString s = normaliseBlanks(text).trimmed();
    if (s.size() == 1 && isAsciiLetter(s.at(0))) return {{}, QStringLiteral("单个英文字符不允许翻译: ") + s};

    const QList<bool> mask = protectedMask(s);
    QString kept;
    kept.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i)
        if (mask[i] || keptOutsideWords(s[i])) kept += s[i];

    // Removed punctuation can leave blanks side by side ("gave, ,it" from joined tokens).
    QString result = normaliseBlanks(kept);
    // Cuts both ends back to a letter or digit, protected characters included: the apostrophe of
    // "dogs'" survives the mask but goes here.
    qsizetype from = 0, to = result.size();
    while (from < to && !result.at(from).isLetterOrNumber())
        ++from;
    while (to > from && !result.at(to - 1).isLetterOrNumber())
        --to;
    result = result.mid(from, to - from);

    // Purely Chinese text ends here, since its characters are dropped above. Digits alone, such as
    // 2024, get further but fail the ASCII letter test.
    if (result.isEmpty()) return {{}, QStringLiteral("过滤后内容为空: ") + text};
    if (std::none_of(result.begin(), result.end(), isAsciiLetter))
        return {{}, QStringLiteral("内容不包含英文字母: ") + result};
    // Counted after the cleaning, in UTF-16 units, with 2 and 200 both allowed.
    if (result.size() < 2 || result.size() > 200)
        return {{}, QStringLiteral("内容长度不符合要求: ") + QString::number(result.size())};
    return {result, {}};
}

QString validateAndProcessTranslationContent(const QString& text) {
    TranslationContentCheck check = checkTranslationContent(text);
    if (!check.reason.isEmpty()) Log::info(check.reason);
    return check.text;
}

void spawnTranslationLoad(QCoro::Task<void>&& task, const QString& what) {
    spawn(std::move(task), what);
}

namespace {
TranslationView::PlayerFactory& playerFactory() {
    static TranslationView::PlayerFactory factory;
    return factory;
}
// showTranslationDialog() hands these to a new view, which keeps its own copy, so a change through
// setTimings() reaches panels opened afterwards.
TranslationTimings& defaultTimings() {
    static TranslationTimings timings;
    return timings;
}
} // namespace

void TranslationView::setPlayerFactory(PlayerFactory factory) {
    playerFactory() = std::move(factory);
}

Player* TranslationView::makePlayer() {
    if (playerFactory()) return playerFactory()(nullptr);
    PlayerOptions options;
    options.video = false; // the panel's players only speak
    options.audioOutputs = AudioOutput::forThisMachine();
    return new MpvPlayer(options);
}

void TranslationView::setTimings(TranslationTimings timings) {
    defaultTimings() = timings;
}

// Builds the widgets and timers and loads nothing. state_ starts with the default section items,
// and the loading page stays in front until there are pages to show.
TranslationView::TranslationView(QString text, std::optional<Subtitle> subtitle, std::optional<QString> abbr,
                                 QString videoPath, QString sentence, bool canCollection,
                                 std::optional<bool> isSentence, TranslationTimings timings)
    : text_(std::move(text)), subtitle_(std::move(subtitle)), abbr_(std::move(abbr)),
      videoPath_(std::move(videoPath)), sentence_(std::move(sentence)), canCollection_(canCollection),
      isSentence_(isSentence), timings_(timings) {
    setObjectName(QStringLiteral("translationView"));
    setFocusPolicy(Qt::StrongFocus); // the panel sees the Control key and Esc
    setAttribute(Qt::WA_TranslucentBackground);
    state_.settingItems = TranslationSettingItem::defaultItems();

    fontSaveTimer_ = new QTimer(this);
    fontSaveTimer_->setSingleShot(true);
    // Reads the size when it fires, so a burst of steps ends in one write of the last size, in
    // whole points: 17.5 is saved as "18".
    connect(fontSaveTimer_, &QTimer::timeout, this, [this] {
        const QString size = TranslationFontSize::text(TranslationFontSize::rounded(state_.fontSize));
        spawn(saveFontSize(size), QStringLiteral("保存翻译字体大小"));
    });
    wheelResetTimer_ = new QTimer(this);
    wheelResetTimer_->setSingleShot(true);
    connect(wheelResetTimer_, &QTimer::timeout, this, [this] { state_.wheelAccumulator = 0; });
    forceIndexTimer_ = new QTimer(this);
    connect(forceIndexTimer_, &QTimer::timeout, this, &TranslationView::forceTimerTick);
    jumpRetryTimer_ = new QTimer(this);
    jumpRetryTimer_->setSingleShot(true);
    connect(jumpRetryTimer_, &QTimer::timeout, this, &TranslationView::retryJump);
    rebuildTimer_ = new QTimer(this);
    rebuildTimer_->setSingleShot(true);
    // Zero means the next turn of the event loop, so several scheduleRebuild() calls in one turn
    // cost one rebuild.
    rebuildTimer_->setInterval(0);
    connect(rebuildTimer_, &QTimer::timeout, this, &TranslationView::rebuild);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pageArea_ = new QWidget(this);
    pageArea_->setObjectName(QStringLiteral("translationPageArea"));
    pages_ = new QStackedLayout(pageArea_);
    mainPage_ = new TranslationMainPage(*this);
    pages_->addWidget(mainPage_);
    emptyPage_ = translationLoadingBox(QStringLiteral("加载中..."));
    emptyPage_->setObjectName(QStringLiteral("translationEmptyPage"));
    pages_->addWidget(emptyPage_);
    pages_->setCurrentWidget(emptyPage_);
    layout->addWidget(pageArea_, 1);
    layout->addSpacing(10);
    navRow_ = new TranslationNavRow({[this] { navigateToPreviousPage(); }, [this] { navigateToNextPage(); },
                                     [this](int i) { safeJumpToPage(i); }},
                                    this);
    layout->addWidget(navRow_);
    layout->addSpacing(10);
    // Key, wheel and mouse events go to the child widgets first, so the view watches them at the
    // application.
    qApp->installEventFilter(this);
}

TranslationView::~TranslationView() {
    // Comes first, so that events sent while the rest is taken down no longer reach eventFilter().
    qApp->removeEventFilter(this);
    // A font-size save still waiting is dropped with its timer.
    fontSaveTimer_->stop();
    wheelResetTimer_->stop();
    forceIndexTimer_->stop();
    jumpRetryTimer_->stop();
    closeAdoptedPopups();
    releasePlayers();
}

TranslationView* TranslationView::openPanel() {
    return kept().overlay ? kept().view.data() : nullptr;
}

// The text is checked before anything is closed, so a rejected text leaves the open panel as it
// is. onClose is not called for a text that is rejected.
void TranslationView::showTranslationDialog(const QString& text, QWidget* context,
                                            std::function<void()> onClose, const QString& sentence,
                                            const QString& videoPath, TranslationOptions options) {
    Q_UNUSED(context); // every overlay lives on the window's one overlay host
    if (text.trimmed().isEmpty()) return;
    const QString cleaned = validateAndProcessTranslationContent(text);
    if (cleaned.isEmpty()) {
        Log::info(QStringLiteral("内容验证失败，不显示翻译弹窗: ") + text);
        return;
    }
    Log::info(QStringLiteral("内容验证通过: ") + text + QStringLiteral(" -> ") + cleaned);

    // One panel at a time: the one open now closes first and its caller is told.
    closeTranslationOverlay();

    auto* view = new TranslationView(cleaned, std::move(options.subtitle), std::move(options.abbr), videoPath,
                                     sentence, options.canCollection, options.isSentence, defaultTimings());
    auto* overlay = new ModalOverlay(view, QColor(0, 0, 0, 100), true, ModalOverlay::Placement::centre);
    overlay->setObjectName(QStringLiteral("translationOverlay"));
    overlay->setPanelSizer(&frameBox);
    // However the panel closes (the dim layer, Esc, from outside, the routes being replaced), the
    // caller is told once, on a later turn, and the kept slot is emptied if it still holds it.
    QPointer<TranslationView> viewGuard(view);
    overlay->setOnClosed([overlay, viewGuard, onClose = std::move(onClose)] {
        if (viewGuard) viewGuard->closeAdoptedPopups();
        // The comparison matters when the slot has moved on: an old overlay that closes late must
        // not wipe the entry of a newer panel.
        if (kept().overlay == overlay) kept() = {};
        if (onClose) QTimer::singleShot(0, qApp, onClose);
    });
    // The slot is filled after open() has succeeded, so a panel that did not open is not recorded
    // as the open one.
    if (!overlay->open()) return;
    kept() = {overlay, view};
    view->setFocus(Qt::OtherFocusReason);
}

void TranslationView::closeTranslationOverlay() {
    // Copied and emptied before close(), so code that runs during the close finds no open panel
    // and cannot close it a second time. An exception is logged and swallowed, which lets
    // showTranslationDialog() go on to open the next panel.
    Kept open = kept();
    kept() = {};
    if (!open.overlay) return;
    try {
        open.overlay->close();
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("关闭翻译弹窗时出错: ") + QString::fromUtf8(e.what()));
    }
}

void TranslationView::requestClose() {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* overlay = qobject_cast<ModalOverlay*>(w)) {
            overlay->close();
            return;
        }
}

void TranslationView::adoptPopup(QWidget* popup) {
    if (popup) popups_ << QPointer<QWidget>(popup);
}

void TranslationView::closeAdoptedPopups() {
    // The list is emptied first, so a popup that adopts or closes others while closing does not
    // disturb this loop, and a later call from the destructor finds nothing left to close twice.
    const QList<QPointer<QWidget>> popups = std::exchange(popups_, {});
    for (const QPointer<QWidget>& popup : popups) {
        if (!popup) continue;
        if (auto* modal = qobject_cast<ModalOverlay*>(popup.data()))
            modal->close();
        else if (auto* slide = qobject_cast<SlidePopupRoute*>(popup.data()))
            slide->close();
        else
            OverlayHost::remove(popup);
    }
}

void TranslationView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        requestClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TranslationView::keyReleaseEvent(QKeyEvent* event) {
    QWidget::keyReleaseEvent(event);
}

// Sees the events of the whole application, so the wheel and mouse cases first check that the
// target lies in the panel. A wheel turn with Control held is consumed; keys and mouse events are
// watched and passed on, so the widgets in the pages keep working.
bool TranslationView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Whether Control is held, from every key event while the panel is open.
        auto* key = static_cast<QKeyEvent*>(event);
        // For Control itself the event type decides, as the modifiers sent with its own press or
        // release may not include the change yet. For other keys the modifier flag corrects a
        // Control press or release that went to another window.
        const bool held = key->key() == Qt::Key_Control ? event->type() == QEvent::KeyPress
                                                        : bool(key->modifiers() & Qt::ControlModifier);
        if (held != state_.isControlPressed) state_.isControlPressed = held;
        break;
    }
    case QEvent::Wheel: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && isAncestorOf(w) && w->isWindow() == false) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Catches a Control press that no key event reported, for instance one made while
            // another application had the focus.
            if (wheel->modifiers() & Qt::ControlModifier) state_.isControlPressed = true;
            if (state_.isControlPressed) {
                handleWheel(wheel);
                return true;
            }
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && (w == pageArea_ || pageArea_->isAncestorOf(w)))
            handleSwipe(static_cast<QMouseEvent*>(event));
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// A swipe must pass two tests: the latest step is mostly horizontal, and the distance from the
// press exceeds swipeThreshold. To the right goes back a page, to the left forward.
void TranslationView::handleSwipe(QMouseEvent* event) {
    QPointF& last = swipeLast_;
    const QPointF global = event->globalPosition();
    if (event->type() == QEvent::MouseButtonPress) {
        if (event->button() != Qt::LeftButton) return;
        state_.isDragging = true;
        state_.dragStartX = global.x();
        last = global;
        return;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        state_.isDragging = false;
        return;
    }
    if (!state_.isDragging || !(event->buttons() & Qt::LeftButton)) return;
    // A mouse move that a child ignores comes through the filter again for its parent; the step is
    // then zero and fails the horizontal test below.
    const QPointF step = global - last;
    last = global;
    // Only a movement that is mostly horizontal counts.
    if (std::abs(step.x()) <= std::abs(step.y())) return;
    const double d = global.x() - state_.dragStartX;
    if (std::abs(d) <= timings_.swipeThreshold) return;
    state_.isDragging = false; // one swipe moves one page at most
    if (d > 0) {
        Log::info(QStringLiteral("向右滑动，切换到上一页"));
        navigateToPreviousPage();
    } else {
        Log::info(QStringLiteral("向左滑动，切换到下一页"));
        navigateToNextPage();
    }
}

void TranslationView::handleWheel(QWheelEvent* event) {
    // A notch of the wheel counts as 40, a touchpad's pixels as they are; down makes it smaller.
    const double distance = !event->pixelDelta().isNull() ? -double(event->pixelDelta().y())
                                                          : -double(event->angleDelta().y()) / 120.0 * 40.0;
    wheelFontStep(distance);
}

// One notch up arrives as -40, reaches the limit at once and adds a point; a touchpad sending -15
// three times gets to -45 and also adds one. A single large distance still moves one point,
// because the accumulator is cleared, not reduced.
void TranslationView::wheelFontStep(double distance) {
    if (!state_.isControlPressed) return;
    // The spelling page, when there is one, comes before the main page. On the other pages the
    // wheel changes nothing.
    const int mainIndex = state_.spellingVideo ? 1 : 0;
    if (int(state_.currentPage) != mainIndex) return;
    state_.wheelAccumulator += distance;
    wheelResetTimer_->stop();
    if (std::abs(state_.wheelAccumulator) >= 40) {
        const double step = state_.wheelAccumulator >= 0 ? -1 : 1;
        state_.fontSize = TranslationFontSize::clamp(state_.fontSize + step);
        state_.wheelAccumulator = 0;
        saveFontSizeLater();
        scheduleRebuild();
    }
    // Restarted on each call that gets this far, so leftovers below 40 are forgotten after a pause
    // in scrolling instead of adding to the next turn.
    wheelResetTimer_->start(timings_.wheelResetMs);
}

void TranslationView::saveFontSizeLater() {
    fontSaveTimer_->start(timings_.fontSaveMs);
}

void TranslationView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset centres the one-pixel border on whole pixels; the corners stay clear
    // because of WA_TranslucentBackground.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(box, QColor(0x19, 0x19, 0x19));
    p.setPen(QPen(QColor(255, 255, 255, 24), 1));
    p.drawPath(box);
}

void TranslationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first load starts once the panel's first frame is out.
    if (!firstLoadStarted_) QTimer::singleShot(0, this, [this] { startFirstLoad(); });
}

void TranslationView::startFirstLoad() {
    if (firstLoadStarted_) return;
    firstLoadStarted_ = true;
    spawn(gettranslateVideo(std::nullopt), QStringLiteral("加载翻译面板"));
}

bool TranslationView::forceTimerRunning() const {
    return forceIndexTimer_->isActive();
}

bool TranslationView::jumpRetryPending() const {
    return jumpRetryTimer_->isActive();
}

// Until the user has navigated, the main page is shown whatever currentPage says, provided there
// are pages. A key whose page rebuild() has not created yet falls back to the empty page.
QWidget* TranslationView::currentPageWidget() const {
    if (state_.pageCount == 0) return emptyPage_;
    if (!state_.userNavigated) return mainPage_;
    const QString key = pageKeyAt(int(state_.currentPage));
    if (key.isEmpty()) return emptyPage_;
    if (key == translation_page::translationIndex) return mainPage_;
    TranslationVideoPage* page = videoPages_.value(key);
    return page ? static_cast<QWidget*>(page) : emptyPage_;
}

void TranslationView::scheduleRebuild() {
    if (!rebuildTimer_->isActive()) rebuildTimer_->start();
}

void TranslationView::rebuild() {
    rebuildTimer_->stop();
    navRow_->setPages(state_.pageCount, int(state_.currentPage));
    struct VideoKey {
        const QString& key;
        const std::optional<SearchWordsDto>& record;
        bool loaded;
        const char* loadingText;
    };
    const VideoKey videos[] = {
        {translation_page::spelling, state_.spellingVideo, state_.spellingLoaded, "加载自然拼读中..."},
        {translation_page::pict, state_.pictVideo, state_.pictLoaded, "加载多图视频中..."},
        {translation_page::words, state_.wordsVideo, state_.wordsLoaded, "加载Lumora视频中..."},
    };
    for (const VideoKey& v : videos) {
        // A page is created when its record first appears and then kept; if the record goes away,
        // the page stays and gets an empty URL.
        if (!v.record && !videoPages_.contains(v.key)) continue;
        TranslationVideoPage* page = videoPages_.value(v.key);
        if (!page) {
            page = new TranslationVideoPage(v.key, QString::fromUtf8(v.loadingText));
            videoPages_.insert(v.key, page);
            pages_->addWidget(page);
        }
        const bool ready = v.loaded && v.record;
        const QString url = ready ? AppConfig::ossBaseUrl() + v.record->url : QString();
        page->setVideo(url, state_.userNavigated || ready);
    }
    // Looked up after the loop, because a page created there would otherwise be missing and the
    // empty page would be shown.
    QWidget* shown = currentPageWidget();
    // A page that stops being current pauses while it is still shown; the new one starts once
    // it is.
    for (TranslationVideoPage* page : std::as_const(videoPages_))
        if (page != shown) page->setCurrent(false);
    if (pages_->currentWidget() != shown) pages_->setCurrentWidget(shown);
    for (TranslationVideoPage* page : std::as_const(videoPages_))
        if (page == shown) page->setCurrent(true);
    mainPage_->refresh();
    if (settingsPanel_) settingsPanel_->refresh();
    Q_EMIT rebuilt();
}

void TranslationView::refreshMarks() {
    mainPage_->refreshMarks();
}

void TranslationView::setHover(const QString& kind, int index) {
    // A kind other than the two named here falls to hoverExplainIndex. A changed index redraws the
    // marks alone, which spares a full rebuild on each hover.
    int& slot = kind == QLatin1String("sentence")  ? state_.hoverSentenceExplainIndex
                : kind == QLatin1String("chinese") ? state_.hoverChineseExplainIndex
                                                   : state_.hoverExplainIndex;
    if (slot == index) return;
    slot = index;
    refreshMarks();
}

} // namespace orvan
