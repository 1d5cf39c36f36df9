#pragma once

#include <QByteArray>

// A stretch of encoded messages inside a shared block of memory: the batch
// of lines encoded once is the same block in the back-fill store and in the
// queue of every client, each holding a reference and its own bounds.
namespace Feed {

struct Piece
{
    QByteArray bytes;
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype lines = 0; // "line" messages in [begin, end)

    static Piece whole(QByteArray bytes, qsizetype lines = 0)
    {
        const qsizetype size = bytes.size();
        return Piece{std::move(bytes), 0, size, lines};
    }

    qsizetype size() const { return end - begin; }
};

} // namespace Feed
