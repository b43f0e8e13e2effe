#pragma once
#include "core/base/json_fields.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace orvan {

// One answer of the server: its status (0 when none came), status text and body. A JSON
// answer is decoded into its JSON value; any other body stays text (a JSON string).
struct ApiAnswer {
    int status = 0;
    QString statusText;
    json::Json body = json::Json("");

    bool bodyIsEmptyText() const { return body.is_string() && body.get_ref<const std::string&>().empty(); }
};

// The server connection's error value: the HTTP status (-1 when no answer came, 101 while the
// request lock-out is open) and a message.
class ApiException : public std::exception {
public:
    ApiException(int code, QString message);

    int code() const { return code_; }
    const QString& message() const { return message_; }
    // "ApiException(code: <code>, message: <message>)"
    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    int code_;
    QString message_;
    std::string what_;
};

// What a failed call raises: the answer when one came, the message chosen for the user (none
// when none was chosen) and the underlying ApiException, which is also this error's base so
// that callers catching ApiException see both.
class ApiRequestError : public ApiException {
public:
    ApiRequestError(std::optional<ApiAnswer> answer, std::optional<QString> messageText, ApiException cause);

    const std::optional<ApiAnswer>& answer() const { return answer_; }
    const std::optional<QString>& messageText() const { return messageText_; }
    const ApiException& cause() const { return cause_; }

private:
    std::optional<ApiAnswer> answer_;
    std::optional<QString> messageText_;
    ApiException cause_;
};

} // namespace orvan
