#include "core/kit/app_style.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QToolTip>
#include <QWidget>

#include <utility>
#include <vector>

namespace orvan {
namespace {
std::vector<std::pair<QString, QString>>& registry() {
    static std::vector<std::pair<QString, QString>> r;
    return r;
}
} // namespace

bool AppStyle::addRules(const QString& name, const QString& rules) {
    for (auto& [key, value] : registry()) {
        if (key == name) {
            value = rules;
            return true;
        }
    }
    registry().emplace_back(name, rules);
    return true;
}

namespace {
class ToolTipStyler : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt's tooltip label, just before it appears, and each time Qt gives it an empty sheet
        // of its own: when it shows a tip for a widget with a sheet, after sizing it, also while
        // the label is already up and only changes its text for the next widget (no new Show
        // comes then). Ours goes back and it is sized again.
        if ((event->type() == QEvent::Show || event->type() == QEvent::StyleChange) &&
            watched->isWidgetType() && watched->objectName() == QLatin1String("qtooltip_label")) {
            auto* tip = static_cast<QWidget*>(watched);
            const QString sheet = AppStyle::toolTipSheet();
            if (tip->styleSheet() != sheet) {
                tip->setStyleSheet(sheet);
                tip->adjustSize();
            }
        }
        return false;
    }
};
} // namespace

QString AppStyle::toolTipSheet() {
    // Qt matches a tooltip by the class name QToolTip only.
    return QStringLiteral("QToolTip { color:#E8E8E8; background-color:#2A2B2E; border:1px solid #4A4B50;"
                          " padding:4px 6px; font-size:12px; font-weight:400; }");
}

void AppStyle::installToolTipStyle() {
    static ToolTipStyler* styler = nullptr;
    if (styler || !qApp) return;
    styler = new ToolTipStyler;
    styler->setParent(qApp);
    qApp->installEventFilter(styler);
    // A tip drawn before its sheet arrives, or by a style that ignores sheets, takes the same
    // dark colours from the palette instead of Qt's light yellow.
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor(0x2A, 0x2B, 0x2E));
    tips.setColor(QPalette::ToolTipText, QColor(0xE8, 0xE8, 0xE8));
    tips.setColor(QPalette::Window, QColor(0x2A, 0x2B, 0x2E));
    tips.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xE8));
    QToolTip::setPalette(tips);
}

QString AppStyle::rules() {
    QString out;
    for (const auto& [key, value] : registry())
        out += value + QLatin1Char('\n');
    return out;
}

} // namespace orvan
