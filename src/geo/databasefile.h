#pragma once

#include <QString>
#include <optional>

// libloc maps the database file and trusts the section bounds its header
// gives: a file cut short opens, and then answers no look-up at all. Checked
// here first, so that such a file reads as damaged rather than as empty.
namespace Geo {

// Why the regular file open as `descriptor` is no location database that can
// be read safely ("It is not a location database.", ...), or nullopt.
std::optional<QString> databaseFileFault(int descriptor);

} // namespace Geo
