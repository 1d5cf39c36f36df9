/*
 * Checks a location database file through its descriptor before libloc is given it: the magic
 * bytes, the format version, and whether every section the header names lies within the file's
 * size. Each failed check returns a sentence for the user; nullopt means no check failed.
 */
#include "geo/databasefile.h"

// The on-disk layout of the header is in libloc's own format header, in its
// private part.
#define LIBLOC_PRIVATE
#include <libloc/format.h>
#undef LIBLOC_PRIVATE

#include <cstring>
#include <endian.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Geo {

namespace {

bool readAt(int descriptor, void *buffer, std::size_t size, off_t offset)
{
    // A short read counts as failure, so a file smaller than the structure being read is rejected.
    return ::pread(descriptor, buffer, size, offset) == ssize_t(size);
}

bool sectionFits(quint32 bigEndianOffset, quint32 bigEndianLength, quint64 fileSize)
{
    // Offset and length are big-endian in the file; adding them in 64 bits keeps a sum above 4 GiB
    // from wrapping around and passing the size check.
    return quint64(be32toh(bigEndianOffset)) + be32toh(bigEndianLength) <= fileSize;
}

} // namespace

std::optional<QString> databaseFileFault(int descriptor)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return QStringLiteral("Its size cannot be read.");
    const quint64 size = quint64(status.st_size);

    loc_database_magic magic;
    if (!readAt(descriptor, &magic, sizeof magic, 0) ||
        std::memcmp(magic.magic, LOC_DATABASE_MAGIC, sizeof magic.magic) != 0)
        return QStringLiteral("It is not a location database.");
    if (magic.version != LOC_DATABASE_VERSION_1)
        return QStringLiteral("It is in a format this program does not know (version %1).")
            .arg(magic.version);

    loc_database_header_v1 header;
    // The version-1 header follows the magic directly.
    if (!readAt(descriptor, &header, sizeof header, sizeof magic))
        return QStringLiteral("It is cut short.");
    const bool fits = sectionFits(header.as_offset, header.as_length, size) &&
                      sectionFits(header.network_data_offset, header.network_data_length, size) &&
                      sectionFits(header.network_tree_offset, header.network_tree_length, size) &&
                      sectionFits(header.countries_offset, header.countries_length, size) &&
                      sectionFits(header.pool_offset, header.pool_length, size);
    if (!fits)
        return QStringLiteral("It is cut short.");
    // A look-up starts at the first node of the network tree.
    if (be32toh(header.network_tree_length) < sizeof(loc_database_network_node_v1))
        return QStringLiteral("It holds no networks.");
    return std::nullopt;
}

} // namespace Geo
