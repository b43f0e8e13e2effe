#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace orvan {

// Keyboard conventions of a form: Tab and Shift+Tab move between its fields in the given order
// (wrapping around), Enter or Return in a field submits. Everywhere else Tab stays consumed by
// the global key handler, which lets it through only to a widget marked as a form field.
class FormKeys : public QObject {
    Q_OBJECT
public:
    // The dynamic property that marks a form field for the global key handler.
    static constexpr const char* kFieldProperty = "orvanFormField";
    static bool isFormField(const QObject* receiver);

    // Installs the conventions on the fields (owned by the first field's form); submit runs on Enter.
    static FormKeys* install(QWidget* form, QList<QWidget*> fields, std::function<void()> submit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FormKeys(QWidget* form, QList<QWidget*> fields, std::function<void()> submit);
    void move(QObject* from, bool forward);

    QList<QPointer<QWidget>> fields_;
    std::function<void()> submit_;
};

} // namespace orvan
