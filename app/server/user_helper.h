#pragma once
#include <QString>
#include <qcoro/qcorotask.h>

namespace orvan {

// About the current user; holds no state.
class UserHelper {
public:
    // The signed-in user's id ("" when nobody is signed in): the owner of every stored row.
    static QCoro::Task<QString> getUserId();
};

} // namespace orvan
