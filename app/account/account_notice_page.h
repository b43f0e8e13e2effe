#pragma once
#include <QWidget>

namespace orvan {

class AccountLayoutPage;

// A sign-in road page that is not built yet ("/register", "/forgetPassword"): the account frame
// with its window buttons, a short notice and the page's own links, so the user always has a
// way back. Esc leads back to the sign-in page as well.
class AccountNoticePage : public QWidget {
    Q_OBJECT
public:
    enum class Kind { registration, recovery };
    explicit AccountNoticePage(Kind kind, QWidget* parent = nullptr);
    AccountLayoutPage* frame() const { return frame_; }

private:
    AccountLayoutPage* frame_;
};

} // namespace orvan
