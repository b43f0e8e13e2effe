#pragma once
#include "api_client.h"
#include "translate_records.h"

namespace orvan {

// Look-ups behind the translation and dictionary panel. None shows a loading toast.
class TranslateApi {
public:
    // The dictionary entry; on any failure the AI translation stands in (none when it fails too).
    // Both share one wait, the client's total time-out: the panel has its entry or none by then.
    static QCoro::Task<std::optional<SearchTranslateDogDto>> searchTranslateDog(QString word);
    // deadlineMs: the Clock time by which the answer must be in (none: the client's own limit).
    static QCoro::Task<std::optional<std::vector<QString>>>
    AiTranslateToZh(QString word, std::optional<qint64> deadlineMs = std::nullopt);
    static QCoro::Task<std::vector<QString>> searchAiExplain(QString word);
    static QCoro::Task<std::optional<json::Json>> WordFrequency(QString word);
    // The word explained in its sentence. The line's own Chinese subtitle and the part of speech
    // the panel shows go with it when there are any ("chinese", "pos"): a server without an AI
    // explanation (the local stand-in) answers with them instead of making one up.
    static QCoro::Task<json::Json> WordSentenceTranslate(QString word, QString sentence, QString chinese = {},
                                                         QString pos = {});
    static QCoro::Task<std::optional<SearchWordsDto>> searchSpelling(QString key);
    static QCoro::Task<std::optional<SearchWordsDto>> searchPict(QString key);
    static QCoro::Task<std::optional<SearchWordsDto>> searchWrods(QString key);
};

} // namespace orvan
