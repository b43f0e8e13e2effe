#pragma once
#include "core/base/message_sink.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QTimer;
class QLabel;
class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace orvan {

enum class MessageType { success, error };

// One toast: icon and text on a dark panel. It fades and slides in when first shown and, if
// still shown after its duration, fades out and runs its callback.
class MessageToast : public QWidget {
    Q_OBJECT
public:
    MessageToast(const QString& text, MessageType type, int durationMs, int fadeMs,
                 std::function<void()> onFadedOut, QWidget* parent = nullptr);
    // Room left above and below the panel for its shadow: the panel's top edge is y() + kShadowTop.
    static constexpr int kShadowTop = 4, kShadowBottom = 10;
    MessageType type() const { return type_; }
    int panelTop() const { return y() + kShadowTop; }
    int panelHeight() const { return height() - kShadowTop - kShadowBottom; }
    QString text() const;
    // Moves the toast to its band; the first placement plays the entrance.
    void placeAt(const QPoint& position);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MessageType type_;
    int fadeMs_;
    bool placed_ = false;
    QLabel* label_;
    QGraphicsOpacityEffect* opacity_;
    QPointer<QPropertyAnimation> slide_;
};

// The success and error toasts of the whole application, stacked at the top of the window
// (band i at 50 + 60·i pixels, or lower when the toast above is taller than its band) on one
// overlay layer that exists only while toasts are queued.
class MessageManager : public QObject, public MessageSink {
    Q_OBJECT
public:
    explicit MessageManager(int durationMs = 3000, int fadeMs = 300, QObject* parent = nullptr);
    ~MessageManager() override;

    static MessageManager& instance();
    // Makes the shared manager the application's message sink.
    static void install();

    void success(const QString& text) override;
    void error(const QString& text) override;
    // The UI kit's warning toast in the middle of the window, for its duration; not stacked with
    // the success and error toasts.
    void warning(const QString& text, int durationMs) override;

    struct Item {
        qint64 id;
        QString text;
        MessageType type;
        int duration;   // seconds
        quint64 serial; // tells apart items that share an id
    };
    const QList<Item>& queue() const { return queue_; }
    QWidget* layer() const { return layer_; }
    // The toasts on the layer, oldest first.
    QList<MessageToast*> toasts() const;

    // Removes every item of the id (its timer does this after the duration).
    void removeMessage(qint64 id);

private:
    void addMessage(const QString& text, MessageType type);
    void showMessages();
    void setMessageTimer(qint64 id);
    void rebuild();

    int durationMs_;
    int fadeMs_;
    quint64 nextSerial_ = 0;
    qint64 lastId_ = 0;
    QList<Item> queue_;
    std::map<qint64, QTimer*> timers_;
    QPointer<QWidget> layer_;
    std::map<quint64, QPointer<MessageToast>> views_;
};

} // namespace orvan
