/*
 * Keeps one process-wide factory pointer, null until install sets it; installing again replaces it
 * without deleting the old one.
 */
#include "player_page_factory.h"

namespace orvan {
namespace {
PlayerPageFactory*& current() {
    static PlayerPageFactory* factory = nullptr;
    return factory;
}
} // namespace

PlayerPageFactory* PlayerPageFactory::installed() {
    return current();
}

void PlayerPageFactory::install(PlayerPageFactory* factory) {
    current() = factory;
}

} // namespace orvan
