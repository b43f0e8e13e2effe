/*
 * Gives an application failure its text form and turns a caught exception into a user message, a
 * log line and a crash record. handle rethrows the stored exception and sorts it by type, from
 * AppException through programming errors and other standard exceptions to thrown values of any
 * kind. The returned text can be shorter than the toast, which may add a code.
 */
#include "core/base/app_exception.h"

#include "core/base/crash_handler.h"
#include "core/base/log.h"
#include "core/base/message_sink.h"
#include "core/base/spawn.h"

#include <typeinfo>

namespace orvan {
namespace {
QString orNull(const QVariant& v) {
    return v.isValid() && !v.isNull() ? v.toString() : QStringLiteral("null");
}
QString orNull(const QString& s) {
    return s.isEmpty() ? QStringLiteral("null") : s;
}

// The record is started and not awaited, which lets handle remain an ordinary function that
// returns its text directly.
void recordCrash(const QString& text) {
    spawn(CrashHandler::logError(QStringLiteral("应用异常"), text), QStringLiteral("AppException::handle"));
}
} // namespace

AppException::AppException(QString message, QString code, QVariant details, QString stackTrace,
                           QVariant context)
    : message_(std::move(message)), code_(std::move(code)), details_(std::move(details)),
      stackTrace_(std::move(stackTrace)), context_(std::move(context)) {
    // what() must hand out a pointer that stays valid and must not throw, so the text is built
    // once here, after the members toString reads are set.
    what_ = toString().toStdString();
}

AppException AppException::businessException(const QString& code, const QString& message) {
    return AppException(message, code);
}

QString AppException::toString() const {
    // The arg overload with several strings replaces all markers in one pass, so a "%2" inside a
    // message is left alone.
    return QStringLiteral("AppException(message: %1, code: %2, details: %3, stackTrace: %4, context: %5)")
        .arg(message_, code_, orNull(details_), orNull(stackTrace_), orNull(context_));
}

QString AppException::handle(std::exception_ptr error, const std::optional<AppException>& defaultError,
                             bool isShowErrorTip) {
    // Programming errors (a failed conversion, a range error) and plain thrown values are not
    // failures of the exception kind: the user sees the generic unknown error.
    auto unknown = [&](const QString& valueText) {
        const QString text = QStringLiteral("未知错误(-10002)");
        Log::error(QStringLiteral("未知错误：") + valueText);
        if (isShowErrorTip) MessageSink::instance().error(text);
        recordCrash(valueText);
        return text;
    };
    try {
        // Rethrowing a null exception_ptr is undefined, so a null error is turned into a
        // NonException and ends as an unknown error.
        if (!error) throw NonException{QStringLiteral("null")};
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        Log::error(e.message() + QStringLiteral("(") + e.toString() + QStringLiteral(")"));
        if (isShowErrorTip)
            MessageSink::instance().error(e.message() + QStringLiteral("(") + e.code() + QStringLiteral(")"));
        recordCrash(e.toString());
        // For message "M" and code "12" the toast reads "M(12)", while the caller gets "M".
        return e.message();
    } catch (const std::bad_cast& e) {
        return unknown(QString::fromUtf8(e.what()));
    } catch (const std::logic_error& e) {
        // Also takes derived types such as std::out_of_range. This handler and the bad_cast one
        // must stay ahead of std::exception, their base, or the user would see the raw error text.
        return unknown(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        const QString errorText = GuardedScope::describe(std::current_exception());
        if (!defaultError) {
            Log::error(QStringLiteral("系统错误：") + errorText);
            if (isShowErrorTip) MessageSink::instance().error(QStringLiteral("系统错误：") + errorText);
            recordCrash(errorText);
            return errorText;
        }
        // With a default error the user sees its message and code; the real cause goes to the log
        // and the crash record.
        const QString shown =
            defaultError->message() + QStringLiteral("(") + defaultError->code() + QStringLiteral(")");
        Log::error(shown + QStringLiteral(" ") + errorText);
        if (isShowErrorTip) MessageSink::instance().error(shown);
        recordCrash(errorText);
        return defaultError->message();
    } catch (const NonException& e) {
        return unknown(e.text);
    } catch (...) {
        return unknown(GuardedScope::describe(std::current_exception()));
    }
}

} // namespace orvan
