// The translation panel's sounds: the word, its UK and US pronunciations, the AI lines and the
// syllable recording with the syllable being heard highlighted. At most one sound plays; every
// sound marks its control until it ends or another starts.
#include "translation_sections.h"
#include "translation_view.h"

#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"
#include "core/kit/dialog_helper.h"
#include "player/audio_helper.h"
#include "player/player.h"
#include "player/text_to_speech_request.h"
#include "server/api_client.h"
#include "server/oss_api.h"
#include "store/virtual_file_system.h"

#include <QCryptographicHash>
#include <QUrl>

#include <QPointer>

namespace orvan {
namespace {

QCoro::Task<void> stopQuietly(QPointer<Player> player) {
    if (!player) co_return;
    try {
        co_await player->stop();
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("停止播放失败: ") + QString::fromUtf8(e.what()));
    }
}

// Whether the sound just asked for has started. The engine reports playing a moment after it was
// asked to, and a short word may already have ended (its media stays loaded at the end): a sound
// that opened has started; one whose open failed has not (the player then holds no media).
bool hasStarted(const Player& player) {
    return player.isPlaying() || player.isLoaded();
}

QCoro::Task<void> rewindAndStop(QPointer<Player> player) {
    if (!player) co_return;
    try {
        co_await player->seek(0);
        if (player) co_await player->stop();
    } catch (const std::exception& e) {
        Log::warn(QStringLiteral("停止音节播放失败: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> stopAndRelease(Player* player, QString failure, QString done) {
    QPointer<Player> guard(player);
    try {
        co_await player->stop();
    } catch (const std::exception& e) {
        Log::warn(failure + QString::fromUtf8(e.what()));
    }
    if (guard) guard->deleteLater();
    Log::info(done);
}

} // namespace

Player* TranslationView::ensureGlobalPlayer() {
    if (!globalPlayer_) {
        globalPlayer_ = makePlayer();
        connect(globalPlayer_, &Player::completedChanged, this, [this](bool completed) {
            if (completed && globalSoundGeneration_ == soundGeneration_) stopAllPlaybackAndHighlight();
        });
        connect(globalPlayer_, &Player::playingChanged, this, [this](bool playing) {
            if (playing && !speakingVoice_.isEmpty())
                Log::debug(QStringLiteral("发音播放中: ") + speakingVoice_);
        });
    }
    return globalPlayer_;
}

Player* TranslationView::ensureSyllablePlayer() {
    if (!syllablePlayer_) {
        syllablePlayer_ = makePlayer();
        connect(syllablePlayer_, &Player::completedChanged, this, [this](bool completed) {
            if (!completed) return;
            if (syllableSoundGeneration_ == soundGeneration_) stopAllPlaybackAndHighlight();
            spawn(rewindAndStop(QPointer<Player>(syllablePlayer_)), QStringLiteral("音节播放结束"));
        });
        connect(syllablePlayer_, &Player::positionChanged, this, &TranslationView::onSyllablePosition);
    }
    return syllablePlayer_;
}

void TranslationView::releasePlayers() {
    // The players outlive the panel just long enough to stop; each is stopped and released once.
    if (globalPlayer_) {
        globalPlayer_->disconnect(this);
        spawn(stopAndRelease(globalPlayer_, QStringLiteral("停止全局播放器失败: "),
                             QStringLiteral("全局播放器已停止并释放")),
              QStringLiteral("释放全局播放器"));
        globalPlayer_ = nullptr;
    }
    if (syllablePlayer_) {
        syllablePlayer_->disconnect(this);
        spawn(stopAndRelease(syllablePlayer_, QStringLiteral("停止音节播放器失败: "),
                             QStringLiteral("音节播放器已停止并释放")),
              QStringLiteral("释放音节播放器"));
        syllablePlayer_ = nullptr;
    }
}

void TranslationView::stopPlayers() {
    ++soundGeneration_; // a sound still on its way (token, download) is not started
    speakingVoice_.clear();
    if (globalPlayer_) spawn(stopQuietly(QPointer<Player>(globalPlayer_)), QStringLiteral("停止播放"));
    if (syllablePlayer_) spawn(stopQuietly(QPointer<Player>(syllablePlayer_)), QStringLiteral("停止播放"));
}

void TranslationView::stopAllPlaybackAndHighlight() {
    // Marks first: a stopping player reports its position, which must not move the highlight.
    state_.hoverExplainIndex = state_.hoverSentenceExplainIndex = state_.hoverChineseExplainIndex = -1;
    clearPlayingMarks();
    stopPlayers();
}

void TranslationView::playWord(const QString& text, bool userAsked) {
    // The headword stops both players but leaves the other marks (they clear when a player
    // completes or another control's sound starts).
    stopPlayers();
    state_.isWordPlaying = true;
    refreshMarks();
    spawn(speakCloud(text, QStringLiteral("abby"), 50, soundGeneration_, userAsked),
          QStringLiteral("朗读单词"));
}

void TranslationView::playWordPronunciation(const QString& label, const QString& text, const QString& voice) {
    stopAllPlaybackAndHighlight();
    if (label == QStringLiteral("英"))
        state_.isUkPronPlaying = true;
    else
        state_.isUsPronPlaying = true;
    refreshMarks();
    spawn(speakCloud(text, voice, 20, soundGeneration_, true), QStringLiteral("朗读发音"));
}

void TranslationView::playSimpleExplanation(const QString& text, int index) {
    stopAllPlaybackAndHighlight();
    state_.simplePlayingIndex = index;
    refreshMarks();
    spawn(aiPlay(text, soundGeneration_), QStringLiteral("朗读AI释义"));
}

void TranslationView::playSentenceExplanation(const QString& text, int index) {
    stopAllPlaybackAndHighlight();
    state_.sentencePlayingIndex = index;
    refreshMarks();
    spawn(aiPlay(text, soundGeneration_), QStringLiteral("朗读AI释义"));
}

void TranslationView::wordPlay() {
    if (!state_.currentSyllable || state_.newWord == std::optional<QString>(state_.currentWord)) {
        if (state_.playWordText.isEmpty()) state_.playWordText = state_.currentWord;
        stopPlayers();
        state_.isWordPlaying = true;
        refreshMarks();
        spawn(aiPlay(state_.playWordText, soundGeneration_), QStringLiteral("朗读单词"));
        return;
    }
    playSyllablePronunciation();
}

void TranslationView::playSyllablePronunciation() {
    stopAllPlaybackAndHighlight();
    state_.isSyllablePlaying = true;
    refreshMarks();
    if (state_.syllableAudioUrl)
        spawn(playAddress(ensureSyllablePlayer(), *state_.syllableAudioUrl, soundGeneration_),
              QStringLiteral("播放音节"));
}

QString TranslationView::getWordHash(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QCoro::Task<void> TranslationView::speakCloud(QString text, QString voice, int volume,
                                              quint64 soundGeneration, bool userAsked) {
    QPointer<TranslationView> self(this);
    // A fresh token for every sound; the address carries it and the key, so it is never logged.
    QString address;
    QString failure;
    try {
        address = co_await TextToSpeechRequest::create(text, SpeechVoice{voice, volume});
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what()); // no speech service configured
    }
    if (!self || soundGeneration != soundGeneration_) co_return;
    // A sound a tap asked for that cannot play is told to the user as well as logged; the
    // word spoken by itself when the panel opens fails quietly.
    auto tellUser = [userAsked] {
        if (userAsked) MessageSink::instance().error(QStringLiteral("发音播放失败"));
    };
    if (!failure.isEmpty()) {
        // As a sound whose player fails: logged, and its mark goes.
        Log::warn(QStringLiteral("播放失败: ") + failure);
        clearPlayingMarks();
        tellUser();
        co_return;
    }
    Player* player = ensureGlobalPlayer();
    QPointer<Player> guard(player);
    speakingVoice_ = voice;
    co_await playAddress(player, address, soundGeneration);
    if (!self || !guard || soundGeneration != soundGeneration_) co_return;
    if (!hasStarted(*guard)) tellUser();
}

QCoro::Task<void> TranslationView::playAddress(Player* player, QString address, quint64 soundGeneration) {
    QPointer<TranslationView> self(this);
    QPointer<Player> guard(player);
    (player == syllablePlayer_ ? syllableSoundGeneration_ : globalSoundGeneration_) = soundGeneration;
    co_await AudioHelper::playAudio(player, address);
    if (!self || !guard || soundGeneration != soundGeneration_) co_return;
    // A sound that did not start clears its own mark.
    if (!hasStarted(*guard)) clearPlayingMarks();
}

void TranslationView::clearPlayingMarks() {
    state_.simplePlayingIndex = state_.sentencePlayingIndex = -1;
    state_.isWordPlaying = state_.isUkPronPlaying = state_.isUsPronPlaying = state_.isSyllablePlaying = false;
    refreshMarks();
}

QCoro::Task<void> TranslationView::aiPlay(QString text, quint64 soundGeneration) {
    QPointer<TranslationView> self(this);
    const QString address = ApiClient::instance().baseUrl() + QStringLiteral("/apic/sys/texttospeech?text=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(text));
    // The same text spoken again plays the copy already in the media container: the container
    // only grows, so storing it on every tap would grow it without end.
    std::optional<QString> local;
    try {
        local = VirtualFileSystem::getFileUrl(address);
    } catch (const std::exception&) {
        local.reset();
    }
    if (!local) {
        try {
            local = co_await OSSApi::downloadFile(address, getWordHash(text) + QStringLiteral(".mp3"));
        } catch (const std::exception& e) {
            Log::error(QStringLiteral("下载朗读音频失败: ") + Log::redact(QString::fromUtf8(e.what())));
            local.reset();
        }
    }
    if (!self || soundGeneration != soundGeneration_) co_return;
    if (!local || local->isEmpty()) {
        DialogHelper::message();
        co_return;
    }
    co_await playAddress(ensureGlobalPlayer(), *local, soundGeneration);
}

std::optional<SyllableDto> TranslationView::syllableAt(const SyllableDto& first,
                                                       const QList<SyllableDto>& middle,
                                                       const SyllableDto& last, qint64 positionMs,
                                                       const std::optional<SyllableDto>& current) {
    const double p = double(positionMs);
    if (first.start <= p && p <= first.end) return first;
    if (p < last.start && p < last.end) {
        for (const SyllableDto& s : middle)
            if (s.start <= p && p <= s.end) return s;
        return current;
    }
    return last;
}

void TranslationView::onSyllablePosition(qint64 positionMs) {
    // Only while the recording plays: the rewind after its end leaves the last syllable lit.
    if (!state_.isSyllablePlaying) return;
    if (!state_.syllableData || !state_.firstSyllable || !state_.lastSyllable) return;
    state_.currentSyllable = syllableAt(*state_.firstSyllable, state_.syllables, *state_.lastSyllable,
                                        positionMs, state_.currentSyllable);
    refreshMarks();
}

} // namespace orvan
