/*
 * Reads the mark; a null or unmarked receiver gives false.
 */
#include "core/kit/form_keys.h"

#include <QVariant>

namespace orvan {

bool FormKeys::isFormField(const QObject* receiver) {
    return receiver && receiver->property(kFieldProperty).toBool();
}

} // namespace orvan
