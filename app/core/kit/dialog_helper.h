#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvan {

// The observable state of one open confirm dialog, registered under the dialog's tag.
class DialogConfirmStateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConfirmEnabled READ isConfirmEnabled WRITE setConfirmEnabled NOTIFY changed)
    Q_PROPERTY(bool isCancelEnabled READ isCancelEnabled WRITE setCancelEnabled NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText WRITE setConfirmText NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText WRITE setCancelText NOTIFY changed)
public:
    explicit DialogConfirmStateController(QObject* parent = nullptr) : QObject(parent) {}

    bool isConfirmEnabled() const { return isConfirmEnabled_; }
    bool isCancelEnabled() const { return isCancelEnabled_; }
    QString confirmText() const { return confirmText_; }
    QString cancelText() const { return cancelText_; }

    void setConfirmEnabled(bool v);
    void setCancelEnabled(bool v);
    void setConfirmText(const QString& v);
    void setCancelText(const QString& v);
    // The busy switch while the confirm work runs: both buttons off (or on) and a new label.
    void setHanding(bool busy, const QString& text);

Q_SIGNALS:
    void changed();

private:
    bool isConfirmEnabled_ = false;
    bool isCancelEnabled_ = false;
    QString confirmText_ = QString::fromUtf8("确定");
    QString cancelText_ = QString::fromUtf8("取消");
};

struct ConfirmDialogOptions {
    QString cancelText = QString::fromUtf8("取消");
    QString confirmText = QString::fromUtf8("保存");
    bool isConfirmEnabled = false;
    std::function<void()> onCancel;
    // Enter or Return anywhere in the dialog does what a click on the confirm button does (and
    // nothing while it is off). Off for dialogs whose content handles Enter itself.
    bool enterConfirms = false;
};

// The screens' modal dialogs, all on the window's overlay host.
class DialogHelper {
public:
    // Opens a tagged confirm dialog and returns its tag at once. The confirm button does not
    // close the dialog; its caller dismisses it when the work is done.
    static QString showConfirmDialog(const QString& title, QWidget* content, std::function<void()> onConfirm,
                                     qreal width, ConfirmDialogOptions options = {});
    // Closes the dialog of this tag (or, without a tag, the most recently opened one) and
    // forgets its state. It never closes any other overlay.
    static void dismissConfirmDialog(const std::optional<QString>& tag = std::nullopt);
    static void withTag(const std::optional<QString>& tag,
                        const std::function<void(DialogConfirmStateController*)>& action);
    static DialogConfirmStateController* controller(const QString& tag);
    static std::optional<QString> currentTag();
    static QStringList openTags();
    static QWidget* dialogOf(const QString& tag);

    static QWidget* showPromptlDialog(const QString& text, std::function<void()> onConfirm);
    // A title, a text and "知道了": something the learner is told (Enter, Esc or a tap outside
    // closes it too).
    static QWidget* showNotice(const QString& title, const QString& text);
    static QWidget* showCompletedDialog(QWidget* content, std::function<void()> onClose);
    static QWidget* message();
    static void showErrorMessage(const QString& text);
    // items: maps with "name" and "error".
    static QWidget* errorDetail(const QList<QVariantMap>& items);
    static QString errorDetailLine(int index, const QVariantMap& item);

    // One blocking wait overlay at a time; a second show while one is shown does nothing.
    // True when this call opened the overlay.
    static bool showWaitForm(const QString& text);
    static void closeWaitForm();
    static QWidget* waitForm();

    // Forgets every tag and closes the dialogs (tests).
    static void resetForTest();
};

// Shows the wait overlay for as long as it lives, so the overlay is closed on every path of
// its owner, errors and early returns included.
class WaitFormGuard {
public:
    explicit WaitFormGuard(const QString& text) : owner_(DialogHelper::showWaitForm(text)) {}
    ~WaitFormGuard() {
        if (owner_) DialogHelper::closeWaitForm();
    }
    WaitFormGuard(const WaitFormGuard&) = delete;
    WaitFormGuard& operator=(const WaitFormGuard&) = delete;

private:
    bool owner_;
};

} // namespace orvan
