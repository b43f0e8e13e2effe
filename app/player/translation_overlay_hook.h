#pragma once
#include "store/entity_records.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvan {

// What a page asks of the translation panel: the selected text, the page, the sentence it came
// from, the media and the line.
struct TranslationRequest {
    QString text;
    QPointer<QWidget> context;
    std::function<void()> onClose;
    QString sentence;
    QString videoPath;
    std::optional<Subtitle> subtitle;
    std::optional<bool> isSentence;
    std::optional<QString> abbr;
    bool canCollection = true;
};

// The players open the translation panel from a selection and close it before a sentence step.
// The panel lives in a folder above the players, so the composition root installs how to open
// and close it; until then both do nothing.
class TranslationOverlayHook {
public:
    static void install(std::function<void()> close);
    static void installShow(std::function<void(const TranslationRequest&)> show);
    static void closeTranslationOverlay();
    static void showTranslationDialog(const TranslationRequest& request);

    // Whether the panel's settings show the Chinese explanation section (the server-video page
    // shows its AI translation button only then). The panel's settings live with the panel, so
    // their read is installed too; without one the section counts as shown.
    static void installChineseExplanationRead(std::function<QCoro::Task<bool>()> read);
    static QCoro::Task<bool> isChineseExplanationShown();
};

} // namespace orvan
