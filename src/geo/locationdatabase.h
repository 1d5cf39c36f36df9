#pragma once

#include "geo/address.h"
#include "geo/location.h"

#include <QDateTime>
#include <QString>
#include <memory>

// The offline location database of the libloc project (IPFire), as the Debian
// package libloc-database installs it: for a public address, the network it
// lies in, its country and its autonomous system. Reserved ranges (private,
// documentation ...) are named without it. Without a usable database every
// look-up still answers, with the kind of range and nothing more, and the
// database says why and where to get it.
//
// Threads: libloc's objects count their references without atomics and
// allocate on every look-up, so a LocationDatabase belongs to one thread at a
// time. Give every thread that looks up a database object of its own (the
// file is mapped, not read, so a second one costs little memory), or guard one
// with a mutex.
namespace Geo {

class LocationDatabase
{
public:
    // "/var/lib/location/database.db"
    static QString defaultPath();

    // Opens the database at `path`; an absent, unreadable or damaged file
    // gives a database that is not available, never an exception.
    explicit LocationDatabase(const QString &path = defaultPath());
    ~LocationDatabase();
    // A moved-from database may only be assigned to or destroyed.
    LocationDatabase(LocationDatabase &&) noexcept;
    LocationDatabase &operator=(LocationDatabase &&) noexcept;

    const QString &path() const;
    bool isAvailable() const;
    // When the data was made (UTC); invalid when not available.
    QDateTime createdAt() const;
    // Why the database is not available and how to get it, for the user:
    // "No location database at "/var/lib/location/database.db". Install the
    // package libloc-database ..."; empty when available.
    QString unavailableText() const;

    // The reserved range the address lies in, or what the database holds for
    // it; a public address without data has only its kind.
    Location lookup(const Address &address);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// "location data of 29 October 2022": the age of the data, for the About box
// and the statistics window; empty for an invalid time.
QString locationDataText(const QDateTime &createdAt);

} // namespace Geo
