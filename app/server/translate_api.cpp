/*
 * Sends the dictionary, AI and example look-ups as GET requests and turns their JSON answers into
 * records, lists or plain objects. The requests go out through lookUp; each public look-up decodes
 * its answer inside a try block, here or in example, logs what goes wrong there and hands back its
 * empty value, so a failed call or a malformed answer reaches the caller as "nothing" and not as
 * an exception. searchTranslateDog is the one that chains two calls, dictionary first and AI
 * second, under one deadline. No state is kept between calls.
 */
#include "translate_api.h"

#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/base/spawn.h"

namespace orvan {
using namespace json;

namespace {
// The parameters are taken by value because the coroutine can outlive the caller's temporaries
// while it is suspended.
QCoro::Task<Json> lookUp(QString path, ApiQuery query, bool hideError = false,
                         std::optional<qint64> deadlineMs = std::nullopt) {
    // Has to run before the query is moved into the request below. Only the first pair's value is
    // logged, so callers put the looked-up word or key first.
    Log::debug(path + QStringLiteral(" 参数: ") + query.value(0).second.toString());
    ApiRequest request;
    request.method = QStringLiteral("GET");
    request.path = path;
    request.query = std::move(query);
    request.options.hideApiErrorMeesage = hideError;
    request.options.deadlineMs = deadlineMs;
    Json answer = co_await ApiClient::instance().send(std::move(request));
    Log::debug(path + QStringLiteral(" 应答: ") + QString::fromStdString(answer.dump()));
    co_return answer;
}

ApiQuery single(const char* key, const QString& value) {
    return ApiQuery{{QString::fromUtf8(key), value}};
}

// Must be called inside a catch block: it describes std::current_exception(), which is null
// anywhere else.
void logFailure(const QString& where) {
    Log::error(where + QStringLiteral(" 失败: ") + GuardedScope::describe(std::current_exception()));
}

// One element that is not text rejects the whole list, so ["a", 3] raises DecodeError and is not
// shortened to ["a"]. An empty array gives an empty list.
std::vector<QString> textArray(const Json& array) {
    std::vector<QString> out;
    for (const Json& item : requireArray(array)) {
        if (!item.is_string()) throw DecodeError("应答不是文本列表");
        out.push_back(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}

// An example search: the answer object read as SearchWordsDto, none on any failure.
QCoro::Task<std::optional<SearchWordsDto>> example(QString path, QString key) {
    try {
        const Json answer = co_await lookUp(path, single("key", key));
        // A null answer means nothing was found: it gives none without an error line in the log.
        if (answer.is_null()) co_return std::nullopt;
        co_return SearchWordsDto::fromJson(requireObject(answer));
    } catch (...) {
        logFailure(path);
    }
    co_return std::nullopt;
}
} // namespace

// Only an exception leads to the AI translation. A null dictionary answer counts as a valid "no
// entry" and ends the look-up with none.
QCoro::Task<std::optional<SearchTranslateDogDto>> TranslateApi::searchTranslateDog(QString word) {
    // Fixed before the first call so that the second gets just the time left: with a total of
    // 10000 ms and a dictionary call failing after 4000 ms, the AI call has 6000 ms.
    const qint64 deadline = Clock::instance().nowMs() + ApiClient::instance().config().totalTimeoutMs;
    try {
        const Json answer = co_await lookUp(QStringLiteral("/apic/sys/translate"),
                                            single("word", word.trimmed()), true, deadline);
        if (answer.is_null()) co_return std::nullopt;
        co_return SearchTranslateDogDto::fromJson(answer);
    } catch (...) {
        logFailure(QStringLiteral("查词"));
    }
    // Stands after the catch block because co_await is not allowed inside a handler. The word goes
    // out as typed here, while the dictionary call trims it.
    const std::optional<std::vector<QString>> renderings = co_await AiTranslateToZh(word, deadline);
    if (!renderings) co_return std::nullopt;
    SearchTranslateDogDto fallback;
    WordMean group;
    // A new WordMean starts with a default heading; clearing it leaves the AI group without a part
    // of speech.
    group.part = QString();
    group.means = *renderings;
    fallback.senseGroups = {group};
    co_return fallback;
}

// None means the call or its decoding failed; an empty list is a real answer, and
// searchTranslateDog still builds a group from it.
QCoro::Task<std::optional<std::vector<QString>>>
TranslateApi::AiTranslateToZh(QString word, std::optional<qint64> deadlineMs) {
    try {
        const Json answer =
            co_await lookUp(QStringLiteral("/apic/sys/ai/zh"), single("word", word), false, deadlineMs);
        co_return textArray(answer);
    } catch (...) {
        logFailure(QStringLiteral("AI 翻译"));
    }
    co_return std::nullopt;
}

// Accepts the list either as a JSON array or as text that itself holds one, such as
// "[\"a\",\"b\"]", which gives two entries. Any other shape ends in the catch below, so the caller
// sees the same empty list for a failure and for an empty answer.
QCoro::Task<std::vector<QString>> TranslateApi::searchAiExplain(QString word) {
    try {
        const Json answer = co_await lookUp(QStringLiteral("/apic/sys/ai/explain"), single("word", word));
        if (answer.is_array()) co_return textArray(answer);
        if (answer.is_string()) {
            const Json inner = parse(answer.get<std::string>());
            if (inner.is_array()) co_return textArray(inner);
        }
        throw DecodeError("无效的响应格式");
    } catch (...) {
        logFailure(QStringLiteral("AI 例句"));
    }
    co_return std::vector<QString>{};
}

QCoro::Task<std::optional<Json>> TranslateApi::WordFrequency(QString word) {
    try {
        Json answer = co_await lookUp(QStringLiteral("/apic/sys/WordFrequency"), single("word", word));
        if (answer.is_null()) co_return std::nullopt;
        co_return std::optional<Json>(requireObject(answer));
    } catch (...) {
        logFailure(QStringLiteral("词频"));
    }
    co_return std::nullopt;
}

// An empty sentence, a null answer and a failure all give an empty object, never null, so the
// caller can look up members without a check first.
QCoro::Task<Json> TranslateApi::WordSentenceTranslate(QString word, QString sentence, QString chinese,
                                                      QString pos) {
    if (sentence.isEmpty()) co_return Json::object();
    try {
        ApiQuery query{{QStringLiteral("word"), word}, {QStringLiteral("sentence"), sentence}};
        // The optional parameters are judged and sent trimmed: " n. " goes out as "n.", and one of
        // blanks alone is left out of the query.
        if (!chinese.trimmed().isEmpty()) query.append({QStringLiteral("chinese"), chinese.trimmed()});
        if (!pos.trimmed().isEmpty()) query.append({QStringLiteral("pos"), pos.trimmed()});
        Json answer = co_await lookUp(QStringLiteral("/apic/sys/WordSentenceTranslate"), query);
        if (answer.is_null()) co_return Json::object();
        co_return requireObject(answer);
    } catch (...) {
        logFailure(QStringLiteral("句中释义"));
    }
    co_return Json::object();
}

QCoro::Task<std::optional<SearchWordsDto>> TranslateApi::searchSpelling(QString key) {
    co_return co_await example(QStringLiteral("/apic/resource/search/spelling"), key);
}
QCoro::Task<std::optional<SearchWordsDto>> TranslateApi::searchPict(QString key) {
    co_return co_await example(QStringLiteral("/apic/resource/search/pict"), key);
}
QCoro::Task<std::optional<SearchWordsDto>> TranslateApi::searchWrods(QString key) {
    co_return co_await example(QStringLiteral("/apic/resource/search/wrods"), key);
}

} // namespace orvan
