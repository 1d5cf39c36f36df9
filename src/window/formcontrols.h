#pragma once

class QLabel;
class QString;

namespace Window {

// Labels size themselves to their text.
void setLabelText(QLabel *label, const QString &text);

} // namespace Window
