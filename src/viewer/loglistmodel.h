#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <deque>
#include <memory>
#include <vector>

// The store of the log list: every line as the bytes it was composed from, in
// the order of arrival. A list may grow to millions of lines, so the bytes are
// packed one after another into large blocks and each line costs only a small
// slot (block, offset, length) beside its bytes; there is no object per line.
// Removing many lines compacts the blocks in one pass and resets the model
// once, instead of announcing every removed row on its own.
namespace Viewer {

// The rows first to last, both included.
struct RowRange
{
    int first;
    int last;
};

// The ranges sorted by first row, cut to the rows 0 to rowCount - 1, with
// overlapping and adjacent ranges merged.
QList<RowRange> normalizedRanges(QList<RowRange> ranges, int rowCount);

class LogListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // LineRole gives the stored bytes; Qt::DisplayRole the text as shown;
    // ToneRole the line's colour class (an int of LineTone).
    enum Role
    {
        LineRole = Qt::UserRole,
        ToneRole,
    };

    explicit LogListModel(QObject *parent = nullptr);
    ~LogListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void appendLine(QByteArrayView line);
    // The lines in order, announced to the views as one insertion.
    void appendLines(const QList<QByteArray> &lines);
    int lineCount() const;
    QByteArray line(int row) const;
    // The bytes of a line without a copy; valid until the list next changes.
    QByteArrayView lineView(int row) const;

    // Removes every line.
    void clear();
    // Removes the rows of all ranges (in any order, overlapping or not); the
    // other lines keep their order.
    void removeRanges(QList<RowRange> ranges);

private:
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        quint32 size = 0;
        quint32 used = 0;
    };
    struct Slot
    {
        quint32 block;
        quint32 offset;
        quint32 length;
    };

    void storeLine(QByteArrayView line);
    char *placeBytes(quint32 length, Slot &slot);
    void compactWithout(const QList<RowRange> &sortedRanges);

    std::vector<Block> m_blocks;
    // A deque: growing never moves the slots already there (at a million lines a
    // vector's doubling copied megabytes in one go, into freshly faulted memory).
    std::deque<Slot> m_slots;
};

} // namespace Viewer
