#pragma once
#include <QWidget>

#include <functional>

class QLineEdit;

namespace orvan {

// The dark one-line text field. Its focus suspends the player keys ("key_mapping_blocking"),
// and it gives them back when it loses the focus or is destroyed while focused.
class OvInputField : public QWidget {
    Q_OBJECT
public:
    OvInputField(const QString& hint, std::function<void(const QString&)> onChanged,
                 std::function<void(const QString&)> onSubmitted = {}, QWidget* parent = nullptr);
    ~OvInputField() override;
    QLineEdit* lineEdit() const { return edit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFocused(bool focused);
    QLineEdit* edit_;
    bool focused_ = false;
};

// The empty-state view: picture, text and an optional action.
class EmptyWidget : public QWidget {
    Q_OBJECT
public:
    explicit EmptyWidget(const QString& text, QWidget* action = nullptr, QWidget* parent = nullptr);
};

} // namespace orvan
