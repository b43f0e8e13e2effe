/*
 * Builds a one-line text field and a centred placeholder for empty views. The field wraps a line
 * edit, passes its text changes and Return presses to the caller's callbacks, and watches its
 * focus through an event filter. Focus changes go through one setter, which keeps the last state
 * and announces changes on the event bus. The placeholder is independent of the field and only
 * lays out its children.
 */
#include "core/kit/ov_input_field.h"

#include "core/base/event_bus.h"
#include "core/kit/kit_icons.h"
#include "core/kit/view_extensions.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace orvan {

OvInputField::OvInputField(const QString& hint, std::function<void(const QString&)> onChanged,
                           std::function<void(const QString&)> onSubmitted, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ovInputField"));
    setAttribute(Qt::WA_StyledBackground, true);
    // Selected by the class, not the object name: callers name their fields, and a renamed field
    // lost its box and border (the user could not see where to type).
    setStyleSheet(QStringLiteral(
        "orvan--OvInputField { background:#242425; border:1px solid #0082F9; border-radius:8px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(17, 10, 17, 10);
    edit_ = new QLineEdit;
    edit_->setPlaceholderText(hint);
    edit_->setFrame(false);
    edit_->setTextMargins(0, 0, 0, 0);
    edit_->setStyleSheet(QStringLiteral(
        "QLineEdit { color:#FFFFFF; font-size:14px; background:transparent; border:none; padding:0; }"));
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::PlaceholderText, QColor(0x95, 0x95, 0x95));
    edit_->setPalette(pal);
    layout->addWidget(edit_);
    edit_->installEventFilter(this);
    // textChanged also fires when code sets the text, so onChanged is not limited to typing.
    connect(edit_, &QLineEdit::textChanged, this, [onChanged](const QString& t) {
        if (onChanged) onChanged(t);
    });
    connect(edit_, &QLineEdit::returnPressed, this, [this, onSubmitted] {
        if (onSubmitted) onSubmitted(edit_->text());
    });
    QPointer<QLineEdit> guard(edit_);
    // Waits one event-loop turn so the caller can lay out and show the field first; one still
    // hidden by then does not take the focus.
    QTimer::singleShot(0, edit_, [guard] {
        if (guard && guard->isVisible()) guard->setFocus();
    });
}

// The line edit is deleted later, by the base destructor, when this class's eventFilter() can no
// longer run, so the release is sent here.
OvInputField::~OvInputField() {
    // Destroyed with the focus: the player keys must not stay suspended.
    if (focused_) eventBus().emit(events::keyMappingBlocking, false);
}

// Repeats emit nothing: FocusIn, FocusIn, FocusOut sends true, then false. The state is stored
// before the emit, so a handler that moves the focus meets the new value.
void OvInputField::setFocused(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    eventBus().emit(events::keyMappingBlocking, focused);
}

bool OvInputField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn)
            setFocused(true);
        else if (event->type() == QEvent::FocusOut)
            setFocused(false);
    }
    // The event is only observed; the line edit still handles it.
    return QWidget::eventFilter(watched, event);
}

EmptyWidget::EmptyWidget(const QString& text, QWidget* action, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("emptyWidget"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#emptyWidget { background:#191919; }"));
    auto* col = new QVBoxLayout(this);
    // Equal stretches above and below keep the group vertically centred.
    col->addStretch(1);
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("emptyPicture"));
    picture->setFixedSize(167, 132);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(KitIcons::pixmap(KitIcon::emptyBox, 110, QColor(0x5A, 0x5F, 0x6A)));
    col->addWidget(picture, 0, Qt::AlignHCenter);
    col->addSpacing(20);
    auto* label = makeLabel(text, QStringLiteral("#FFFCFE"), 14);
    label->setObjectName(QStringLiteral("emptyText"));
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(label, 0, Qt::AlignHCenter);
    // The layout makes this widget the action's parent, and so its owner; without an action no
    // extra gap is added.
    if (action) {
        col->addSpacing(20);
        col->addWidget(action, 0, Qt::AlignHCenter);
    }
    col->addStretch(1);
}

} // namespace orvan
