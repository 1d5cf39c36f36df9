#pragma once

#include "forward/selfforward.h"

#include <QList>
#include <QString>
#include <optional>

// What is wrong with a text typed into the Preferences dialog, in a sentence
// that names each bad entry, or nothing when the text may be applied. Each
// check reads the text with the same reader that applies the setting from
// corvane.ini, so the dialog accepts exactly what the program takes.
namespace Preferences {

// AllowedSenders: every entry that is not an address or address range.
std::optional<QString> allowedSendersProblem(const QString &text);

// ForwardTo: a text that is no forwarding address, or one that leads to
// Corvane itself listening on one of `own`. Empty (no forwarding) is fine.
std::optional<QString> forwardToProblem(const QString &text, const QList<Forward::ListeningEndpoint> &own);

// A look-up site: empty (the service's own address) or a usable base address.
std::optional<QString> siteProblem(const QString &text);

} // namespace Preferences
