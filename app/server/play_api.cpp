/*
 * Sends learning reports and reduces each answer to whether its own "status" member is 200.
 * Nothing is caught here, so besides true and false a caller must expect exceptions.
 */
#include "play_api.h"

#include "core/base/log.h"

namespace orvan {
using namespace json;

namespace {
bool reportAccepted(const Json& answer) {
    const Json& object = requireObject(answer);
    auto it = object.find("status");
    // Read as a double, so 200 and 200.0 both count; the text "200" gives false. An answer that is
    // no object raises DecodeError.
    return it != object.end() && it->is_number() && it->get<double>() == 200;
}

} // namespace

QCoro::Task<bool> PlayApi::AddPlayLog(ApiQuery query) {
    const Json answer = co_await ApiClient::instance().get(QStringLiteral("/apic/play/log/add"), query, true,
                                                           std::nullopt, true);
    Log::debug(QStringLiteral("学习上报应答: ") + QString::fromStdString(answer.dump()));
    co_return reportAccepted(answer);
}

QCoro::Task<bool> PlayApi::AddPlayWordLog(std::vector<WordLogDto> words) {
    Json list = Json::array();
    // An empty list is still posted, as {"Words": []}.
    for (const WordLogDto& w : words)
        list.push_back(w.toMap());
    Json body;
    body["Words"] = list;
    const Json answer = co_await ApiClient::instance().post(QStringLiteral("/apic/play/log/add/word/log"),
                                                            body, std::nullopt, true);
    co_return reportAccepted(answer);
}

} // namespace orvan
