#pragma once

#include <QString>
#include <sys/types.h>

// The feed's Unix stream socket in the file system. A socket file left by a
// run that died is replaced; one where another run still answers is left to
// it; anything at the path that is not a socket (a file, a directory, a
// symbolic link) is never followed or removed.
namespace Feed {

class ListeningSocket
{
public:
    // Binds and listens at `path` with the file mode `mode` (0600, or 0660
    // for a group of readers), creating the parent directory with mode 0700
    // when it is missing. Throws Util::Error with the reason.
    ListeningSocket(const QString &path, mode_t mode);
    // Closes the socket and removes its file, unless another run has put its
    // own in its place meanwhile.
    ~ListeningSocket();

    ListeningSocket(const ListeningSocket &) = delete;
    ListeningSocket &operator=(const ListeningSocket &) = delete;

    const QString &path() const { return m_path; }
    int descriptor() const { return m_descriptor; }
    // The group of the socket file: readers in it may be admitted.
    gid_t group() const { return m_group; }

private:
    QString m_path;
    int m_descriptor = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    gid_t m_group = 0;
};

} // namespace Feed
