#pragma once
#include <QString>

namespace orvan {

// The application's one style sheet. Widgets register their rules here (once, when the library
// loads) instead of each carrying a sheet of its own, and the start-up applies the whole sheet to
// the application once, before the first view exists. Qt styles a widget that has a sheet of its
// own again, with everything inside it, each time it or one of its parents is put into a layout,
// and pages are built bottom-up: with per-widget sheets the sign-in page took tens of
// milliseconds to build before its first frame.
class AppStyle {
public:
    // Adds rules under a name; the same name again replaces its rules. Returns true, so that a
    // file can register its rules in a static initialiser.
    static bool addRules(const QString& name, const QString& rules);
    // Every registered rule, in the order of registration.
    static QString rules();
    // Gives every tooltip the application's opaque dark look, whatever the sheets of the widget
    // it belongs to say: a tooltip inherits its widget's sheet, and a transparent background (or
    // white text) from there leaves it a black box without a compositor (or unreadable).
    static void installToolTipStyle();
    static QString toolTipSheet();
};

} // namespace orvan
