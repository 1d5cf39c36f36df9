/*
 * Wraps libloc behind a State object that opens the file with checks, turns a library network into
 * a Location, and caches country and AS names. Reserved ranges are answered before libloc is
 * asked. Any failure while opening leaves the database handle null; isAvailable reads that, and
 * unavailableText holds the reason along with an install or reinstall hint.
 */
#include "geo/locationdatabase.h"

#include "common/error.h"
#include "common/regularfile.h"
#include "geo/databasefile.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Of libloc's headers only libloc.h declares C linkage itself.
extern "C" {
#include <libloc/as.h>
#include <libloc/country.h>
#include <libloc/database.h>
#include <libloc/libloc.h>
#include <libloc/network.h>
}

namespace Geo {

namespace {

// Each look-up of an AS in libloc is a binary search that allocates on every
// step; the names of those seen are kept, up to a bound a spoofed flood
// cannot push past.
constexpr qsizetype maxAsNames = 16384;

// Used when no file exists or it cannot be opened; reinstallHint is used when the file is there
// but cannot be used.
const QString installHint = QStringLiteral("Install the package libloc-database (sudo apt install "
                                           "libloc-database) to see the country and network of addresses.");
const QString reinstallHint = QStringLiteral("Reinstall the package libloc-database (sudo apt install "
                                             "--reinstall libloc-database) to see the country and network "
                                             "of addresses.");

// libloc writes its complaints to standard error; the program says in its own
// words why a database cannot be used.
void discardLibraryLog(loc_ctx *, int, const char *, int, const char *, const char *, va_list) {}

// Deleters that let unique_ptr release each libloc object and the stdio stream at the end of their
// scope.
struct FileClose
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};
struct ContextRelease
{
    void operator()(loc_ctx *context) const { loc_unref(context); }
};
struct DatabaseRelease
{
    void operator()(loc_database *database) const { loc_database_unref(database); }
};
struct NetworkRelease
{
    void operator()(loc_network *network) const { loc_network_unref(network); }
};
struct AsRelease
{
    void operator()(loc_as *as) const { loc_as_unref(as); }
};
struct CountryRelease
{
    void operator()(loc_country *country) const { loc_country_unref(country); }
};

NetworkFlags flagsOf(loc_network *network)
{
    // Each libloc flag is paired with the program's own; only these four are carried over.
    const std::pair<loc_network_flags, NetworkFlag> flags[] = {
        {LOC_NETWORK_FLAG_ANONYMOUS_PROXY, NetworkFlag::AnonymousProxy},
        {LOC_NETWORK_FLAG_SATELLITE_PROVIDER, NetworkFlag::SatelliteProvider},
        {LOC_NETWORK_FLAG_ANYCAST, NetworkFlag::Anycast},
        {LOC_NETWORK_FLAG_DROP, NetworkFlag::Hostile},
    };
    NetworkFlags set;
    for (const auto &[libraryFlag, flag] : flags) {
        if (loc_network_has_flag(network, libraryFlag))
            set |= flag;
    }
    return set;
}

struct Country
{
    QByteArray code;
    QByteArray name;
};

} // namespace

// Owns the libloc context and database; countries and asNames keep names so that repeated look-ups
// skip libloc's searches.
struct LocationDatabase::State
{
    QString path;
    QString unavailableText;
    std::unique_ptr<loc_ctx, ContextRelease> context;
    std::unique_ptr<loc_database, DatabaseRelease> database;
    QHash<quint16, Country> countries;
    QHash<quint32, QByteArray> asNames;

    void open();
    Location locate(const Address &address);
    const Country &country(const char *code);
    QByteArray asName(quint32 asn);
};

void LocationDatabase::State::open()
{
    // The order of the checks sets the hint: a missing file, or one that cannot be opened, asks
    // for an install, and any later failure asks for a reinstall.
    if (!QFileInfo::exists(path)) {
        unavailableText = QStringLiteral("No location database at \"%1\". ").arg(path) + installHint;
        return;
    }
    int descriptor = -1;
    try {
        // Util::openRegularFile reports failure by throwing Util::Error, and its message is shown
        // to the user.
        descriptor = Util::openRegularFile(path, O_RDONLY);
    } catch (const Util::Error &error) {
        unavailableText = error.message() + u' ' + installHint;
        return;
    }
    const auto cannotUse = [this](const QString &reason) {
        unavailableText =
            QStringLiteral("The location database \"%1\" cannot be used. %2 ").arg(path, reason) +
            reinstallHint;
    };
    // libloc keeps a duplicate of the descriptor and maps the file.
    const std::unique_ptr<std::FILE, FileClose> file(::fdopen(descriptor, "r"));
    // Without a FILE nothing owns the descriptor, so it is closed here; once fdopen succeeds, the
    // FILE closes it when open() returns.
    if (!file) {
        cannotUse(Util::systemErrorText(errno) + u'.');
        ::close(descriptor);
        return;
    }
    // Runs the file checks on the same descriptor before libloc maps the file.
    if (const std::optional<QString> fault = databaseFileFault(descriptor)) {
        cannotUse(*fault);
        return;
    }
    loc_ctx *newContext = nullptr;
    if (loc_new(&newContext) != 0) {
        // A failure to create the context is reported as out of memory.
        cannotUse(Util::systemErrorText(ENOMEM) + u'.');
        return;
    }
    context.reset(newContext);
    // Set before loc_database_new, so the library's complaints while it reads the file are dropped
    // too.
    loc_set_log_fn(newContext, discardLibraryLog);
    loc_database *newDatabase = nullptr;
    if (loc_database_new(newContext, &newDatabase, file.get()) != 0) {
        cannotUse(QStringLiteral("It is not a location database this program can read."));
        return;
    }
    // The database handle becomes non-null only here, and that is what isAvailable tests.
    database.reset(newDatabase);
}

Location LocationDatabase::State::locate(const Address &address)
{
    in6_addr raw;
    std::memcpy(raw.s6_addr, address.bytes().data(), sizeof raw.s6_addr);
    loc_network *found = nullptr;
    // Held before the result is looked at: a failed look-up may still hand one over.
    const int result = loc_database_lookup(database.get(), &raw, &found);
    const std::unique_ptr<loc_network, NetworkRelease> network(found);
    Location location;
    // When nothing matches, the default Location is returned: public, with no network, country or
    // AS.
    if (result != 0 || !found)
        return location;

    Address::Bytes first;
    std::memcpy(first.data(), loc_network_get_first_address(found)->s6_addr, first.size());
    location.network = Network{Address::fromBytes(first), quint8(loc_network_prefix(found))};
    const char *code = loc_network_get_country_code(found);
    // Only a two-letter code is used; any other code leaves the country fields empty.
    if (code && std::strlen(code) == 2) {
        const Country &known = country(code);
        location.countryCode = known.code;
        location.countryName = known.name;
    }
    location.asn = loc_network_get_asn(found);
    if (location.asn != 0)
        location.asName = asName(location.asn);
    location.flags = flagsOf(found);
    return location;
}

const Country &LocationDatabase::State::country(const char *code)
{
    // Packs the two letters into one key: "DE" becomes 0x44 << 8 | 0x45, which is 0x4445.
    const quint16 key = quint16(quint8(code[0]) << 8 | quint8(code[1]));
    auto known = countries.constFind(key);
    if (known != countries.cend())
        return *known;
    Country entry{QByteArray(code, 2), {}};
    loc_country *found = nullptr;
    // A country that libloc does not know is still cached, with an empty name, so its search is
    // not repeated.
    if (loc_database_get_country(database.get(), &found, entry.code.constData()) == 0 && found) {
        const std::unique_ptr<loc_country, CountryRelease> held(found);
        if (const char *name = loc_country_get_name(found))
            entry.name = QByteArray(name);
    }
    return *countries.insert(key, entry);
}

QByteArray LocationDatabase::State::asName(quint32 asn)
{
    auto known = asNames.constFind(asn);
    if (known != asNames.cend())
        return *known;
    QByteArray name;
    loc_as *found = nullptr;
    if (loc_database_get_as(database.get(), &found, asn) == 0 && found) {
        const std::unique_ptr<loc_as, AsRelease> held(found);
        if (const char *text = loc_as_get_name(found))
            name = QByteArray(text);
    }
    // At the bound the whole cache is dropped, not single entries, and it fills again as names are
    // seen.
    if (asNames.size() >= maxAsNames)
        asNames.clear();
    // An empty name is cached as well, so an AS without a name is searched only once.
    asNames.insert(asn, name);
    return name;
}

QString LocationDatabase::defaultPath()
{
    return QStringLiteral("/var/lib/location/database.db");
}

LocationDatabase::LocationDatabase(const QString &path) : m_state(std::make_unique<State>())
{
    m_state->path = path;
    m_state->open();
}

LocationDatabase::~LocationDatabase() = default;
// Defaulted here, where State is a complete type.
LocationDatabase::LocationDatabase(LocationDatabase &&) noexcept = default;
LocationDatabase &LocationDatabase::operator=(LocationDatabase &&) noexcept = default;

const QString &LocationDatabase::path() const
{
    return m_state->path;
}

bool LocationDatabase::isAvailable() const
{
    // True only when open() got as far as a successful loc_database_new.
    return m_state->database != nullptr;
}

QDateTime LocationDatabase::createdAt() const
{
    if (!isAvailable())
        return {};
    // libloc's creation time is read as seconds since the epoch, in UTC; the result is invalid
    // when no database is open.
    return QDateTime::fromSecsSinceEpoch(qint64(loc_database_created_at(m_state->database.get())), Qt::UTC);
}

QString LocationDatabase::unavailableText() const
{
    return m_state->unavailableText;
}

Location LocationDatabase::lookup(const Address &address)
{
    // Reserved ranges are answered through reservedRange even when no database opened, so private
    // addresses are still named.
    if (const std::optional<ReservedRange> reserved = reservedRange(address))
        return Location{reserved->kind, reserved->network, {}, {}, 0, {}, {}};
    // Without a database, every public address comes back as a default Location, which
    // locationText shows as not in the location data.
    if (!isAvailable())
        return Location();
    return m_state->locate(address);
}

QString locationDataText(const QDateTime &createdAt)
{
    if (!createdAt.isValid())
        return {};
    // The C locale fixes English month names whatever the system language is; an invalid time
    // gives an empty string.
    return QStringLiteral("location data of ") +
           QLocale::c().toString(createdAt.toUTC().date(), QStringLiteral("d MMMM yyyy"));
}

} // namespace Geo
