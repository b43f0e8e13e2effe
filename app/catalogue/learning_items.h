#pragma once
// The learning menu: five modes, one highlighted, and the version at its foot. A tap replaces
// everything in the learning page's navigator with a fresh screen of that mode.
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace orvan {

// The title of the mode whose screen the navigator shows; the menu highlights it.
class CurrentItemName : public QObject {
    Q_OBJECT
public:
    static CurrentItemName& instance();
    QString value() const { return value_; }
    void setValue(const QString& value);
Q_SIGNALS:
    void changed(const QString& value);

private:
    QString value_ = QString::fromUtf8("三千词");
};

class LearningItems : public QWidget {
    Q_OBJECT
public:
    struct Mode {
        QString title;
        int icon; // CataloguePicture::Kind
        std::function<QWidget*()> create;
    };
    // The five modes, top to bottom.
    static const std::vector<Mode>& modes();
    // A fresh first screen of the mode with this title (nullptr for an unknown title).
    static QWidget* createScreen(const QString& title);

    explicit LearningItems(QWidget* parent = nullptr);

    QPushButton* item(const QString& title) const;
    QLabel* versionLabel() const { return version_; }
    // As a tap on the item.
    void choose(const QString& title);

private:
    void highlight();

    std::vector<QPushButton*> items_;
    QLabel* version_ = nullptr;
};

} // namespace orvan
