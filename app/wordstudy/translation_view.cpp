#include "translation_view.h"

#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/modal_overlay.h"
#include "core/kit/overlay_host.h"
#include "core/kit/slide_popup.h"
#include "core/kit/view_extensions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <exception>

namespace orvan {
namespace {

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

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
    const char16_t u = c.unicode();
    if (u < 0x80 && (std::isalnum(int(u)) || u == '_' || u == '\'')) return true;
    if (c.isSpace()) return true;
    return u >= 0x005F && u <= 0x2014;
}

// Marks every occurrence of each text that one of the word patterns matched, so that the
// cleaning leaves those words as they are.
QList<bool> protectedMask(const QString& s) {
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

struct Kept {
    QPointer<ModalOverlay> overlay;
    QPointer<TranslationView> view;
};

// The one open panel. Only one panel is open at a time.
Kept& kept() {
    static Kept k;
    return k;
}

QSize frameBox(const QSize& window) {
    const int width = std::clamp(window.width() - 600, 500, 1000);
    const int height = std::clamp(window.height() - 200, 0, 800);
    return {width, height};
}

} // namespace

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
    qsizetype from = 0, to = result.size();
    while (from < to && !result.at(from).isLetterOrNumber())
        ++from;
    while (to > from && !result.at(to - 1).isLetterOrNumber())
        --to;
    result = result.mid(from, to - from);

    if (result.isEmpty()) return {{}, QStringLiteral("过滤后内容为空: ") + text};
    if (std::none_of(result.begin(), result.end(), isAsciiLetter))
        return {{}, QStringLiteral("内容不包含英文字母: ") + result};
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

TranslationView::TranslationView(QString text, std::optional<Subtitle> subtitle, std::optional<QString> abbr,
                                 QString videoPath, QString sentence, bool canCollection,
                                 std::optional<bool> isSentence)
    : text_(std::move(text)), subtitle_(std::move(subtitle)), abbr_(std::move(abbr)),
      videoPath_(std::move(videoPath)), sentence_(std::move(sentence)), canCollection_(canCollection),
      isSentence_(isSentence) {
    setObjectName(QStringLiteral("translationView"));
    setFocusPolicy(Qt::StrongFocus); // the panel sees the Control key and Esc
    setAttribute(Qt::WA_TranslucentBackground);

    fontSaveTimer_ = new QTimer(this);
    wheelResetTimer_ = new QTimer(this);
    forceIndexTimer_ = new QTimer(this);
    for (QTimer* t : {fontSaveTimer_, wheelResetTimer_, forceIndexTimer_})
        t->setSingleShot(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(16);
    headword_ = new QLabel(text_, this);
    headword_->setObjectName(QStringLiteral("translationHeadword"));
    headword_->setWordWrap(true);
    headword_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = headword_->font();
    font.setPixelSize(28);
    font.setBold(true);
    headword_->setFont(font);
    headword_->setStyleSheet(QStringLiteral("color:#FFFFFF; background:transparent;"));
    layout->addWidget(headword_);
    pageArea_ = new QWidget(this);
    pageArea_->setObjectName(QStringLiteral("translationPageArea"));
    layout->addWidget(pageArea_, 1);
}

TranslationView::~TranslationView() {
    closeAdoptedPopups();
}

TranslationView* TranslationView::openPanel() {
    return kept().overlay ? kept().view.data() : nullptr;
}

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
                                     sentence, options.canCollection, options.isSentence);
    auto* overlay = new ModalOverlay(view, QColor(0, 0, 0, 100), true, ModalOverlay::Placement::centre);
    overlay->setObjectName(QStringLiteral("translationOverlay"));
    overlay->setPanelSizer(&frameBox);
    // However the panel closes (the dim layer, Esc, from outside, the routes being replaced), the
    // caller is told once, on a later turn, and the kept slot is emptied if it still holds it.
    QPointer<TranslationView> viewGuard(view);
    overlay->setOnClosed([overlay, viewGuard, onClose = std::move(onClose)] {
        if (viewGuard) viewGuard->closeAdoptedPopups();
        if (kept().overlay == overlay) kept() = {};
        if (onClose) QTimer::singleShot(0, qApp, onClose);
    });
    if (!overlay->open()) return;
    kept() = {overlay, view};
    view->setFocus(Qt::OtherFocusReason);
}

void TranslationView::closeTranslationOverlay() {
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
    if (event->key() == Qt::Key_Control) state_.isControlPressed = true;
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        requestClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TranslationView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) state_.isControlPressed = false;
    QWidget::keyReleaseEvent(event);
}

void TranslationView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.fillPath(box, QColor(0x1E, 0x1F, 0x24));
    p.setPen(QPen(QColor(255, 255, 255, 28), 1));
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
    state_.currentWord = StringExtension::removePunctuation(text_.trimmed()).trimmed();
    if (!state_.selectedWord) state_.selectedWord = text_;
}

} // namespace orvan
