/*
 * Keeps forwarded messages on disk as a bounded FIFO. Records go into numbered segment files, each
 * named after its first record. Every record has a header with length, sequence number and CRC, so
 * damage and torn tails are found and skipped. Three positions move forward: m_read (the next
 * record to hand out), m_sent (everything before it is confirmed), and m_nextRecord (the next
 * number). Call open() first. read() returns records with marks, which are passed to confirm().
 * Oldest segments are dropped when the byte limit is reached, and a sync is due one interval after
 * the first change.
 */
#include "forward/diskqueue.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Forward {

namespace {

constexpr quint32 RecordMagic = 0x51465643; // "CVFQ" on disk
// Layout: magic at 0, message length at 4, record number at 8, CRC at 16, each little-endian.
constexpr qsizetype HeaderBytes = 20;       // magic, length, number, CRC
// Far beyond any datagram (8 KiB) and its RFC 5424 form; a longer length is damage.
constexpr qsizetype MessageLimit = 1024 * 1024;
constexpr qsizetype ReadChunk = 256 * 1024;
// How long after the first unsynced change upkeep() flushes.
constexpr auto UpkeepInterval = std::chrono::seconds(1);
const QString SegmentSuffix = QStringLiteral(".seg");
// Segments are named by their first record number in 20 digits, so record 42 gives
// "00000000000000000042.seg". open() accepts only names of that exact width.
constexpr int SegmentNameDigits = 20;

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// CRC-32 (IEEE 802.3), as zlib computes it.
constexpr std::array<quint32, 256> crcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? 0xEDB88320u ^ (value >> 1) : value >> 1;
        table[i] = value;
    }
    return table;
}
// Built once by constant evaluation.
constexpr std::array<quint32, 256> CrcTable = crcTable();

quint32 crc32(QByteArrayView bytes, quint32 crc = 0)
{
    // Inverting on entry and exit lets calls chain: crc32(b, crc32(a)) is the CRC of a followed by
    // b.
    crc = ~crc;
    for (const char c : bytes)
        crc = CrcTable[(crc ^ quint8(c)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void appendRecord(QByteArray &buffer, quint64 number, const QByteArray &message)
{
    char header[HeaderBytes];
    qToLittleEndian(RecordMagic, header);
    qToLittleEndian(quint32(message.size()), header + 4);
    qToLittleEndian(number, header + 8);
    // The CRC covers length, number and message, but not the magic.
    const quint32 crc = crc32(message, crc32(QByteArrayView(header + 4, 12)));
    qToLittleEndian(crc, header + 16);
    buffer.append(header, HeaderBytes);
    buffer.append(message);
}

struct ParsedRecord
{
    quint64 number = 0;
    // Points into the parsed buffer and is valid only while that buffer lives.
    QByteArrayView message;
    qsizetype bytes = 0; // header and message
};

enum class Parse
{
    Whole,
    Incomplete, // the bytes end inside what may be a record
    Damaged,
};

// The record at `at` in `data`.
Parse parseRecord(QByteArrayView data, qsizetype at, ParsedRecord &record)
{
    // The checks run in this order so that a length over MessageLimit is reported as Damaged
    // instead of staying Incomplete while waiting for bytes that never come.
    if (data.size() - at < HeaderBytes)
        return Parse::Incomplete;
    const char *header = data.data() + at;
    if (qFromLittleEndian<quint32>(header) != RecordMagic)
        return Parse::Damaged;
    const qsizetype length = qFromLittleEndian<quint32>(header + 4);
    if (length > MessageLimit)
        return Parse::Damaged;
    if (data.size() - at - HeaderBytes < length)
        return Parse::Incomplete;
    const QByteArrayView message(header + HeaderBytes, length);
    if (crc32(message, crc32(QByteArrayView(header + 4, 12))) != qFromLittleEndian<quint32>(header + 16))
        return Parse::Damaged;
    record.number = qFromLittleEndian<quint64>(header + 8);
    record.message = message;
    record.bytes = HeaderBytes + length;
    return Parse::Whole;
}

// The first whole record in `data` after `at` numbered `least` or higher.
std::optional<qsizetype> nextIntactRecord(QByteArrayView data, qsizetype at, quint64 least)
{
    char magic[4];
    qToLittleEndian(RecordMagic, magic);
    // Searching from at + 1 skips the record that failed at `at`. A candidate counts only if it
    // parses whole and its number is at least `least`, so stray magic bytes or an older record are
    // passed over.
    for (qsizetype found = data.indexOf(QByteArrayView(magic, 4), at + 1); found >= 0;
         found = data.indexOf(QByteArrayView(magic, 4), found + 1)) {
        ParsedRecord record;
        if (parseRecord(data, found, record) == Parse::Whole && record.number >= least)
            return found;
    }
    return std::nullopt;
}

bool writeAll(int descriptor, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing also ends the attempt, with false.
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

} // namespace

DiskQueue::DiskQueue(QString directory, qint64 limitBytes)
    : m_directory(std::move(directory)), m_limitBytes(limitBytes),
      // Space comes free a segment at a time, so a segment is a small part of the bound.
      m_segmentBytes(std::clamp<qint64>(limitBytes / 8, 16 * 1024, 16 * 1024 * 1024))
{}

DiskQueue::~DiskQueue()
{
    // A lock descriptor means open() succeeded, so there is state worth syncing.
    if (m_lockDescriptor >= 0)
        flush();
    closeWriter();
    for (const int descriptor : {m_directoryDescriptor, m_lockDescriptor}) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

std::optional<QString> DiskQueue::open()
{
    if (!QDir().mkpath(m_directory))
        return QStringLiteral("The folder %1 cannot be created").arg(m_directory);
    const QByteArray directory = QFile::encodeName(m_directory);
    m_directoryDescriptor = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_directoryDescriptor < 0)
        return QStringLiteral("The folder %1 cannot be opened: %2").arg(m_directory, reason(errno));
    const int lock = ::open((directory + "/lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        return QStringLiteral("%1/lock cannot be opened: %2").arg(m_directory, reason(errno));
    // Non-blocking, so a second process is told at once instead of waiting. The lock lasts as long
    // as m_lockDescriptor is open.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock);
        if (error == EWOULDBLOCK)
            return QStringLiteral("The queue in %1 is in use by another Corvane").arg(m_directory);
        return QStringLiteral("%1/lock cannot be locked: %2").arg(m_directory, reason(error));
    }
    m_lockDescriptor = lock;

    const QStringList names = QDir(m_directory).entryList({QLatin1Char('*') + SegmentSuffix}, QDir::Files);
    for (const QString &name : names) {
        bool isNumber = false;
        const quint64 first = name.first(name.size() - SegmentSuffix.size()).toULongLong(&isNumber);
        // "lock", "position" and names such as "12.seg" are passed over, as is a first number of
        // 0.
        if (!isNumber || name.size() != SegmentNameDigits + SegmentSuffix.size() || first == 0)
            continue;
        m_segments.push_back(Segment{first, QFileInfo(m_directory + QLatin1Char('/') + name).size()});
        m_totalBytes += m_segments.back().bytes;
    }
    // scanLastSegment() needs the newest segment last, and readPosition() needs the numbering that
    // scan sets up.
    std::sort(m_segments.begin(), m_segments.end(),
              [](const Segment &a, const Segment &b) { return a.firstRecord < b.firstRecord; });
    scanLastSegment();
    readPosition();
    // Reading restarts at the confirmed position, so records handed out but never confirmed are
    // read again.
    m_read = m_sent;
    // With nothing left to send, confirm() deletes every segment and the next append opens a fresh
    // one.
    if (isEmpty())
        confirm(m_sent);
    else
        removeFinishedSegments();
    return std::nullopt;
}

// Finds the number the next record gets, after the last intact one. A torn
// record at the end (a crash while it was written) is counted as lost; a last
// segment without a single intact record goes.
void DiskQueue::scanLastSegment()
{
    if (m_segments.empty())
        return;
    const Segment last = m_segments.back();
    // Numbering continues at least from the last segment's first number, even when none of its
    // records turn out intact.
    m_nextRecord = std::max(m_nextRecord, last.firstRecord);
    const QByteArray data = readSegment(last.firstRecord, 0, last.bytes);
    qsizetype at = 0;
    qsizetype intactEnd = 0;
    while (at < data.size()) {
        ParsedRecord record;
        // A record numbered below what was already seen is not taken as progress.
        if (parseRecord(data, at, record) == Parse::Whole && record.number >= m_nextRecord) {
            m_nextRecord = record.number + 1;
            at += record.bytes;
            intactEnd = at;
            continue;
        }
        // Bytes that do not parse are skipped up to the next intact record. Without one, the rest
        // of the segment is given up.
        const auto next = nextIntactRecord(data, at, m_nextRecord);
        if (!next)
            break;
        at = *next;
    }
    // A damaged tail counts as a single lost record, however many bytes it spans.
    if (intactEnd < data.size())
        ++m_lost;
    if (intactEnd == 0) {
        QFile::remove(segmentPath(last.firstRecord));
        m_totalBytes -= last.bytes;
        m_segments.pop_back();
    }
}

// Where sending stopped, from "position"; without it (the first run, or a
// crash before it was saved), or with one that makes no sense, from the start
// of the oldest segment: a line may then be sent twice, but none is skipped.
void DiskQueue::readPosition()
{
    // The fallback position: the start of the oldest segment, or the end when there is none.
    m_sent = m_segments.empty() ? endOfAll() : startOf(0);
    QFile file(m_directory + QStringLiteral("/position"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The file reads "nextRecord segment offset", as savePosition() writes it, for example "120
    // 100 4096".
    const QList<QByteArray> fields = file.read(256).simplified().split(' ');
    bool ok[3] = {};
    if (fields.size() != 3)
        return;
    // Mark takes segment, offset and next record in that order, so the fields are taken out of
    // file order.
    const Mark saved{fields[1].toULongLong(&ok[1]), fields[2].toLongLong(&ok[2]),
                     fields[0].toULongLong(&ok[0])};
    if (!ok[0] || !ok[1] || !ok[2] || saved.offset < 0)
        return;
    // With every segment sent and gone, the numbers go on from the saved one.
    if (m_segments.empty()) {
        m_nextRecord = std::max(m_nextRecord, saved.nextRecord);
        m_sent = endOfAll();
        return;
    }
    // A position before the oldest segment: those between were pushed out
    // (and counted then).
    if (saved.nextRecord <= m_sent.nextRecord || saved.nextRecord > m_nextRecord)
        return;

    // The segment that holds the record, and the record's place in it: the
    // saved one when a record with that number begins there, else found anew.
    size_t index = m_segments.size() - 1;
    // Picks the newest segment starting at or before the saved number: with segments 1, 500 and
    // 900 and a saved 650, the segment starting at 500.
    while (m_segments[index].firstRecord > saved.nextRecord)
        --index;
    const Segment &segment = m_segments[index];
    ParsedRecord record;
    const QByteArray atSaved = readSegment(segment.firstRecord, saved.offset, HeaderBytes + MessageLimit);
    if (saved.segment == segment.firstRecord &&
        ((saved.offset == segment.bytes) ||
         (parseRecord(atSaved, 0, record) == Parse::Whole && record.number == saved.nextRecord))) {
        m_sent = saved;
        return;
    }
    // Walks the records numbered below the saved one. If damage stops the walk, it goes on at the
    // next intact record at or above that number, or at the segment's end.
    const QByteArray data = readSegment(segment.firstRecord, 0, segment.bytes);
    qsizetype at = 0;
    while (at < data.size() && parseRecord(data, at, record) == Parse::Whole &&
           record.number < saved.nextRecord)
        at += record.bytes;
    if (at < data.size() && parseRecord(data, at, record) != Parse::Whole) {
        const auto next = nextIntactRecord(data, at, saved.nextRecord);
        at = next ? *next : data.size();
    }
    m_sent = Mark{segment.firstRecord, at, saved.nextRecord};
}

// Encodes the whole batch first, then writes it in one piece. A failure leaves the disk,
// m_nextRecord and the marks as they were, so the caller keeps the batch and the same numbers are
// used again.
std::optional<QString> DiskQueue::append(const std::vector<QByteArray> &messages, bool alreadyRead,
                                         std::vector<Mark> *marks)
{
    if (messages.empty())
        return std::nullopt;
    QByteArray buffer;
    std::vector<qsizetype> ends;
    ends.reserve(messages.size());
    quint64 number = m_nextRecord;
    for (const QByteArray &message : messages) {
        appendRecord(buffer, number++, message);
        ends.push_back(buffer.size());
    }
    // Room is made before the writer is checked: dropping the only segment closes its writer, and
    // startSegment() then makes a new one, so m_segments.back() below always exists.
    makeRoom(buffer.size());
    // A segment is closed once it reaches m_segmentBytes, so it can exceed that size by at most
    // one batch.
    if (m_writeDescriptor < 0 || m_segments.back().bytes >= m_segmentBytes) {
        if (auto problem = startSegment())
            return problem;
    }
    Segment &segment = m_segments.back();
    if (!writeAll(m_writeDescriptor, buffer)) {
        const int error = errno;
        // A part written would be a torn record; the whole batch stays in memory.
        [[maybe_unused]] const int truncated = ::ftruncate(m_writeDescriptor, segment.bytes);
        return QStringLiteral("%1 cannot be written: %2")
            .arg(segmentPath(segment.firstRecord), reason(error));
    }
    const qint64 start = segment.bytes;
    segment.bytes += buffer.size();
    m_totalBytes += buffer.size();
    if (marks) {
        marks->clear();
        // Each mark is the position just after its record. Starting at offset 0 with m_nextRecord
        // 10 and three 100-byte messages, the marks are (seg, 120, 11), (seg, 240, 12) and (seg,
        // 360, 13).
        for (size_t i = 0; i < ends.size(); ++i)
            marks->push_back(Mark{segment.firstRecord, start + ends[i], m_nextRecord + i + 1});
    }
    m_nextRecord = number;
    // The read mark moves to the end of everything written, so these records are not handed out
    // again by read().
    if (alreadyRead)
        m_read = endOfAll();
    markDirty(m_dataDirty);
    return std::nullopt;
}

// Hands out whole records until about `bytes` of message text is taken; the last record may
// overshoot. Each Record carries the mark just past it for confirm(). Gaps in numbering, damaged
// stretches and segment tails are skipped and counted in m_lost.
std::vector<DiskQueue::Record> DiskQueue::read(qsizetype bytes)
{
    std::vector<Record> records;
    qsizetype taken = 0;
    while (taken < bytes && hasUnread()) {
        const qsizetype index = segmentIndex(m_read.segment);
        const Segment &segment = m_segments[size_t(index)];
        if (m_read.offset >= segment.bytes) {
            // Records missing at the end of a segment were damaged.
            const quint64 end = segmentEnd(index);
            // Numbers between the read position and the next segment's first record never appeared
            // intact, so they are counted as lost.
            m_lost += end > m_read.nextRecord ? end - m_read.nextRecord : 0;
            if (size_t(index) + 1 == m_segments.size()) {
                // At the newest segment's end, reading catches up with m_nextRecord and
                // hasUnread() turns false.
                m_read.nextRecord = std::max(m_read.nextRecord, end);
                break;
            }
            m_read = startOf(index + 1);
            continue;
        }
        QByteArray data = readSegment(segment.firstRecord, m_read.offset,
                                      std::min(segment.bytes - m_read.offset, ReadChunk + HeaderBytes));
        ParsedRecord first;
        // A record longer than a chunk is read with the longest length a record may have.
        if (parseRecord(data, 0, first) == Parse::Incomplete && m_read.offset + data.size() < segment.bytes)
            data = readSegment(segment.firstRecord, m_read.offset,
                               std::min(segment.bytes - m_read.offset, HeaderBytes + MessageLimit));
        const qint64 start = m_read.offset;
        qsizetype at = 0;
        ParsedRecord record;
        while (taken < bytes && parseRecord(data, at, record) == Parse::Whole &&
               record.number >= m_read.nextRecord) {
            // A jump in numbers counts as loss: expecting 40 and finding 43 loses 3.
            m_lost += record.number - m_read.nextRecord;
            at += record.bytes;
            taken += record.message.size();
            m_read = Mark{segment.firstRecord, start + at, record.number + 1};
            records.push_back(Record{record.message.toByteArray(), m_read});
        }
        // Progress, or a full budget, goes on to the next pass. Only a record that did not parse
        // at the read position falls through.
        if (at > 0 || taken >= bytes)
            continue;
        // Damage: go on at the next intact record of the segment, if any.
        const QByteArray rest =
            readSegment(segment.firstRecord, m_read.offset, segment.bytes - m_read.offset);
        const auto next = nextIntactRecord(rest, 0, m_read.nextRecord);
        m_read.offset = next ? m_read.offset + *next : segment.bytes;
    }
    return records;
}

bool DiskQueue::hasUnread() const
{
    return m_read.nextRecord < m_nextRecord;
}

bool DiskQueue::isEmpty() const
{
    return m_sent.nextRecord >= m_nextRecord;
}

void DiskQueue::confirm(const Mark &end)
{
    // Marks only ever move forward, so a stale or repeated confirm changes nothing.
    if (end.nextRecord > m_sent.nextRecord) {
        m_sent = end;
        markDirty(m_positionDirty);
    }
    if (!isEmpty()) {
        removeFinishedSegments();
        return;
    }
    // Everything was sent: the segments go, and the next line starts a new one.
    closeWriter();
    // Every segment goes, including the one being written, and the next append starts a segment
    // named after m_nextRecord.
    for (const Segment &segment : m_segments)
        QFile::remove(segmentPath(segment.firstRecord));
    m_segments.clear();
    m_totalBytes = 0;
    m_sent = m_read = endOfAll();
    markDirty(m_positionDirty);
}

bool DiskQueue::wasDropped(const Mark &end) const
{
    // True for marks at or before the confirmed position, which dropOldestSegment() also moves
    // forward: with m_sent at 50, a mark for 48 was dropped.
    return end.nextRecord <= m_sent.nextRecord;
}

quint64 DiskQueue::takeLost()
{
    // Returns the count and resets it to zero.
    return std::exchange(m_lost, 0);
}

std::optional<DiskQueue::Clock::time_point> DiskQueue::upkeepDue() const
{
    if (!m_dataDirty && !m_positionDirty)
        return std::nullopt;
    // Due one interval after the first change since the last flush; later changes do not push it
    // back.
    return m_dirtySince + UpkeepInterval;
}

std::optional<QString> DiskQueue::upkeep()
{
    const auto due = upkeepDue();
    if (!due || Clock::now() < *due)
        return std::nullopt;
    return flush();
}

std::optional<QString> DiskQueue::flush()
{
    std::optional<QString> problem;
    // Data is synced before the position is saved. Both flags are cleared even if syncing fails,
    // so a failure is reported once and is not tried again until the next change.
    if (m_dataDirty && m_writeDescriptor >= 0 && ::fdatasync(m_writeDescriptor) != 0)
        problem = QStringLiteral("%1 cannot be saved: %2")
                      .arg(segmentPath(m_segments.back().firstRecord), reason(errno));
    m_dataDirty = false;
    if (m_positionDirty) {
        if (auto positionProblem = savePosition(); positionProblem && !problem)
            problem = positionProblem;
        m_positionDirty = false;
    }
    // New segments and the renamed position are entries of the folder.
    if (m_directoryDescriptor >= 0)
        ::fsync(m_directoryDescriptor);
    return problem;
}

QString DiskQueue::segmentPath(quint64 firstRecord) const
{
    return QStringLiteral("%1/%2%3")
        .arg(m_directory)
        .arg(firstRecord, SegmentNameDigits, 10, QLatin1Char('0'))
        .arg(SegmentSuffix);
}

qsizetype DiskQueue::segmentIndex(quint64 firstRecord) const
{
    for (size_t i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].firstRecord == firstRecord)
            return qsizetype(i);
    }
    return -1;
}

// One past the number of the segment's last record.
quint64 DiskQueue::segmentEnd(qsizetype index) const
{
    return size_t(index) + 1 < m_segments.size() ? m_segments[size_t(index) + 1].firstRecord : m_nextRecord;
}

DiskQueue::Mark DiskQueue::startOf(qsizetype index) const
{
    const quint64 first = m_segments[size_t(index)].firstRecord;
    return Mark{first, 0, first};
}

DiskQueue::Mark DiskQueue::endOfAll() const
{
    // With no segments, the mark names the segment that the next record will start.
    if (m_segments.empty())
        return Mark{m_nextRecord, 0, m_nextRecord};
    return Mark{m_segments.back().firstRecord, m_segments.back().bytes, m_nextRecord};
}

void DiskQueue::makeRoom(qint64 bytes)
{
    // Whole segments go, oldest first, until the batch fits, even the one being written.
    while (m_totalBytes + bytes > m_limitBytes && !m_segments.empty())
        dropOldestSegment();
}

// Its lines not read yet are lost; those read are in hand and still sent.
void DiskQueue::dropOldestSegment()
{
    const Segment oldest = m_segments.front();
    const quint64 end = segmentEnd(0);
    const quint64 from = std::max(m_read.nextRecord, oldest.firstRecord);
    // Lost counts from where reading stands: a segment holding 1 to 499, read up to 300, loses
    // 200.
    m_lost += end > from ? end - from : 0;
    // The writer belongs to the newest segment and is closed before its file is removed.
    if (m_segments.size() == 1)
        closeWriter();
    QFile::remove(segmentPath(oldest.firstRecord));
    m_totalBytes -= oldest.bytes;
    m_segments.pop_front();
    const Mark next = m_segments.empty() ? endOfAll() : startOf(0);
    if (m_read.segment == oldest.firstRecord)
        m_read = next;
    if (m_sent.segment == oldest.firstRecord) {
        m_sent = next;
        markDirty(m_positionDirty);
    }
}

std::optional<QString> DiskQueue::startSegment()
{
    closeWriter();
    const QString path = segmentPath(m_nextRecord);
    // O_EXCL makes creation fail instead of reusing a file that already has this name.
    m_writeDescriptor =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (m_writeDescriptor < 0)
        return QStringLiteral("%1 cannot be created: %2").arg(path, reason(errno));
    m_segments.push_back(Segment{m_nextRecord, 0});
    return std::nullopt;
}

void DiskQueue::closeWriter()
{
    if (m_writeDescriptor < 0)
        return;
    if (m_dataDirty)
        ::fdatasync(m_writeDescriptor);
    ::close(m_writeDescriptor);
    m_writeDescriptor = -1;
}

// Segments before the one the first record not sent lies in were sent whole.
void DiskQueue::removeFinishedSegments()
{
    for (;;) {
        // The newest segment is never removed here, since it may still be written to.
        if (m_segments.size() < 2)
            return;
        const Segment &oldest = m_segments.front();
        // A confirmed position at the very end of the oldest segment counts as finished.
        if (m_sent.segment == oldest.firstRecord && m_sent.offset < oldest.bytes)
            return;
        if (m_read.segment == oldest.firstRecord)
            m_read = startOf(1);
        if (m_sent.segment == oldest.firstRecord)
            m_sent = startOf(1);
        QFile::remove(segmentPath(oldest.firstRecord));
        m_totalBytes -= oldest.bytes;
        m_segments.pop_front();
        markDirty(m_positionDirty);
    }
}

void DiskQueue::markDirty(bool &dirty)
{
    // Only the first change since the last flush starts the clock that upkeepDue() measures.
    if (!m_dataDirty && !m_positionDirty)
        m_dirtySince = Clock::now();
    dirty = true;
}

// Written beside, flushed, then renamed over the old one: a crash leaves the
// old position or the new, never half of one.
std::optional<QString> DiskQueue::savePosition()
{
    const QString path = m_directory + QStringLiteral("/position");
    const QByteArray text = QByteArray::number(m_sent.nextRecord) + ' ' + QByteArray::number(m_sent.segment) +
                            ' ' + QByteArray::number(m_sent.offset) + '\n';
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".new"));
    const int descriptor = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return QStringLiteral("%1 cannot be written: %2").arg(path, reason(errno));
    const bool written = writeAll(descriptor, text) && ::fdatasync(descriptor) == 0;
    // errno is taken before close(), which may change it.
    const int error = errno;
    ::close(descriptor);
    if (!written || ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        return QStringLiteral("%1 cannot be written: %2").arg(path, reason(written ? errno : error));
    return std::nullopt;
}

QByteArray DiskQueue::readSegment(quint64 firstRecord, qint64 from, qint64 bytes) const
{
    QByteArray data;
    const int descriptor =
        ::open(QFile::encodeName(segmentPath(firstRecord)).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || bytes <= 0) {
        if (descriptor >= 0)
            ::close(descriptor);
        // An unopenable file gives an empty result, and a short file a short one; callers treat a
        // short result as Incomplete or missing records.
        return data;
    }
    data.resize(bytes);
    qint64 got = 0;
    while (got < bytes) {
        const ssize_t count = ::pread(descriptor, data.data() + got, size_t(bytes - got), from + got);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        got += count;
    }
    ::close(descriptor);
    data.truncate(got);
    return data;
}

} // namespace Forward
