#pragma once

#include <QString>

// Every file the program names without a directory lies in its program
// directory. A copy run from a directory it may write to (a portable copy, or
// the build directory) keeps its files beside the executable; an installed
// copy, whose executable lies in a directory only root may write, keeps them
// in the user's data directory, $XDG_DATA_HOME/corvane. --dir names the
// directory outright (the service uses /var/lib/corvane).
namespace Util {

// The directory of the running executable, from /proc/self/exe, without a
// trailing slash.
QString executableDirectory();

// The user's data directory for the program: $XDG_DATA_HOME/corvane when that
// variable holds an absolute path, else ~/.local/share/corvane.
QString userDataDirectory();

// Which directory is the program directory: `explicitDirectory` (--dir) when
// given, made absolute against the working directory; else
// `executableDirectory` when the program may write there and it is not an
// installed copy (root may write to /usr/bin, but its files do not belong
// there); else `userDataDirectory`.
QString chooseProgramDirectory(const QString &explicitDirectory, const QString &executableDirectory,
                               const QString &userDataDirectory);

// The program directory of this run (see chooseProgramDirectory), created
// when missing. Throws Util::Error when it cannot be created.
QString programDirectory(const QString &explicitDirectory = QString());

// The port table: port.csv in the program directory when it is there (the
// user may keep an own copy), else the copy installed with the program in
// `installedDataDirectory`.
QString portTableFile(const QString &programDirectory, const QString &installedDataDirectory);
QString portTableFile(const QString &programDirectory);

// Where the installed data files lie: <prefix>/share/corvane, found from the
// executable's directory <prefix>/bin so that a relocated installation works.
QString installedDataDirectory(const QString &executableDirectory);
QString installedDataDirectory();

// An installed copy: its port.csv lies in the installed data directory.
bool isInstalledCopy(const QString &executableDirectory);

} // namespace Util
