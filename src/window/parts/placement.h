#pragma once

#include "settings/settingskeys.h"

#include <QList>
#include <QRect>
#include <optional>

class QWidget;

namespace Settings {
class IniSettings;
}

// Where a top-level window stood and how large it was, kept in corvane.ini's
// [Window] section as "x,y,width,height" (the window without its frame, as it
// is when neither maximised nor minimised), with ",maximized" when it was.
// Without an entry a window keeps its design size, so the first start looks
// as it always did.
namespace Window {

struct Placement
{
    QRect normal;
    bool maximized = false;

    QString text() const;
    // Nothing for a value that is not four whole numbers (and the optional
    // word), or whose size is empty.
    static std::optional<Placement> fromText(const QString &text);
};

// `rect` moved onto the screens there are now: unchanged while a good part
// of its top edge (where the title bar is) lies on one of `screens`, else onto
// the first, shrunk to fit it. A window placed on a screen that has since
// gone comes back where it can be reached.
QRect ontoScreens(const QRect &rect, const QList<QRect> &screens);

// Puts `window` where `key` says (on a screen that is there), then keeps its
// placement in `settings` every time the user closes it; the settings are
// written with the others when the main window closes.
void rememberPlacement(QWidget *window, Settings::IniSettings &settings, const Settings::Key &key);

// Stores `window`'s placement under `key` now.
void storePlacement(const QWidget *window, Settings::IniSettings &settings, const Settings::Key &key);

} // namespace Window
