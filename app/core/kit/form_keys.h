#pragma once
#include <QObject>

namespace orvan {

// The mark of a widget that walks Tab itself: a page's stop (PageKeys), a popup's stop
// (PopupKeys), an embedded web view's key widget. The global key handler lets Tab through to
// such a widget; everywhere else it consumes Tab and enters the shown page's walk.
class FormKeys {
public:
    // The dynamic property that marks the widget for the global key handler.
    static constexpr const char* kFieldProperty = "orvanFormField";
    static bool isFormField(const QObject* receiver);
};

} // namespace orvan
