/*
 * Lists, deletes and adds words through three server calls that share one wrapper. Each method
 * starts its request and hands the task to wordListCall with a label for the log and a reader that
 * turns the JSON into the result type. Unlike an empty result, a failure reaches the caller as an
 * exception.
 */
#include "word_relevance_api.h"

#include "core/base/log.h"
#include "core/base/spawn.h"

namespace orvan {
using namespace json;

namespace {
// Runs one word-list operation: its answer and failure go to the log, the failure is raised again.
template <typename T, typename Read>
QCoro::Task<T> wordListCall(QCoro::Task<Json> call, QString what, Read read) {
    std::exception_ptr failure;
    T result{};
    try {
        const Json answer = co_await std::move(call);
        Log::debug(what + QStringLiteral(" 应答: ") + QString::fromStdString(answer.dump()));
        // The reader runs inside the try, so an answer of the wrong shape is logged and raised
        // like a failed request.
        result = read(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::error(what + QStringLiteral(" 失败: ") + GuardedScope::describe(failure));
        std::rethrow_exception(failure);
    }
    co_return result;
}

// Turns [{"word": "Apple"}] into {"apple"}, keeping the server's order and any duplicates. One
// entry without a text "word" fails the whole list.
std::vector<QString> lowerWords(const Json& answer) {
    std::vector<QString> words;
    for (const Json& item : requireArray(answer)) {
        const Json& entry = requireObject(item);
        const Json* word = member(entry, "word");
        if (!word) missing("word");
        if (!word->is_string()) fail("word", "文本");
        words.push_back(QString::fromStdString(word->get<std::string>()).toLower());
    }
    return words;
}
} // namespace

QCoro::Task<std::vector<QString>> WordRelevanceApi::list() {
    co_return co_await wordListCall<std::vector<QString>>(
        ApiClient::instance().get(QStringLiteral("/apic/new/word/list")), QStringLiteral("生词列表"),
        lowerWords);
}

QCoro::Task<bool> WordRelevanceApi::delNewWord(QString word) {
    ApiQuery query{{QStringLiteral("word"), word}};
    co_return co_await wordListCall<bool>(
        ApiClient::instance().get(QStringLiteral("/apic/new/word/dele"), query), QStringLiteral("删除生词"),
        asFlag);
}

QCoro::Task<bool> WordRelevanceApi::addNewWord(QString word, QString sentence, QString pictureKey) {
    Json body;
    // JSON names are case-sensitive, so the mixed spelling of these three keys must stay as it is.
    body["word"] = word.toStdString();
    body["Subtitle"] = sentence.toStdString();
    body["VideoPrintscreen"] = pictureKey.toStdString();
    co_return co_await wordListCall<bool>(
        ApiClient::instance().post(QStringLiteral("/apic/new/word/AddWord"), body),
        QStringLiteral("添加生词"), asFlag);
}

} // namespace orvan
