#pragma once
#include <QWidget>

#include <exception>

namespace orvan {

// What the personal lists ("我的收藏", "学习记录") share about their loads: every load carries a
// generation, so that an answer of an older one changes nothing, and the loading flag belongs to
// the newest load.
class PersonalListPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    bool isLoading() const { return loading_; }

Q_SIGNALS:
    // An answer was taken in (or a load failed); tests wait on it.
    void loadFinished();

protected:
    // Shows what the page holds now.
    virtual void refresh() = 0;
    // A load failed after the connection had shown its message. The newest load logs it under the
    // list's name and ends, so later loads can run and the page shows what it still holds; an
    // older load's failure changes nothing.
    void endFailedLoad(quint64 generation, const QString& list, const std::exception& error);

    bool loading_ = false;
    quint64 generation_ = 0;
};

} // namespace orvan
