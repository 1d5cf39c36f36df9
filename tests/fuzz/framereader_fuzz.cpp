// The frame reader under a fuzzer: any bytes, cut into pieces the input itself
// chooses, must give the frames and counts that the same bytes give read
// whole, and every frame must be non-empty and at most 64 KiB. Built for
// libFuzzer with -DCORVANE_FUZZ=ON (clang); every build runs it over the seeds
// and pseudo-random streams (replay_main.cpp).
#include "streams/framereader.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdlib>

namespace {

struct Reading
{
    QList<QByteArray> frames;
    quint64 cutFrames = 0;
    quint64 badLengths = 0;
    quint64 cutShort = 0;

    bool operator==(const Reading &) const = default;
};

// Reads `stream` in pieces of the sizes `pieceSizes` gives in turn (0 taken
// as 1); with no sizes, whole.
Reading read(QByteArrayView stream, QByteArrayView pieceSizes)
{
    Streams::FrameReader reader;
    Reading reading;
    const Streams::FrameReader::FrameSink sink = [&](QByteArrayView frame) {
        if (frame.isEmpty() || frame.size() > Streams::FrameReader::MaxFrameBytes)
            std::abort();
        reading.frames.append(frame.toByteArray());
    };
    qsizetype turn = 0;
    while (!stream.isEmpty()) {
        qsizetype piece = stream.size();
        if (!pieceSizes.isEmpty())
            piece = std::max<qsizetype>(1, quint8(pieceSizes[turn++ % pieceSizes.size()]));
        piece = std::min(piece, stream.size());
        reader.read(stream.first(piece), sink);
        stream = stream.sliced(piece);
    }
    reader.finish(sink);
    reading.cutFrames = reader.cutFrames();
    reading.badLengths = reader.badLengths();
    reading.cutShort = reader.cutShort();
    return reading;
}

} // namespace

// The first byte says how many of the next bytes (up to 15) are piece sizes;
// the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (input.isEmpty())
        return 0;
    const qsizetype sizesLength = std::min<qsizetype>(quint8(input[0]) % 16, input.size() - 1);
    const QByteArrayView pieceSizes = input.sliced(1, sizesLength);
    const QByteArrayView stream = input.sliced(1 + sizesLength);
    if (!(read(stream, pieceSizes) == read(stream, {})))
        std::abort();
    return 0;
}
