// Collecting the translation panel's word: the local word row, a screenshot of the sentence
// uploaded through the signed storage form, and the server's word list; or removing it again.
#include "translation_view.h"

#include "core/base/build_settings.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "core/kit/view_extensions.h"
#include "server/oss_api.h"
#include "server/word_relevance_api.h"
#include "store/subtitle_api.h"
#include "store/video_helper.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace orvan {
namespace {

bool plainWordCharacters(const QString& word) {
    for (QChar c : word) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
        if (!ok) return false;
    }
    return true;
}

bool isRemote(const QString& media) {
    return media.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           media.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

const QString kFailed = QStringLiteral("操作失败，请稍后重试");

} // namespace

void TranslationView::collectTapped() {
    const QString selected = state_.selectedWord.value_or(text_).trimmed();
    if (!canCollection_) {
        DialogHelper::showErrorMessage(QStringLiteral("该学习模式不支持该功能"));
        return;
    }
    const bool phrase = isSentence_.value_or(false);
    if (!phrase && selected.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() > 1) {
        MessageSink::instance().error(QStringLiteral("选中单词不能加入词联"));
        return;
    }
    if (!phrase && !plainWordCharacters(selected)) {
        MessageSink::instance().error(QStringLiteral("只能收藏纯字母的单词，不支持包含标点符号的单词"));
        return;
    }
    // A second tap while one runs does nothing: the word is collected once.
    if (state_.collecting) return;
    state_.collecting = true;
    scheduleRebuild();
    spawn(collect(), QStringLiteral("收藏单词"));
}

QCoro::Task<void> TranslationView::collect() {
    QPointer<TranslationView> self(this);
    // Adding and removing both concern the word as first selected, with its part of speech, also
    // after the panel switched to another word.
    const QString selected = state_.selectedWord.value_or(text_).trimmed();
    const QString serverWord = StringExtension::removePunctuation(selected).trimmed();
    const std::optional<QString> abbr = abbr_;
    const bool adding = state_.canAddWord;
    bool done = false;
    try {
        if (adding) {
            co_await SubtitleApi::forceDeleteWord(selected.toLower(), abbr);
            AddWordResourceArgs args;
            args.word = selected;
            args.abbr = abbr;
            args.prototypeWord = state_.prototypeWord;
            if (subtitle_) {
                args.subtitle = subtitle_->english;
                args.subtitleId = subtitle_->id;
                args.videoFileId = subtitle_->videoFileId;
            }
            co_await SubtitleApi::addWordResource(args);
            if (!self) co_return;
            const QString key = co_await screenshotKey();
            if (!self) co_return;
            done = co_await WordRelevanceApi::addNewWord(serverWord, sentence_, key);
            if (done) MessageSink::instance().success(QStringLiteral("已加入词联"));
        } else {
            co_await SubtitleApi::forceDeleteWord(selected.toLower(), abbr);
            done = co_await WordRelevanceApi::delNewWord(serverWord);
            if (done) MessageSink::instance().success(QStringLiteral("已取消词联"));
        }
        // The server said no: nothing to celebrate, and the mark stays as it was.
        if (!done) MessageSink::instance().error(kFailed);
    } catch (const std::exception& e) {
        // The server connection has shown its own message for a failed request.
        Log::error(QStringLiteral("收藏单词失败: ") + Log::redact(QString::fromUtf8(e.what())));
        done = false;
    }
    if (!self) co_return;
    state_.collecting = false;
    if (done) state_.canAddWord = !adding;
    scheduleRebuild();
}

QCoro::Task<QString> TranslationView::screenshotKey() {
    QPointer<TranslationView> self(this);
    const QString media = videoPath_;
    const QString suffix = QFileInfo(QUrl(media).path()).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        // The media is itself the picture: its object key is the address without the storage's base.
        QString key = media;
        const QString base = AppConfig::ossBaseUrl();
        if (!base.isEmpty()) key.remove(base);
        co_return key;
    }
    // Without a screenshot a remote media's address stands in; a local path never leaves the
    // machine.
    const QString fallback = isRemote(media) ? media : QString();
    if (media.isEmpty()) co_return fallback;
    try {
        const QString folder =
            co_await VideoHelper::getVideoThumbnailSaveFolder(QStringLiteral("translation"));
        const QString name = QStringLiteral("thumb_%1.jpg").arg(Clock::instance().nowMs());
        const QString file = QDir(folder).filePath(name);
        const qint64 position = subtitle_ && subtitle_->startMillisecond ? *subtitle_->startMillisecond : 0;
        std::optional<QString> made;
        if (isRemote(media))
            made = co_await VideoHelper::generateNetworkThumbnail(file, position, media);
        else
            made = co_await VideoHelper::generateThumbnailFast(media, file, position, 200, 150, 2);
        if (!made || !QFileInfo::exists(*made)) {
            Log::warn(QStringLiteral("截图失败，未上传截图"));
            co_return fallback;
        }
        const std::optional<json::Json> signing =
            co_await OSSApi::ossSign(QFileInfo(*made).fileName(), QStringLiteral("video_screenshot"));
        if (!signing) co_return fallback;
        // The upload itself refuses a host that is not an allowed storage host.
        const bool uploaded = co_await OSSApi::uploadFile(signing, *made);
        if (!uploaded) co_return fallback;
        const json::Json* dir = json::member(*signing, "dir");
        if (!dir || !dir->is_string()) co_return fallback;
        co_return QString::fromStdString(dir->get<std::string>());
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("截图上传失败: ") + Log::redact(QString::fromUtf8(e.what())));
    }
    co_return fallback;
}

} // namespace orvan
