#pragma once

class QLabel;
class QString;

namespace App {

// Labels size themselves to their text.
void setLabelText(QLabel *label, const QString &text);

} // namespace App
