#include "font_warm_up.h"

#include <QFontDatabase>
#include <QStringList>

FontWarmUp::FontWarmUp()
    : thread_([] {
          // Reads the configuration and lists the fonts; the font database locks itself, so the
          // UI thread waits here only if it needs a font before the list is done.
          QFontDatabase::families();
      }) {}

FontWarmUp::~FontWarmUp() {
    thread_.join();
}
