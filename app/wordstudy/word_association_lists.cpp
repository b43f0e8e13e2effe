// The word association page's lists: the words of the open text and of the word book, their
// filters and choice, and the relation graph of the chosen word.
#include "word_association_main.h"

#include "host_api.h"

#include "clip_player_area.h"
#include "clip_thumbnailer.h"
#include "clip_timeline.h"
#include "core/base/log.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/font_size_adjustment.h"
#include "core/kit/kit_icons.h"
#include "core/kit/kit_toast.h"
#include "core/kit/ov_input_field.h"
#include "core/kit/page_keys.h"
#include "core/kit/slide_popup.h"
#include "core/shell/app_controller.h"
#include "core/shell/ov_container.h"
#include "player/mpv_player.h"
#include "player/player.h"
#include "player/subtitle_widget.h"
#include "player/video_control_bar_keymap.h"
#include "player/video_control_bar_widget.h"
#include "player/video_view.h"
#include "relation_graph_view.h"
#include "relation_panel.h"
#include "server/user_helper.h"
#include "server/word_relevance_api.h"
#include "store/database_helper.h"
#include "store/subtitle_api.h"
#include "store/sys_setting_api.h"
#include "store/video_helper.h"
#include "translation_view.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace orvan {

using namespace word_association;

namespace {
// Shown while clips are fetched; chooseWord and onWordTap both hand it to their wait guard.
const QString kWaitText = QStringLiteral("正在加载词联的相关视频...");
} // namespace

// ---- lists ----

QCoro::Task<void> WordAssociationMain::pausePlayer() {
    // A pause that fails (nothing loaded yet, the engine gone) changes nothing the page relies on.
    QPointer<Player> player = player_;
    if (!player) co_return;
    try {
        co_await player->pause();
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("暂停失败: ") + QString::fromUtf8(e.what()));
    }
}

// Both tiles and the search field come through here, so a tile tap keeps the search text and a
// search keeps the open tile. An empty field is turned into nullopt, which tells the query that
// there is no search word at all.
void WordAssociationMain::loadFromTiles(WordAssociationType type) {
    const QString text = search_->lineEdit()->text();
    const std::optional<QString> word = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    spawn(loadData(word, type), QStringLiteral("词联列表"));
}

// Pauses playback, reads the rows, then drops the choice and clips of the previous list. The page
// object may be destroyed during an await, so self is tested after each one before a member is
// touched.
QCoro::Task<void> WordAssociationMain::loadData(std::optional<QString> word, WordAssociationType type) {
    QPointer self(this);
    // Numbers the requests so that the last one wins. Tapping two tiles quickly gives the first
    // load 1 and the second 2; when the first one's rows arrive, 1 no longer equals
    // listGeneration_ and they are dropped.
    const quint64 generation = ++listGeneration_;
    try {
        co_await pausePlayer();
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("暂停失败: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    // Set ahead of the query so that the tapped tile lights up at once, not when the rows arrive.
    listType_ = type;
    rebuild();
    const QList<WordResource> rows =
        co_await SubtitleApi::queryWordResources(type == WordAssociationType::history ? 1 : 0, word);
    if (!self || generation != listGeneration_) co_return;
    wordList_ = rows;
    listType_ = type;
    if (type == WordAssociationType::allWord) allWordCount_ = int(rows.size());
    selectedEntry_.reset();
    chosenWord_.clear();
    shownWord_.clear();
    // Makes a chooseWord or onWordTap that still awaits its clips stale; otherwise its clips would
    // open over the new list.
    ++clipGeneration_;
    clearClips();
    showEmptyPage_ = rows.isEmpty();
    showNoClips_ = false;
    refreshList();
    rebuild();
}

// Raises the thumbnail and play counters before emptying the data, so that work begun for the old
// clips can be told apart from work for the next ones. It leaves clipGeneration_ alone: setClips
// runs inside a request that is still current, and callers that drop a pending request raise that
// counter themselves. Callers also follow it with rebuild, since the stacks are not switched here.
void WordAssociationMain::clearClips() {
    ++thumbnailGeneration_;
    ++playGeneration_;
    if (thumbnailer_) thumbnailer_->cancel();
    clips_.clear();
    segments_.clear();
    thumbnailLoading_.clear();
    currentClipIndex_ = 0;
    timeline_->setClips({});
    if (bar_) bar_->setSegments({});
    english_.clear();
    chinese_.clear();
    refreshSubtitle();
}

void WordAssociationMain::setClips(QList<Subtitle> clips) {
    clearClips();
    clips_ = std::move(clips);
    // Built from clips_, because the parameter has just been moved from.
    segments_ = clipsToSegments(clips_);
    timeline_->setClips(clips_);
    timeline_->setCurrentIndex(0);
}

// An entry with a video file goes to chooseWord, which queries by the whole entry; one without
// goes to onWordTap, which searches by the word's text. Rows outside the list, such as -1 for no
// row, are ignored.
void WordAssociationMain::tapEntry(int row) {
    if (row < 0 || row >= wordList_.size()) return;
    const WordResource entry = wordList_[row];
    if (!entry.videoFileId)
        spawn(onWordTap(entry.word.value_or(QString()), entry.abbr, entry.prototypeWord, true),
              QStringLiteral("打开单词"));
    else
        spawn(chooseWord(entry, entry, entry.prototypeWord, true), QStringLiteral("打开单词"));
}

// entry is what the clips are queried for and selected is what the list marks as chosen. They are
// the same for a list row, but onGraphNodeTap passes two different records. With
// updateRelationGraph false the graph on screen stays as it is.
QCoro::Task<void> WordAssociationMain::chooseWord(WordResource entry, WordResource selected,
                                                  std::optional<QString> prototypeWord,
                                                  bool updateRelationGraph) {
    QPointer self(this);
    const quint64 generation = ++clipGeneration_;
    co_await pausePlayer();
    if (!self) co_return;
    WaitFormGuard wait(kWaitText);
    try {
        const QList<Subtitle> clips =
            co_await SubtitleApi::getWordAssociationSubtitle(entry, learnedNum_, unLearnNum_, entry.abbr);
        if (!self || generation != clipGeneration_) co_return;
        if (clips.isEmpty()) {
            clearClips();
            showNoClips_ = true;
            rebuild();
        }
        // Reached with an empty result too: the word still gets its graph, and showNoClips_ ends
        // up true below because there are no segments.
        if (updateRelationGraph) startGraph(entry.word.value_or(QString()), entry.abbr, prototypeWord);
        setClips(clips);
        chosenWord_ = selected.word.value_or(QString());
        selectedEntry_ = selected;
        shownWord_ = entry.word.value_or(QString());
        showNoClips_ = segments_.isEmpty();
        refreshList();
        refreshSubtitle();
        rebuild();
        // The number is read after setClips, which has just raised it through clearClips; a value
        // taken earlier would already be out of date.
        spawn(generateThumbnails(thumbnailGeneration_), QStringLiteral("词联缩略图"));
        playIndex();
    } catch (const std::exception& e) {
        Log::error(QStringLiteral("加载单词视频失败: ") + QString::fromUtf8(e.what()));
    }
}

// Searches clips by the word's text, learned ones first and unlearned ones appended. The list and
// the page are updated before the search, so the tap shows at once. When the graph is kept,
// selectedEntry_ and chosenWord_ are kept too and only shownWord_ follows the tapped word.
QCoro::Task<void> WordAssociationMain::onWordTap(QString word, std::optional<QString> abbr,
                                                 std::optional<QString> prototypeWord,
                                                 bool updateRelationGraph) {
    QPointer self(this);
    const quint64 generation = ++clipGeneration_;
    co_await pausePlayer();
    if (!self) co_return;
    if (updateRelationGraph) {
        std::optional<WordResource> found;
        for (const WordResource& w : wordList_)
            if (w.word.value_or(QString()) == word && w.abbr == abbr) {
                found = w;
                break;
            }
        // The word is not in the list: the selection keeps just the word of the entry chosen
        // before. With no earlier choice, found stays empty and the selection is cleared.
        if (!found && selectedEntry_) {
            WordResource holder;
            holder.word = selectedEntry_->word;
            found = holder;
        }
        selectedEntry_ = found;
        chosenWord_ = selectedEntry_ ? selectedEntry_->word.value_or(QString()) : QString();
    }
    shownWord_ = word;
    showEmptyPage_ = false;
    showNoClips_ = false;
    refreshList();
    rebuild();
    co_await pausePlayer();
    if (!self) co_return;
    WaitFormGuard wait(kWaitText);
    if (updateRelationGraph) startGraph(word, abbr, prototypeWord);
    WordResource record;
    record.word = word;
    QList<Subtitle> clips = co_await SubtitleApi::getLearnedSubtitleBySql(record, learnedNum_, std::nullopt);
    if (!self || generation != clipGeneration_) co_return;
    clips += co_await SubtitleApi::getUnLearnSubtitleBySql(record, unLearnNum_, std::nullopt);
    // Checked again after the second query, since another word can be chosen between the two.
    if (!self || generation != clipGeneration_) co_return;
    if (clips.isEmpty()) {
        KitToast::showText(QStringLiteral("未找到相关视频"), 1000);
        clearClips();
        showNoClips_ = true;
        refreshSubtitle();
        rebuild();
        co_return;
    }
    setClips(clips);
    refreshSubtitle();
    rebuild();
    playIndex();
    spawn(generateThumbnails(thumbnailGeneration_), QStringLiteral("词联缩略图"));
}

// In the list of all words the current word is deleted from the store and the list, then the next
// one opens; in the history nothing is removed and the choice just moves down a row.
QCoro::Task<void> WordAssociationMain::goLearnNext() {
    QPointer self(this);
    if (wordList_.isEmpty()) {
        KitToast::showText(QStringLiteral("无更多数据"), 2000);
        co_return;
    }
    if (!selectedEntry_) co_return;
    qsizetype i = -1;
    for (qsizetype k = 0; k < wordList_.size(); ++k)
        if (wordList_[k].word == selectedEntry_->word) {
            i = k;
            break;
        }
    if (i < 0) co_return;
    // Taken before the removal, because afterwards the index means something else.
    const bool last = i == wordList_.size() - 1;
    std::optional<WordResource> next;
    if (listType_ == WordAssociationType::allWord) {
        if (!chosenWord_.isEmpty()) {
            const QString userId = co_await UserHelper::getUserId();
            if (!self) co_return;
            const QVariantList whereArgs = argList(chosenWord_.toLower(), userId);
            co_await DatabaseHelper::instance().softDelete(whereArgs);
            if (!self) co_return;
        }
        // The list can have been replaced by a shorter one during the awaits above, so the index
        // is tested again before it is used.
        if (i >= wordList_.size()) co_return;
        wordList_.removeAt(i);
        allWordCount_ = int(wordList_.size());
        if (wordList_.isEmpty()) {
            selectedEntry_.reset();
            chosenWord_.clear();
            ++clipGeneration_;
            clearClips();
            showEmptyPage_ = true;
            refreshList();
            rebuild();
            co_return;
        }
        // No word follows the removed one, so wordList_[i] would be past the end. The page stays
        // open with its graph, and the video area shows the empty state.
        if (last) {
            co_await pausePlayer();
            if (!self) co_return;
            selectedEntry_.reset();
            chosenWord_.clear();
            ++clipGeneration_;
            clearClips();
            showNoClips_ = true;
            refreshList();
            rebuild();
            co_return;
        }
        // After the removal the following word has moved into the same place: with [a, b, c] and i
        // = 1 the list is now [a, c] and index 1 is c. The history branch removes nothing and
        // takes i + 1.
        next = wordList_[i];
        refreshList();
        rebuild();
    } else {
        if (last) co_return;
        next = wordList_[i + 1];
    }
    if (!next->videoFileId)
        co_await onWordTap(next->word.value_or(QString()), next->abbr, std::nullopt, true);
    else
        co_await chooseWord(*next, *next, std::nullopt, true);
}

// ---- graph ----

void WordAssociationMain::startGraph(QString word, std::optional<QString> abbr,
                                     std::optional<QString> prototypeWord) {
    // The flag goes up before the build is spawned, and only the build holding the newest number
    // takes it down.
    isBuildingGraph_ = true;
    relationPanel_->setBuilding(true);
    const quint64 generation = ++graphGeneration_;
    spawn(buildGraph(generation, std::move(word), std::move(abbr), std::move(prototypeWord)),
          QStringLiteral("词联关系网"));
}

// Builds the graph for one request and hands it to the view if no newer request has been made. An
// outdated build returns without clearing isBuildingGraph_, which by then belongs to its
// successor.
QCoro::Task<void> WordAssociationMain::buildGraph(quint64 generation, QString word,
                                                  std::optional<QString> abbr,
                                                  std::optional<QString> prototypeWord) {
    QPointer self(this);
    RelationGraph graph;
    bool failed = false;
    try {
        graph = co_await RelationGraphBuilder::build(word, abbr, prototypeWord, userId_);
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("生成关系网失败: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    // A newer rebuild owns the panel now.
    if (!self || generation != graphGeneration_) co_return;
    if (!failed) {
        QStringList related;
        for (const RelationNode& node : graph.nodes)
            if (node.id != word && node.id.contains(QLatin1Char('-'))) related << node.id;
        Log::debug(QStringLiteral("关系网: ") + word + QStringLiteral(" -> ") +
                   related.join(QStringLiteral(", ")));
        nodeHighlightColors_ = {{word, QColor(Qt::white)}};
        graphView_->setNodeHighlightColors(nodeHighlightColors_);
    }
    // A failed build replaces the old graph with an empty one, so the relations of the previous
    // word do not stay under the new one.
    graphView_->setGraph(failed ? RelationGraph{} : std::move(graph));
    isBuildingGraph_ = false;
    relationPanel_->refresh();
    rebuild();
}

// Opens the clips of a tapped node without rebuilding the graph, so the user can go from node to
// node. A label with a saved resource goes to chooseWord, any other to onWordTap.
QCoro::Task<void> WordAssociationMain::onGraphNodeTap(QString label) {
    QPointer self(this);
    nodeHighlightColors_ = {{label, QColor(Qt::white)}};
    graphView_->setNodeHighlightColors(nodeHighlightColors_);
    const std::optional<QString> abbr = selectedEntry_ ? selectedEntry_->abbr : std::nullopt;
    const std::optional<WordResource> saved = co_await SubtitleApi::getWordResource(label, abbr);
    if (!self) co_return;
    if (saved) {
        WordResource record;
        record.word = label;
        // The id of the chosen row is kept under the node's word: refreshList compares ids, so
        // that row stays highlighted while a related word plays.
        if (selectedEntry_) record.id = selectedEntry_->id;
        co_await chooseWord(*saved, record, std::nullopt, false);
    } else {
        co_await onWordTap(label, abbr, std::nullopt, false);
    }
}

void WordAssociationMain::setRelationPanelWidth(double width) {
    relationPanelWidth_ = clampPanelWidth(width);
    rebuild();
}

} // namespace orvan
