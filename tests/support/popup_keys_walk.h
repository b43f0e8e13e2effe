#pragma once
// Driving a popup with the keyboard as a user does: the global key handler sees every key, Tab
// walks the popup's stops, and a stop is named as the user sees it.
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

} // namespace orvan::test
