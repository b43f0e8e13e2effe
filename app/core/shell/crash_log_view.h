#pragma once
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "core/kit/modal_overlay.h"

class QLabel;
class QVBoxLayout;

namespace orvan {

// Route "/crash-logs": the crash-log files with their statistics; view, export, delete, export
// all, clean, and record a test error. Every change is followed by a full reload from disk.
class CrashLogView : public QWidget {
    Q_OBJECT
public:
    // Asks where to save (the suggested file name in, the chosen path out; none when cancelled).
    using SaveChooser = std::function<QCoro::Task<std::optional<QString>>(QString suggestedName)>;
    explicit CrashLogView(SaveChooser chooser = {}, QWidget* parent = nullptr);

    QCoro::Task<void> loadCrashLogs();
    QCoro::Task<void> cleanOldLogs();
    QCoro::Task<void> exportAllLogs();
    QCoro::Task<void> triggerTestCrash();
    QCoro::Task<void> viewLog(QFileInfo file);
    QCoro::Task<void> exportLog(QFileInfo file);
    QCoro::Task<void> deleteLog(QFileInfo file);

    const QList<QFileInfo>& files() const { return files_; }
    const QVariantMap& stats() const { return stats_; }
    bool isLoading() const { return loading_; }
    // The messages shown so far, as (title, text).
    const QList<QPair<QString, QString>>& messages() const { return messages_; }
    QWidget* detailDialog() const;
    // The texts shown by the statistics panel, by label.
    QString statText(const QString& label) const;
    QString listPlaceholderText() const;

private:
    void showMessage(const QString& title, const QString& text);
    // A log's text; none when it cannot be read (the message says so) or the view has closed.
    QCoro::Task<std::optional<QString>> readLog(QFileInfo file);
    // Runs one of the view's actions; when it fails, the message says `failure` and the reason.
    QCoro::Task<void> sayingFailure(QCoro::Task<void> action, QString failure);
    // Asks where to save (suggestedName first), writes the text there and says where (savedTo).
    QCoro::Task<void> saveText(QString text, QString suggestedName, QString savedTo);
    // The steps of viewLog, exportLog and exportAllLogs.
    QCoro::Task<void> showLog(QFileInfo file);
    QCoro::Task<void> saveLog(QFileInfo file);
    QCoro::Task<void> saveAllLogs();
    void render();
    QWidget* buildCard(const QFileInfo& file);

    SaveChooser chooser_;
    QList<QFileInfo> files_;
    QVariantMap stats_;
    bool loading_ = false;
    QList<QPair<QString, QString>> messages_;
    QVBoxLayout* listLayout_;
    QWidget* statsPanel_;
    QWidget* statsBody_ = nullptr;
    QLabel* placeholder_;
    QPointer<ModalOverlay> detail_;
};

// Route "/error": signs the user out and offers one way back to the sign-in page.
class AppError : public QWidget {
    Q_OBJECT
public:
    enum class AppErrorType { kickedOffline };
    explicit AppError(QString message, AppErrorType type = AppErrorType::kickedOffline,
                      QWidget* parent = nullptr);
    QString message() const { return message_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString message_;
};

} // namespace orvan
