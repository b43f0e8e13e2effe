#pragma once
#include <QString>
#include <QVariant>

#include <exception>
#include <optional>
#include <string>

namespace orvan {

// The application's own failure: a Chinese message for the user and a numeric code as text.
class AppException : public std::exception {
public:
    AppException(QString message, QString code, QVariant details = {}, QString stackTrace = {},
                 QVariant context = {});

    static AppException businessException(const QString& code, const QString& message);

    const QString& message() const { return message_; }
    const QString& code() const { return code_; }
    const QVariant& details() const { return details_; }
    const QString& stackTrace() const { return stackTrace_; }
    const QVariant& context() const { return context_; }

    QString toString() const;
    const char* what() const noexcept override { return what_.c_str(); }

    // Turns a caught failure into what the user sees (an error toast unless isShowErrorTip is
    // false), a console line and a crash-log entry "应用异常". Returns the text for the user.
    static QString handle(std::exception_ptr error,
                          const std::optional<AppException>& defaultError = std::nullopt,
                          bool isShowErrorTip = true);

private:
    QString message_;
    QString code_;
    QVariant details_;
    QString stackTrace_;
    QVariant context_;
    std::string what_;
};

// A thrown value that is not an error of the exception kind (the "anything else" group that
// handle answers with "未知错误(-10002)"), for code that has to report a programming error.
struct NonException {
    QString text;
};

} // namespace orvan
