#pragma once
// Screen tests save their pictures into one folder, drawn with the Chinese fonts the program uses,
// so that a person can look at them.
#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTest>

namespace orvan::test {

inline void prepareScreenshots(const QString& dir) {
    QDir().mkpath(dir);
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")});
    QApplication::setFont(font);
}

// True while an animation below the object runs towards its end (a popup sliding in, a fade);
// one that loops for ever (a spinner) never ends and is not waited for. An animation that is a
// plain member of a widget, without a parent, is not seen.
inline bool animationRunning(const QObject* root) {
    for (const QAbstractAnimation* a : root->findChildren<QAbstractAnimation*>())
        if (a->state() == QAbstractAnimation::Running && a->loopCount() >= 0) return true;
    return false;
}

// Waits until what a picture of the widget would show has stopped moving: the widget shown, no
// animation below it running, and the layouts and updates already asked for handled.
inline bool settledForPicture(QWidget* root, int timeoutMs = 20000) {
    const bool still =
        QTest::qWaitFor([root] { return root->isVisible() && !animationRunning(root); }, timeoutMs);
    QCoreApplication::sendPostedEvents();
    return still;
}

// A grabbed widget (QPixmap) or a picture read back from the screen (QImage).
template <typename Picture>
bool saveScreenshot(const Picture& shot, const QString& dir, const QString& name) {
    return shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace orvan::test
