#pragma once
// Screen tests save their pictures into one folder, drawn with the Chinese fonts the program uses,
// so that a person can look at them.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace orvan::test {

inline void prepareScreenshots(const QString& dir) {
    QDir().mkpath(dir);
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")});
    QApplication::setFont(font);
}

// A grabbed widget (QPixmap) or a picture read back from the screen (QImage).
template <typename Picture>
bool saveScreenshot(const Picture& shot, const QString& dir, const QString& name) {
    return shot.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace orvan::test
