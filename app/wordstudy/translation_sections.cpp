/*
 * Builds the scrolling main page of the word panel from the state of its TranslationView: tool
 * row, headword, pronunciation buttons and foldable sections. The page reads that state and sends
 * taps and hovers back to the view's methods. refresh() replaces everything below the tool row and
 * records the new labels, speakers and headers; refreshMarks() then only recolours and animates
 * what was recorded. A change of content, folding or font size therefore needs refresh(), while a
 * change of hover or playing marks needs only refreshMarks(). The recorded lists describe the
 * current body and are cleared before each rebuild.
 */
#include "translation_sections.h"

#include "translation_page_widgets.h"
#include "translation_pictures.h"
#include "translation_view.h"

#include "core/base/click_utils.h"
#include "core/kit/kit_icons.h"
#include "core/kit/view_extensions.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvan {
namespace {

const QColor kAccent(0x44, 0x8A, 0xFF);
const QColor kGrey(0x85, 0x8F, 0xA1);
const QColor kSectionBlue(0x00, 0x82, 0xF9);
const QString kLatinFamily = QStringLiteral("Roboto");
const QString kTitleFamily = QStringLiteral("Noto Sans CJK SC"); // Source Han Sans under another name

// Makes a label without a parent; the layout it is added to takes it over. A given family is
// backed by kTitleFamily for characters it lacks, and without one the default font families stay.
QLabel* label(const QString& text, const QColor& colour, qreal pixelSize, int weight = QFont::Normal,
              const QString& family = QString()) {
    auto* l = new QLabel(text);
    QFont f = l->font();
    if (!family.isEmpty()) f.setFamilies({family, kTitleFamily});
    // Qt rejects a pixel size of zero or less, so the rounded size is kept at 1 or more.
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    // The colour is written as #AARRGGBB, for example #ff448aff for kAccent. The transparent
    // background is needed because a plain style sheet on a parent, such as a pronunciation
    // button's, also applies to its children.
    l->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(colour.name(QColor::HexArgb)));
    return l;
}

// Replaces the label's whole style sheet, so a label with further styling of its own would lose it
// here. Widgets other than labels are left alone.
void setLabelColour(QWidget* w, const QColor& colour) {
    if (auto* l = qobject_cast<QLabel*>(w))
        l->setStyleSheet(
            QStringLiteral("color:%1; background:transparent;").arg(colour.name(QColor::HexArgb)));
}

// A box that runs its handler on a click, through the tap guard when asked.
class Clickable : public QWidget {
public:
    // A guarded box gives its throttle 200, an unguarded one -1; accept() is asked in both cases
    // before the handler runs.
    Clickable(std::function<void()> handler, bool guarded, QWidget* parent = nullptr)
        : QWidget(parent), handler_(std::move(handler)), guard_(guarded ? 200 : -1) {
        setCursor(Qt::PointingHandCursor);
        // A plain QWidget subclass does not paint a style sheet background without this attribute,
        // and the pronunciation buttons rely on one.
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Letting go outside the box cancels the click. This is checked before the throttle, so a
        // cancelled click does not count as a tap there.
        if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
        if (!guard_.accept()) return;
        // The handler may lead to refresh(), which replaces this very box. That works because
        // refresh() deletes the old body later and not during the call.
        if (handler_) handler_();
    }

private:
    std::function<void()> handler_;
    TapThrottle guard_;
};

// One line of an explanation section: its texts and speaker take their colour from the panel's
// hover and playing marks; the pointer over the text sets the hover mark.
class HoverText : public QLabel {
public:
    // Either function may be empty: lines that only react to the pointer pass no tap. No colour is
    // set here, so the line gets its colour from the next refreshMarks().
    HoverText(const QString& text, std::function<void(bool)> hover, std::function<void()> tap)
        : QLabel(text), hover_(std::move(hover)), tap_(std::move(tap)) {
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void enterEvent(QEnterEvent*) override {
        if (hover_) hover_(true);
    }
    void leaveEvent(QEvent*) override {
        if (hover_) hover_(false);
    }
    // The event stays accepted, so the enclosing row does not see the same click and play the line
    // a second time.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && tap_) tap_();
    }

private:
    std::function<void(bool)> hover_;
    std::function<void()> tap_;
};

// A rounded level dot or exam tag.
class RoundedBox : public QWidget {
public:
    // An empty text gives a plain dot, any other text is drawn centred in white. The size is fixed
    // here, so a longer text does not widen the box.
    RoundedBox(QSize size, QColor colour, qreal radius, QString text = {})
        : colour_(colour), radius_(radius), text_(std::move(text)) {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
        if (!text_.isEmpty()) {
            QFont f = font();
            f.setPixelSize(14);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(rect(), Qt::AlignCenter, text_);
        }
    }

private:
    QColor colour_;
    qreal radius_;
    QString text_;
};

// The key is looked up in the dictionary data and also ends up in the widget's object name; the
// text is what the user sees. The colour has no alpha, and QColor makes it opaque when built from
// a QRgb.
struct ExamTag {
    const char* key;
    const char* text;
    QRgb colour;
};
// The tags appear in the order of this table, whatever the order in the data.
const ExamTag kExamTags[] = {
    {"cet4", "CET4", 0x3296CC},       {"cet6", "CET6", 0x367EFE},   {"tem4", "TEM4", 0x43B6B9},
    {"examPostgr", "考研", 0x029483}, {"toefl", "TOEFL", 0x0F6E6A}, {"gre", "GRE", 0x8C4ABA},
    {"tem8", "TEM8", 0x6260C5},       {"ielts", "IELTS", 0x5E60E8},
};

// The syllable section has no loading text: it is left out until there is a current syllable, so
// it never asks for one.
QString placeholderText(TranslationKey key) {
    switch (key) {
    case TranslationKey::Word_Frequency_Dictionary:
        return QStringLiteral("加载词典信息中...");
    case TranslationKey::Chinese_Explanation:
        return QStringLiteral("加载中文释义中...");
    case TranslationKey::Sentence_Explanation:
        return QStringLiteral("加载句子翻译中...");
    case TranslationKey::Simple_Explanation:
        return QStringLiteral("加载AI释义中...");
    default:
        return {};
    }
}

} // namespace

// Puts a zero-width space between neighbouring characters, which gives a line break a place to
// happen without showing a gap. "abc" grows from 3 to 5 units, and an empty text stays empty. The
// result no longer compares equal to the source, so use it for display only.
QString safeText(const QString& text) {
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0) out += QChar(0x200B);
        out += text.at(i);
    }
    return out;
}

// Removes a leading "N." only when N is the number expected at this place. With number 2, "2. to
// run" becomes "to run", while "12. to run" does not start with "2." and comes back unchanged.
// When nothing is removed the line keeps its outer spaces; otherwise both ends are trimmed. A line
// of just "2." becomes empty.
QString stripLineNumber(const QString& line, int number) {
    const QString prefix = QString::number(number) + QLatin1Char('.');
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(prefix)) return line;
    // "2.50" is a number of its own, not the line's numbering.
    if (trimmed.size() > prefix.size() && trimmed.at(prefix.size()).isDigit()) return line;
    return trimmed.mid(prefix.size()).trimmed();
}

// The view is kept by reference and must outlive the page. Its state must already be readable,
// because the constructor ends with a first refresh().
TranslationMainPage::TranslationMainPage(TranslationView& view, QWidget* parent)
    : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("translationMainPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("translationMainScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    scroll_->viewport()->setAutoFillBackground(false);
    // Wheel events arrive at the viewport and not at the scroll area itself, so the filter has to
    // sit there.
    scroll_->viewport()->installEventFilter(this);
    layout->addWidget(scroll_);
    refresh();
}

bool TranslationMainPage::eventFilter(QObject* watched, QEvent* event) {
    // Holding Control turns the wheel into the font size: the page does not scroll then.
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Either sign of a held Control key is enough, the view's own flag or the modifier carried
        // by the event. Returning true stops the scroll area from seeing the wheel.
        if (view_.state().isControlPressed || (wheel->modifiers() & Qt::ControlModifier)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Rebuilds the page in a fixed order: remember the scroll position, forget the old widgets, build
// the new body, swap it in, colour it, and restore the position once layout has run.
void TranslationMainPage::refresh() {
    const int scrollValue = scroll_->verticalScrollBar()->value();
    // These lists are filled again by the build methods below. Clearing them later would throw
    // away the new entries, and not clearing them would mix old lines with new ones.
    lines_.clear();
    syllableLabels_.clear();
    headers_.clear();
    if (!content_) {
        // The tool row stays for the page's life: the settings popup is anchored to its icon.
        content_ = new QWidget;
        content_->setObjectName(QStringLiteral("translationMainContent"));
        // Naming the object in the selector keeps the tinted background from spreading to each
        // child widget.
        content_->setStyleSheet(QStringLiteral("#translationMainContent { background:rgba(0,0,0,40); }"));
        auto* col = new QVBoxLayout(content_);
        col->setContentsMargins(15, 15, 15, 15);
        col->setSpacing(10);
        col->addWidget(buildToolRow());
        scroll_->setWidget(content_);
    }
    // Needs the icons that buildToolRow() made above, so it has to come after the first-time
    // setup.
    updateToolRow();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("translationMainBody"));
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(buildHeadwordRow());
    // Builders return null when they have nothing to show, and no empty widget or extra spacing
    // enters the column.
    if (QWidget* prons = buildPronButtons()) col->addWidget(prons);
    for (const TranslationSettingItem& item : view_.state().reorderItems)
        if (QWidget* section = buildSection(item)) col->addWidget(section);
    // Until the sections come, the page says it is loading them (the headword may come first).
    if (view_.state().sectionsLoading) {
        QWidget* loading = translationLoadingBox(QStringLiteral("加载中..."));
        loading->setObjectName(QStringLiteral("translationSectionsLoading"));
        col->addWidget(loading);
    }
    // Takes up the spare height, so a short page stays at the top.
    col->addStretch(1);
    if (body_) {
        // Deleted on a later turn (a tap inside it may be what rebuilt the page), gone from the
        // page at once.
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    body_ = body;
    static_cast<QVBoxLayout*>(content_->layout())->addWidget(body_, 1);
    // Labels are built grey or without a colour, so the current hover and playing marks must be
    // applied again after each rebuild.
    refreshMarks();
    // The new content lays out on the next turn; the reader stays where they were.
    QPointer<QScrollArea> scroll(scroll_);
    QTimer::singleShot(0, this, [scroll, scrollValue] {
        if (scroll) scroll->verticalScrollBar()->setValue(scrollValue);
    });
}

// Runs once per page. The icons are stored in members so that updateToolRow() can change them in
// place on later refreshes.
QWidget* TranslationMainPage::buildToolRow() {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // settingsIcon_ is read at the moment of the tap, so it may be assigned after this handler is
    // made.
    auto* settings = new Clickable([this] { view_.openSettingsPopup(settingsIcon_); }, true);
    settingsIcon_ = settings;
    settings->setObjectName(QStringLiteral("translationSettingsIcon"));
    settings->setToolTip(QStringLiteral("设置"));
    settings->setFixedSize(24, 24);
    // A plain label ignores mouse clicks, so a click on the gear passes on to the box around it.
    auto* gear = new QLabel(settings);
    gear->setPixmap(KitIcons::pixmap(KitIcon::settings, 22, QColor(0xCF, 0xD3, 0xDC)));
    gear->setGeometry(1, 1, 22, 22);
    h->addWidget(settings);
    h->addStretch(1);
    auto* collect = new Clickable([this] { view_.collectTapped(); }, false);
    collect->setObjectName(QStringLiteral("translationCollectIcon"));
    collect->setFixedSize(26, 26);
    collectStar_ = new QLabel(collect);
    collectStar_->setGeometry(1, 1, 24, 24);
    // Made after the star and so stacked above it, the half-transparent disc darkens the icon. A
    // radius of 13 on a side of 26 makes it a circle.
    collectDisc_ = new QWidget(collect);
    collectDisc_->setGeometry(0, 0, 26, 26);
    collectDisc_->setStyleSheet(QStringLiteral("background:rgba(0,0,0,150); border-radius:13px;"));
    // Lets the tap fall through the disc, so a dimmed icon still runs collectTapped().
    collectDisc_->setAttribute(Qt::WA_TransparentForMouseEvents);
    collectIcon_ = collect;
    h->addWidget(collect);
    return row;
}

void TranslationMainPage::updateToolRow() {
    const TranslationViewState& s = view_.state();
    // The collect mark is dimmed where collecting is refused, but the tap still runs and says why.
    const bool dimmed = !view_.canCollection() ||
                        view_.text().trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts).size() > 1;
    collectIcon_->setToolTip(s.canAddWord ? QStringLiteral("加入词联") : QStringLiteral("取消词联"));
    // canAddWord means the word can still be added, so it selects the empty star. The object name
    // changes along with the picture.
    collectStar_->setObjectName(s.canAddWord ? QStringLiteral("collectOff") : QStringLiteral("collectOn"));
    collectStar_->setPixmap(TranslationPictures::pixmap(s.canAddWord ? TranslationPicture::collectOff
                                                                     : TranslationPicture::collectOn,
                                                        24, QColor(0xCF, 0xD3, 0xDC)));
    // The same disc also marks a collect request that is still running.
    collectDisc_->setVisible(dimmed || s.collecting);
}

// Lays out the speaker, the word, an optional link to another word and an optional abbreviation
// chip, centred between two stretches. A click on the row plays the word as the state holds it at
// that moment.
QWidget* TranslationMainPage::buildHeadwordRow() {
    const TranslationViewState& s = view_.state();
    auto* row = new Clickable([this] { view_.playWord(view_.state().playWordText, true); }, false);
    row->setObjectName(QStringLiteral("translationHeadwordRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    h->addStretch(1);
    wordSpeaker_ = new SpeakerIcon(24);
    wordSpeaker_->setObjectName(QStringLiteral("translationWordSpeaker"));
    wordSpeaker_->setColor(kSectionBlue);
    h->addWidget(wordSpeaker_);
    const QString headword = s.playWordText.isEmpty() ? view_.text() : s.playWordText;
    auto* word = label(headword, kSectionBlue, 28, QFont::Bold, kLatinFamily);
    word->setObjectName(QStringLiteral("translationHeadword"));
    word->setWordWrap(true);
    const bool hasLink = s.newWord && !s.newWord->isEmpty();
    // Width left for the word: what the view has, less the page's margins of 15 + 15 and fixed
    // amounts for the other parts. A view 500 wide leaves 315, or 275 with a link. The limit of 0
    // keeps a narrow view from giving a negative width.
    const int room = std::max(0, view_.width() - 30 - 35 - (hasLink ? 40 : 0) - 120);
    // A wrapping label would break a phrase that fits: it takes the width of its text, and
    // wraps only beyond the room of the row.
    word->ensurePolished();
    // The text must be measured after ensurePolished(), which applies the style to the font. The
    // minimum is capped by the same room as the maximum, so the two can't contradict each other.
    word->setMinimumWidth(std::min(word->fontMetrics().horizontalAdvance(headword) + 2, room));
    word->setMaximumWidth(room);
    h->addWidget(word);
    if (hasLink) {
        // The link lies inside the clickable row. Its own release handler keeps the event, so
        // following the link does not also play the headword.
        auto* link = new Clickable(
            [this] {
                // Looked up again at the tap, because the state may have changed since the row was
                // built.
                const auto& nw = view_.state().newWord;
                if (nw && !nw->isEmpty()) view_.switchWordAndForceTranslationIndex(*nw);
            },
            true);
        link->setObjectName(QStringLiteral("translationNewWord"));
        auto* lh = new QHBoxLayout(link);
        lh->setContentsMargins(0, 0, 0, 0);
        auto* text = label(QLatin1Char('(') + *s.newWord + QLatin1Char(')'), QColor(0x9E, 0x9E, 0x9E), 18,
                           QFont::Normal, kLatinFamily);
        lh->addWidget(text);
        h->addWidget(link);
    }
    if (view_.abbr() && !view_.abbr()->isEmpty()) {
        h->addSpacing(6);
        auto* chip = label(*view_.abbr(), Qt::white, 13, QFont::Medium);
        chip->setObjectName(QStringLiteral("translationAbbr"));
        // Replaces the style that label() set, so the text colour has to be repeated here.
        chip->setStyleSheet(
            QStringLiteral("color:#FFFFFF; background:#0082F9; border-radius:4px; padding:1px 6px;"));
        chip->setFixedHeight(22);
        h->addWidget(chip, 0, Qt::AlignVCenter);
    }
    h->addStretch(1);
    return row;
}

// Adds one button for each pronunciation present and returns null when there is none. Either one
// may be missing without affecting the other.
QWidget* TranslationMainPage::buildPronButtons() {
    const TranslationViewState& s = view_.state();
    if (!s.pronEn && !s.pronAm) return nullptr;
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    h->addStretch(1);
    // Used only during this call, so capturing by reference is fine here. The click handler inside
    // runs much later and therefore copies the label and the voice; the word itself is read from
    // the state at the tap.
    auto add = [&](const QString& label_, const QString& phonetic, const QString& voice, const QString& name,
                   QPointer<SpeakerIcon>& speaker) {
        auto* button = new Clickable(
            [this, label_, voice] {
                view_.playWordPronunciation(label_, view_.state().playWordText.trimmed(), voice);
            },
            true);
        button->setObjectName(name);
        button->setStyleSheet(QStringLiteral("background:#252525; border-radius:14px;"));
        auto* bh = new QHBoxLayout(button);
        bh->setContentsMargins(12, 4, 10, 4);
        bh->setSpacing(6);
        bh->addWidget(label(label_, QColor(0xCF, 0xD3, 0xDC), 14, QFont::Medium));
        bh->addWidget(label(QLatin1Char('[') + phonetic + QLatin1Char(']'), QColor(0xCF, 0xD3, 0xDC), 15,
                            QFont::Normal, kLatinFamily));
        // Stored through the reference into the matching member, which is how refreshMarks() finds
        // the speaker to animate.
        speaker = new SpeakerIcon(18);
        speaker->setColor(kGrey);
        bh->addWidget(speaker);
        h->addWidget(button);
    };
    if (s.pronEn)
        add(QStringLiteral("英"), s.pronEn->text, QStringLiteral("luna"), QStringLiteral("translationPronUk"),
            ukSpeaker_);
    if (s.pronAm)
        add(QStringLiteral("美"), s.pronAm->text, QStringLiteral("annie"),
            QStringLiteral("translationPronUs"), usSpeaker_);
    h->addStretch(1);
    return row;
}

// Returns null for a section that should leave no trace on the page, not even its header.
// Otherwise it returns a frame with a rule, a header that toggles the fold and, when unfolded, the
// content.
QWidget* TranslationMainPage::buildSection(const TranslationSettingItem& item) {
    if (!item.isShow) return nullptr;
    const TranslationViewState& s = view_.state();
    if (item.key == TranslationKey::Syllable_Dictionary && !s.currentSyllable) return nullptr;
    // A loaded but empty word-frequency map or sentence list shows nothing.
    if (item.key == TranslationKey::Word_Frequency_Dictionary && s.dictionaryLoaded &&
        (!s.dictionaryData.is_object() || s.dictionaryData.empty()))
        return nullptr;
    if (item.key == TranslationKey::Sentence_Explanation && s.sentenceLoaded &&
        s.sentenceExplanations.isEmpty())
        return nullptr;

    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("section_") + translationKeyName(item.key));
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:#3A3A3C;"));
    col->addWidget(rule);

    // Copied for the click handler, which outlives the reference to the item.
    const TranslationKey key = item.key;
    auto* header = new Clickable([this, key] { view_.toggleFold(key); }, true);
    header->setObjectName(QStringLiteral("sectionHeader_") + translationKeyName(key));
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(0, 2, 0, 2);
    hh->addStretch(1);
    hh->addWidget(label(item.description, QColor(0xE6, 0xE8, 0xEC), 14, QFont::Bold, kTitleFamily));
    auto* chevron = new QLabel;
    chevron->setObjectName(item.isFold ? QStringLiteral("chevronRight") : QStringLiteral("chevronDown"));
    chevron->setPixmap(TranslationPictures::pixmap(item.isFold ? TranslationPicture::chevronRight
                                                               : TranslationPicture::chevronDown,
                                                   16, QColor(0xE6, 0xE8, 0xEC)));
    hh->addWidget(chevron);
    // Kept for sectionHeader(). The header belongs to the current body and is replaced by the next
    // refresh.
    headers_.insert(int(key), header);
    col->addWidget(header);
    // A folded section builds no content, so its lines are not recorded for refreshMarks().
    // Unfolding needs a refresh, not just a change of visibility.
    if (!item.isFold) {
        if (QWidget* content = sectionContent(key)) {
            auto* body = new QWidget;
            body->setObjectName(QStringLiteral("sectionBody_") + translationKeyName(key));
            auto* bodyLayout = new QVBoxLayout(body);
            bodyLayout->setContentsMargins(0, 0, 0, 0);
            bodyLayout->addWidget(content);
            col->addWidget(body);
        }
    }
    return frame;
}

// Chooses between the real content and the loading text. The Chinese and simple explanations need
// both the loaded flag and at least one entry; the other two loaded sections have had their empty
// case removed by buildSection().
QWidget* TranslationMainPage::sectionContent(TranslationKey key) {
    const TranslationViewState& s = view_.state();
    switch (key) {
    case TranslationKey::Syllable_Dictionary:
        return syllableContent();
    case TranslationKey::Word_Frequency_Dictionary:
        return s.dictionaryLoaded ? wordFrequencyContent() : placeholder(placeholderText(key));
    case TranslationKey::Chinese_Explanation:
        return s.translateDogLoaded && !s.wordMeans.empty() ? chineseContent()
                                                            : placeholder(placeholderText(key));
    case TranslationKey::Sentence_Explanation:
        return s.sentenceLoaded ? sentenceContent() : placeholder(placeholderText(key));
    case TranslationKey::Simple_Explanation:
        return s.aiExplainLoaded && !s.simpleExplanations.isEmpty() ? simpleContent()
                                                                    : placeholder(placeholderText(key));
    }
    return nullptr;
}

QWidget* TranslationMainPage::placeholder(const QString& text) {
    auto* l = label(text, kGrey, 13);
    l->setObjectName(QStringLiteral("sectionPlaceholder"));
    return l;
}

// One clickable row plays the whole word, with a label per syllable. Each label is recorded with
// its index, which lets refreshMarks() find the matching syllable in the state.
QWidget* TranslationMainPage::syllableContent() {
    const TranslationViewState& s = view_.state();
    const double font = s.fontSize;
    auto* row = new Clickable([this] { view_.wordPlay(); }, true);
    row->setObjectName(QStringLiteral("translationSyllableRow"));
    // Leaves half a line of extra height: a font size of 20 gives at least 30.
    row->setMinimumHeight(int(std::ceil(font * 1.5)));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    for (int i = 0; i < s.syllables.size(); ++i) {
        auto* l = label(safeText(s.syllables[i].phonetic), kGrey, font, QFont::ExtraBold, kLatinFamily);
        l->setObjectName(QStringLiteral("syllable_%1").arg(i));
        syllableLabels_ << qMakePair(QPointer<QWidget>(l), i);
        h->addWidget(l);
    }
    syllableSpeaker_ = new SpeakerIcon(int(std::lround(font + 4)));
    h->addWidget(syllableSpeaker_);
    h->addStretch(1);
    return row;
}

// Shows a rank card, a level card with five dots, and a tag for each exam that lists the word.
// Missing or oddly typed fields are passed over one by one, so partial data still gives a usable
// section.
QWidget* TranslationMainPage::wordFrequencyContent() {
    const json::Json& d = view_.state().dictionaryData;
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(10);
    // Returns the card together with its row, so that the caller can add its own part after the
    // icon and title.
    auto card = [](TranslationPicture picture, const QString& title) {
        auto* c = new QWidget;
        c->setFixedSize(170, 40);
        c->setObjectName(QStringLiteral("frequencyCard"));
        c->setStyleSheet(QStringLiteral("#frequencyCard { background:#202022; border-radius:8px; }"));
        auto* h = new QHBoxLayout(c);
        h->setContentsMargins(10, 0, 10, 0);
        h->setSpacing(6);
        auto* icon = new QLabel;
        icon->setPixmap(TranslationPictures::pixmap(picture, 18, kSectionBlue));
        h->addWidget(icon);
        h->addWidget(label(title, QColor(0xCF, 0xD3, 0xDC), 13));
        return std::make_pair(c, h);
    };
    QString rank;
    if (auto it = d.find("rank"); it != d.end()) {
        if (it->is_string())
            rank = QString::fromStdString(it->get<std::string>());
        else if (it->is_number_integer())
            rank = QString::number(it->get<qint64>());
        else if (it->is_number())
            rank = QString::number(it->get<double>());
    }
    auto [rankCard, rankRow] = card(TranslationPicture::ranking, QStringLiteral("口语词频"));
    auto* rankText = label(rank, kSectionBlue, 15, QFont::Bold, kLatinFamily);
    rankText->setObjectName(QStringLiteral("frequencyRank"));
    rankRow->addWidget(rankText);
    rankRow->addStretch(1);
    boxes->addWidget(rankCard);
    int level = 0;
    // Fractions are cut off, so 3.7 lights three dots. A missing or non-numeric level lights none,
    // and a level above five lights all five.
    if (auto it = d.find("level"); it != d.end() && it->is_number()) level = int(it->get<double>());
    auto [levelCard, levelRow] = card(TranslationPicture::level, QStringLiteral("等级"));
    // The dots stand on one foot line, in a strip as tall as the largest, centred in the card
    // (laid straight into the card's row, they sank to its bottom edge and were cut).
    constexpr int kDots = 5;
    auto* dotStrip = new QWidget;
    dotStrip->setObjectName(QStringLiteral("levelDots"));
    // The height of the last and largest dot: 5 + 3 * 4 = 17.
    dotStrip->setFixedHeight(5 + 3 * (kDots - 1));
    auto* dots = new QHBoxLayout(dotStrip);
    dots->setContentsMargins(0, 0, 0, 0);
    dots->setSpacing(4);
    for (int i = 0; i < kDots; ++i) {
        // The sides grow through 5, 8, 11, 14 and 17. At level 3 the first three are blue and the
        // last two dark.
        const int side = 5 + 3 * i;
        auto* dot = new RoundedBox(QSize(side, side), i < level ? kSectionBlue : QColor(0x26, 0x26, 0x27),
                                   side / 3.0);
        dot->setObjectName(i < level ? QStringLiteral("levelDotOn") : QStringLiteral("levelDotOff"));
        dots->addWidget(dot, 0, Qt::AlignBottom);
    }
    levelRow->addWidget(dotStrip, 0, Qt::AlignVCenter);
    levelRow->addStretch(1);
    boxes->addWidget(levelCard);
    boxes->addStretch(1);
    col->addLayout(boxes);
    auto* tags = new QHBoxLayout;
    tags->setSpacing(8);
    for (const ExamTag& tag : kExamTags) {
        auto it = d.find(tag.key);
        // Only a real boolean true counts; a number or a string under the same key shows no tag.
        if (it == d.end() || !it->is_boolean() || !it->get<bool>()) continue;
        auto* t = new RoundedBox(QSize(60, 20), QColor(tag.colour), 4, QString::fromUtf8(tag.text));
        t->setObjectName(QStringLiteral("examTag_") + QString::fromLatin1(tag.key));
        tags->addWidget(t);
    }
    tags->addStretch(1);
    col->addLayout(tags);
    return box;
}

// One row per meaning: the part of speech in bold, then the meanings joined into one wrapping
// text. These lines only react to the pointer, so they get no tap handler, no speaker and a plain
// arrow cursor.
QWidget* TranslationMainPage::chineseContent() {
    const TranslationViewState& s = view_.state();
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    for (int i = 0; i < int(s.wordMeans.size()); ++i) {
        const WordMean& mean = s.wordMeans[size_t(i)];
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        Line line{QStringLiteral("chinese"), i, {}, {}};
        // Leaving reports -1, which matches no line. The kind text must be the one lineColour()
        // compares with.
        auto hover = [this, i](bool in) { view_.setHover(QStringLiteral("chinese"), in ? i : -1); };
        // A part that contains "phrase" is not shown, and the meanings then start at the left
        // edge.
        if (!mean.part.contains(QLatin1String("phrase"))) {
            auto* part = new HoverText(mean.part, hover, {});
            QFont f = part->font();
            f.setPixelSize(int(std::lround(s.fontSize)));
            f.setBold(true);
            part->setFont(f);
            part->setWordWrap(false);
            part->setCursor(Qt::ArrowCursor);
            h->addWidget(part, 0, Qt::AlignTop);
            // Both labels join the same line, so pointing at either one lights up both.
            line.texts << part;
        }
        QStringList means;
        for (const QString& m : mean.means)
            means << m;
        auto* text = new HoverText(means.join(QStringLiteral("；")), hover, {});
        text->setObjectName(QStringLiteral("chineseLine_%1").arg(i));
        QFont f = text->font();
        f.setPixelSize(int(std::lround(s.fontSize)));
        text->setFont(f);
        text->setCursor(Qt::ArrowCursor);
        h->addWidget(text, 1);
        line.texts << text;
        lines_ << line;
        col->addWidget(row);
    }
    return box;
}

// Shared by the sentence and simple sections. The kind names the widgets and selects the hover and
// playing index in lineColour() and refreshMarks(), so a new kind needs a branch in both. An empty
// number leaves out the number column.
QWidget* TranslationMainPage::explanationRow(const QString& kind, int index, const QString& shown,
                                             std::function<void()> play, const QString& number) {
    const double font = view_.state().fontSize;
    // The row takes clicks that land beside the texts, such as on the speaker, which does not
    // handle the mouse itself. Texts run the same play function on their own.
    auto* row = new Clickable(play, true);
    row->setObjectName(kind + QStringLiteral("Line_%1").arg(index));
    row->setCursor(Qt::ArrowCursor);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    Line line{kind, index, {}, {}};
    auto hover = [this, kind, index](bool in) { view_.setHover(kind, in ? index : -1); };
    QFont f;
    f.setFamilies({kLatinFamily, kTitleFamily});
    f.setPixelSize(std::max(1, int(std::lround(font))));
    if (!number.isEmpty()) {
        auto* n = new HoverText(number, hover, play);
        n->setFont(f);
        n->setWordWrap(false);
        h->addWidget(n, 0, Qt::AlignTop);
        line.texts << n;
    }
    auto* text = new HoverText(shown, hover, play);
    text->setObjectName(kind + QStringLiteral("Text_%1").arg(index));
    text->setFont(f);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    h->addWidget(text, 1, Qt::AlignTop);
    line.texts << text;
    auto* speakerBox = new QWidget;
    // The box is taller than the text size so that the speaker can be centred in it: font size 20
    // gives a height of 36 and puts the speaker 8 from the top.
    speakerBox->setFixedSize(24, int(std::lround(font + 16)));
    auto* speaker = new SpeakerIcon(20, speakerBox);
    speaker->setObjectName(kind + QStringLiteral("Speaker_%1").arg(index));
    speaker->move(2, (speakerBox->height() - 20) / 2);
    h->addWidget(speakerBox, 0, Qt::AlignTop);
    line.speaker = speaker;
    // Recorded last, as the list takes a copy: anything added to the local line after this would
    // be lost.
    lines_ << line;
    return row;
}

QWidget* TranslationMainPage::sentenceContent() {
    const QStringList& list = view_.state().sentenceExplanations;
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    for (int i = 0; i < list.size(); ++i) {
        const QString line = list[i];
        // The number is stripped for display only. The play handler gets the line as it came, and
        // its own copy of it, because the list in the state may be replaced before a tap.
        col->addWidget(explanationRow(QStringLiteral("sentence"), i, stripLineNumber(line, i + 1),
                                      [this, line, i] { view_.playSentenceExplanation(line, i); }));
    }
    return box;
}

QWidget* TranslationMainPage::simpleContent() {
    const QStringList& list = view_.state().simpleExplanations;
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(15);
    for (int i = 0; i < list.size(); ++i) {
        const QString line = list[i];
        col->addWidget(explanationRow(
            QStringLiteral("simple"), i, stripLineNumber(line, i + 1),
            [this, line, i] { view_.playSimpleExplanation(line, i); },
            QString::number(i + 1) + QLatin1Char('.')));
    }
    return box;
}

// A line is highlighted while it is playing or under the pointer, so moving the pointer away from
// a playing line does not grey it. Chinese lines can't be played and depend on the hover index
// alone.
QColor TranslationMainPage::lineColour(const QString& kind, int index) const {
    const TranslationViewState& s = view_.state();
    if (kind == QLatin1String("chinese")) return index == s.hoverChineseExplainIndex ? kAccent : kGrey;
    const bool sentence = kind == QLatin1String("sentence");
    const int playing = sentence ? s.sentencePlayingIndex : s.simplePlayingIndex;
    const int hover = sentence ? s.hoverSentenceExplainIndex : s.hoverExplainIndex;
    return index == playing || index == hover ? kAccent : kGrey;
}

// Brings colours and speaker animation in line with the state without rebuilding anything. That
// matters for hovering: a rebuild would replace the label under the pointer each time the mark
// changed.
void TranslationMainPage::refreshMarks() {
    const TranslationViewState& s = view_.state();
    for (const Line& line : lines_) {
        const QColor c = lineColour(line.kind, line.index);
        for (const QPointer<QWidget>& t : line.texts)
            if (t) setLabelColour(t, c);
        if (line.speaker) {
            line.speaker->setColor(c);
            const int playing =
                line.kind == QLatin1String("sentence") ? s.sentencePlayingIndex : s.simplePlayingIndex;
            // For a Chinese line the index above comes from the simple section, so the kind has to
            // be checked before the two are compared.
            line.speaker->setPlaying(line.kind != QLatin1String("chinese") && line.index == playing);
        }
    }
    for (const auto& [w, i] : syllableLabels_) {
        if (!w) continue;
        // A syllable is matched by its range as well as its text, since the same text can occur
        // twice in a word. The bounds check covers labels built from a longer list than the state
        // now holds.
        const bool current =
            s.currentSyllable && i < s.syllables.size() && s.syllables[i].start == s.currentSyllable->start &&
            s.syllables[i].end == s.currentSyllable->end && s.syllables[i].text == s.currentSyllable->text;
        setLabelColour(w, current ? kAccent : kGrey);
        // Stores the mark on the widget itself, where it can be read without parsing the style
        // sheet.
        w->setProperty("current", current);
    }
    if (syllableSpeaker_) {
        syllableSpeaker_->setColor(s.isSyllablePlaying ? kAccent : kGrey);
        syllableSpeaker_->setPlaying(s.isSyllablePlaying);
    }
    // These three only start or stop; their colours were set when they were built.
    if (wordSpeaker_) wordSpeaker_->setPlaying(s.isWordPlaying);
    if (ukSpeaker_) ukSpeaker_->setPlaying(s.isUkPronPlaying);
    if (usSpeaker_) usSpeaker_->setPlaying(s.isUsPronPlaying);
}

// Gives null for a section that the last refresh did not build. Don't hold on to the result across
// a refresh.
QWidget* TranslationMainPage::sectionHeader(TranslationKey key) const {
    return headers_.value(int(key));
}

// Scrolls to the end of the page when the given section is the last visible one, or is not among
// the visible ones at all. With four visible sections, the one at index 3 scrolls and the one at
// index 1 returns early.
void TranslationMainPage::scrollToShowExpandedContent(TranslationKey key) {
    QList<TranslationKey> visible;
    for (const TranslationSettingItem& item : view_.state().settingItems)
        if (item.isShow) visible << item.key;
    const qsizetype at = visible.indexOf(key);
    if (at >= 0 && at != visible.size() - 1) return;
    // Two animations on one scroll bar would pull it to different places, so an earlier one is
    // stopped first.
    if (unfoldScroll_) unfoldScroll_->stop();
    // To the end: the unfolded last section is shown whole, not cut by the page's edge. The
    // unfolded content lays out over the next turns of the event loop, later still on a busy
    // machine, so the end is not known yet: the scroll follows the range while it runs.
    QScrollBar* bar = scroll_->verticalScrollBar();
    auto* anim = new QPropertyAnimation(bar, "value", this);
    anim->setObjectName(QStringLiteral("unfoldScroll"));
    anim->setDuration(at < 0 ? 300 : 400);
    anim->setEasingCurve(at < 0 ? QEasingCurve::OutQuad : QEasingCurve::OutCubic);
    // Only a first guess, taken from the range as it is now. No start value is set, so the
    // animation begins at the current position.
    anim->setEndValue(bar->maximum());
    // With the animation as context object, the connection ends when the animation is deleted, so
    // the lambda can't use a dead pointer.
    connect(bar, &QScrollBar::rangeChanged, anim, [anim](int, int maximum) { anim->setEndValue(maximum); });
    unfoldScroll_ = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace orvan
