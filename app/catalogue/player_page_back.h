#pragma once
// The way back from a player page, whichever stack opened it.
class QWidget;

namespace orvan {

// The nested navigator that holds the page pops it; a page opened above the whole window (from
// the personal page) is closed by the root stack; otherwise the learning navigator goes back.
// False when none of them took the page: it asks its owner to close it.
bool leavePlayerPage(QWidget* page);

} // namespace orvan
