#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace orvan {

class ModalOverlay;

// The update popup: the offered version with its list of changes, "下次再说" and "立即更新".
// The forced form has neither the close mark nor "下次再说" and cannot be closed.
class CheckUpdate : public QWidget {
    Q_OBJECT
public:
    explicit CheckUpdate(bool forceUpdate, std::function<void()> close = {}, QWidget* parent = nullptr);

    // The version check of the three callers. Completes when the toast is shown, when nothing
    // is to be shown, or when the popup has closed; fails when the server gave no answer.
    // Only one popup at a time: a call while one is open does nothing, except that a forced
    // update (HTTP 426) replaces an open plain popup.
    static QCoro::Task<void> show(bool forceUpdate = false, bool ifNewVersionTip = true,
                                  bool isValidateSkipVersion = false);
    // The silent check that the resource module runs once after its first frame.
    static void runSilentCheckAfterFirstFrame(QWidget* module);
    // The open popup, or nullptr.
    static CheckUpdate* current();
    // The upgrade text as the popup lists it: lines trimmed, blank ones dropped.
    static QStringList updateLines(const std::optional<QString>& upgradeText);

    bool forceUpdate() const { return forceUpdate_; }
    bool checking() const { return checking_; }
    QString currentVersion() const { return currentVersion_; }
    QString newVersion() const { return newVersion_; }
    QStringList lines() const { return lines_; }
    QString headline() const;
    QWidget* laterButton() const { return laterButton_; }
    QWidget* updateButton() const { return updateButton_; }
    QWidget* closeMark() const { return closeMark_; }
    void later();
    void updateNow();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QCoro::Task<void> checkVersion();
    void handleUpgradeCancel();
    void rebuild();

    bool forceUpdate_;
    std::function<void()> close_;
    QString currentVersion_;
    QString newVersion_;
    QStringList lines_;
    bool checking_ = false;
    QStackedLayout* stack_;
    QWidget* checkingView_;
    QWidget* resultView_;
    QLabel* headline_;
    QWidget* changes_;
    QLabel* changeList_;
    QWidget* buttons_;
    QWidget* laterButton_ = nullptr;
    QWidget* updateButton_ = nullptr;
    QWidget* closeMark_ = nullptr;
};

} // namespace orvan
