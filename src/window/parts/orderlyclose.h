#pragma once

#include <functional>

class QObject;

namespace Window {

// For a termination signal, which ends the program the orderly way: closes
// the modal box that is open, if any, and calls `then` once its nested event
// loop has returned (from the loop that runs next); at once when no box is
// open. Nothing happens after `context` is gone.
void afterModalBoxes(QObject *context, std::function<void()> then);

} // namespace Window
