/*
 * Builds the server connection's error values, fixing their text at construction.
 */
#include "api_exception.h"

namespace orvan {

ApiException::ApiException(int code, QString message) : code_(code), message_(std::move(message)) {
    // what() hands out what_'s buffer, so the text is stored.
    what_ = toString().toStdString();
}

QString ApiException::toString() const {
    return QStringLiteral("ApiException(code: %1, message: %2)").arg(code_).arg(message_);
}

// The base copies cause before cause_ takes it by move.
ApiRequestError::ApiRequestError(std::optional<ApiAnswer> answer, std::optional<QString> messageText,
                                 ApiException cause)
    : ApiException(cause), answer_(std::move(answer)), messageText_(std::move(messageText)),
      cause_(std::move(cause)) {}

} // namespace orvan
