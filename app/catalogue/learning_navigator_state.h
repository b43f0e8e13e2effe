#pragma once
// The one way in which the learning catalogue's screens and the players reach the learning
// page's nested navigator.
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>

namespace orvan {

class NestedNavigator;

class LearningNavigatorState {
public:
    using OnBack = std::function<void(const QVariantMap& result)>;

    // Pushes the page and returns at once. When the page is popped, onBack (if given) gets the
    // result it was popped with (an empty map when none), as a step after the pop. Without a
    // learning page on screen the page is deleted and nothing else happens.
    static void push(QWidget* page, OnBack onBack = {});
    // Pops the top page with the result when the navigator holds more than one page; otherwise
    // nothing (never closes the learning page itself). True when a page was popped.
    static bool back(const QVariantMap& result = {});
    // Makes the page the navigator's only page.
    static void pushAndRemoveAll(QWidget* page);

    // The learning page's navigator while one is on screen, else nullptr. Set by the learning
    // page; at most one exists at a time.
    static NestedNavigator* navigator();
    static void setNavigator(NestedNavigator* navigator);

private:
    static QPointer<NestedNavigator>& key();
};

} // namespace orvan
