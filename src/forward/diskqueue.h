#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

// The forwarding queue on disk: lines that cannot be sent now wait here, in
// order, across a restart of Corvane, until the receiver takes them.
//
// The directory holds segment files, each named after the number of its first
// record ("00000000000000000001.seg") and only ever appended to by the run that
// created it, and "position", the number of the first record not yet sent and
// where it lies. A record is its length, its number, a CRC-32 and the message
// bytes; a torn or damaged record (a crash while writing, a bad disk block) is
// recognised by its CRC, passed over and counted as lost, and reading goes on at
// the next intact record. Writes go to the system as they come and are flushed
// to the disk at most once a second; the position is saved as often. So after a
// crash a line may be sent again (sent, but the position not yet saved), while
// a clean stop saves everything and the next run neither loses nor repeats a
// line.
//
// The segments together stay within the bound: before it would be crossed, the
// oldest segment is deleted and its lines not yet sent are counted as lost.
// "lock" keeps a second Corvane on the same program directory away.
//
// Only the forwarding thread uses a queue.
namespace Forward {

class DiskQueue
{
public:
    using Clock = std::chrono::steady_clock;

    // The place just after a record: sending it (and all before) moves the
    // read position there.
    struct Mark
    {
        quint64 segment = 0; // its segment's first record number
        qint64 offset = 0;
        quint64 nextRecord = 0;
    };
    struct Record
    {
        QByteArray message;
        Mark end;
    };

    DiskQueue(QString directory, qint64 limitBytes);
    // Saves the position and flushes to the disk.
    ~DiskQueue();

    DiskQueue(const DiskQueue &) = delete;
    DiskQueue &operator=(const DiskQueue &) = delete;

    // Creates the directory when missing, takes its lock and finds where an
    // earlier run stopped. Why the queue cannot be used, or nothing.
    std::optional<QString> open();

    // How much one append should carry at most: a segment's worth, so the
    // bound holds to within a message.
    qint64 batchBytes() const { return m_segmentBytes; }

    // Appends `messages` behind every record. Those that do not fit the bound
    // push out the oldest. Why they could not be written (then none was), or
    // nothing. With `alreadyRead` the messages count as read already (they are
    // being sent from memory), which needs every record before them read;
    // `marks` then receives where each one ends.
    std::optional<QString> append(const std::vector<QByteArray> &messages, bool alreadyRead = false,
                                  std::vector<Mark> *marks = nullptr);

    // Records after those read, about `bytes` of them.
    std::vector<Record> read(qsizetype bytes);
    bool hasUnread() const;
    // No record waits to be sent.
    bool isEmpty() const;
    // The record before `end` and all before it were sent.
    void confirm(const Mark &end);
    // Whether the record ending at `end`, read but not sent, was pushed out
    // meanwhile: it is then gone from the disk.
    bool wasDropped(const Mark &end) const;

    // Records lost since the last call: pushed out by the bound or damaged.
    quint64 takeLost();

    // When upkeep() has work (flushing, saving the position); none: no work.
    std::optional<Clock::time_point> upkeepDue() const;
    // Flushes written records and saves the position, if due. Why it failed, or nothing.
    std::optional<QString> upkeep();
    // Flushes and saves at once.
    std::optional<QString> flush();

private:
    struct Segment
    {
        quint64 firstRecord = 0;
        qint64 bytes = 0;
    };

    QString segmentPath(quint64 firstRecord) const;
    qsizetype segmentIndex(quint64 firstRecord) const;
    quint64 segmentEnd(qsizetype index) const;
    Mark startOf(qsizetype index) const;
    Mark endOfAll() const;
    void readPosition();
    void scanLastSegment();
    void makeRoom(qint64 bytes);
    void dropOldestSegment();
    std::optional<QString> startSegment();
    void closeWriter();
    void removeFinishedSegments();
    void markDirty(bool &dirty);
    std::optional<QString> savePosition();
    QByteArray readSegment(quint64 firstRecord, qint64 from, qint64 bytes) const;

    QString m_directory;
    qint64 m_limitBytes;
    qint64 m_segmentBytes;
    int m_lockDescriptor = -1;
    int m_directoryDescriptor = -1;

    std::deque<Segment> m_segments; // oldest first
    int m_writeDescriptor = -1;     // the last segment's, when this run writes it
    quint64 m_nextRecord = 1;       // the number the next record appended gets
    qint64 m_totalBytes = 0;
    Mark m_sent; // where the first record not sent begins
    Mark m_read; // where the first record not read begins
    quint64 m_lost = 0;

    bool m_dataDirty = false;
    bool m_positionDirty = false;
    Clock::time_point m_dirtySince;
};

} // namespace Forward
