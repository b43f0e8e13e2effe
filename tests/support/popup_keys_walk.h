#pragma once
// Driving a popup with the keyboard as a user does: the global key handler sees every key, Tab
// walks the popup's stops, and a stop is named as the user sees it.
#include "core/kit/focus_frame.h"
#include "core/kit/tap_area.h"
#include "core/shell/key_handler.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace orvan::test {

// Gives the global key handler every key before any widget, installed as an application-wide
// filter: it then sees a key again at each parent the key is passed on to.
struct KeyHandlerInstalled : QObject {
    KeyHandlerInstalled() { qApp->installEventFilter(this); }
    ~KeyHandlerInstalled() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const auto t = event->type();
        if (t == QEvent::KeyPress || t == QEvent::KeyRelease || t == QEvent::ShortcutOverride)
            return KeyHandler::hardwareKeyEventHandler(receiver, event);
        return false;
    }
};

// "popup" for the popup itself, else the widget's object name, else the text of a button (a
// push button's own, or the label inside a tap area).
inline QString stopName(const QWidget* popup, const QWidget* focus) {
    if (!focus) return QStringLiteral("nothing");
    if (focus == popup) return QStringLiteral("popup");
    if (!focus->objectName().isEmpty()) return focus->objectName();
    if (auto* button = qobject_cast<const QPushButton*>(focus)) return button->text();
    if (qobject_cast<const TapArea*>(focus))
        if (auto* label = focus->findChild<QLabel*>()) return label->text();
    return QString::fromLatin1(focus->metaObject()->className());
}

// Checks where the keyboard is, then presses Tab once for each further name in stops, then
// Shift+Tab back to the one before last and Tab to the last again. A button looks different
// while the keyboard is on it (its focus frame).
inline void walkTabStops(const QWidget* popup, const QStringList& stops) {
    QCOMPARE(stopName(popup, QApplication::focusWidget()), stops.first());
    for (int i = 1; i < stops.size(); ++i) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        QCOMPARE(stopName(popup, now), stops[i]);
        if (qobject_cast<QPushButton*>(now) || qobject_cast<TapArea*>(now)) {
            const QImage framed = now->grab().toImage();
            now->clearFocus();
            const QImage plain = now->grab().toImage();
            now->setFocus(Qt::TabFocusReason);
            QVERIFY2(framed != plain, qPrintable(stops[i] + QStringLiteral(" shows no focus frame")));
        }
    }
    if (stops.size() < 3) return;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(stopName(popup, QApplication::focusWidget()), stops[stops.size() - 2]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(stopName(popup, QApplication::focusWidget()), stops.last());
}

// Whether a page's stop shows the focus frame: drawn over the stop, its box (a text field's) or
// its rows (a list's), inside the stop's parent.
inline bool showsFocusFrame(const QWidget* stop) {
    const QWidget* around = stop && stop->parentWidget() ? stop->parentWidget() : stop;
    if (!around) return false;
    for (const FocusFrame* frame : around->findChildren<FocusFrame*>())
        if (frame->isVisible() && frame->width() > 4 && frame->height() > 4) return true;
    return false;
}

// The object names of the stops that Tab reaches from where the keyboard is, count times, each
// checked for its focus frame ("<name> unframed" when it shows none).
inline QStringList tabThrough(int count, bool back = false) {
    QStringList seen;
    for (int i = 0; i < count; ++i) {
        QWidget* from = QApplication::focusWidget();
        if (!from) from = QApplication::activeWindow();
        QTest::keyClick(from, Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* now = QApplication::focusWidget();
        const QString name = now ? now->objectName() : QStringLiteral("nothing");
        seen << (showsFocusFrame(now) ? name : name + QStringLiteral(" unframed"));
    }
    return seen;
}

} // namespace orvan::test
