#include "history/export/exportformat.h"

#include "history/bytescan.h"
#include "history/export/logfields.h"

#include <array>
#include <cstring>

namespace History {

namespace {

constexpr std::array<QByteArrayView, 7> LeadingNames = {"received",    "sender", "facility", "severity",
                                                        "router_time", "host",   "message"};
constexpr size_t FieldCount = LeadingNames.size() + FilterTokens.size();

// The fields of one line in the order of the header.
using Record = std::array<std::optional<QByteArrayView>, FieldCount>;

Record makeRecord(const LogLineFields &fields, StampReader &stamps)
{
    Record record;
    if (fields.stamp) {
        const QByteArrayView received = stamps.isoMoment(*fields.stamp);
        if (!received.isEmpty())
            record[0] = received;
    }
    record[1] = fields.sender;
    record[2] = fields.facility;
    record[3] = fields.severity;
    record[4] = fields.routerTime;
    record[5] = fields.host;
    record[6] = fields.message;
    for (size_t i = 0; i < FilterTokens.size(); ++i)
        record[LeadingNames.size() + i] = fields.filter[i];
    return record;
}

// Room at the end of the chunk for one record, written through a pointer:
// QByteArray::append is a general insert, several times dearer for the
// dozens of small pieces of every record. `most` bounds what goes in.
class RecordSpace
{
public:
    RecordSpace(QByteArray &out, qsizetype most) : m_out(out), m_start(out.size())
    {
        m_out.resize(m_start + most);
        m_next = m_out.data() + m_start;
    }
    ~RecordSpace() { m_out.resize(m_next - m_out.constData()); }
    RecordSpace(const RecordSpace &) = delete;
    RecordSpace &operator=(const RecordSpace &) = delete;

    void put(QByteArrayView bytes)
    {
        std::memcpy(m_next, bytes.data(), size_t(bytes.size()));
        m_next += bytes.size();
    }
    void put(char c) { *m_next++ = c; }

private:
    QByteArray &m_out;
    qsizetype m_start;
    char *m_next;
};

// Bytes a record of these fields takes at most, when each byte of a field
// may become `perByte` bytes, plus `perField` around each one.
qsizetype mostBytes(const Record &record, qsizetype perByte, qsizetype perField)
{
    qsizetype most = 0;
    for (const auto &field : record)
        most += (field ? field->size() * perByte : 0) + perField;
    return most + 4;
}

bool needsQuotes(QByteArrayView field)
{
    return findAnyOf(field.data(), field.size(), ",\"\r\n") != nullptr;
}

void appendCsvField(QByteArrayView field, bool mayNeedQuotes, RecordSpace &out)
{
    if (!mayNeedQuotes || !needsQuotes(field)) {
        out.put(field);
        return;
    }
    out.put('"');
    for (const char c : field) {
        if (c == '"')
            out.put('"');
        out.put(c);
    }
    out.put('"');
}

bool needsJsonEscape(unsigned char byte, bool utf8)
{
    return byte == '"' || byte == '\\' || byte < 0x20 || (byte >= 0x80 && !utf8);
}

void appendJsonString(QByteArrayView field, bool utf8, RecordSpace &out)
{
    static const char hex[] = "0123456789abcdef";
    out.put('"');
    qsizetype plain = 0; // the start of the bytes that go out as they are
    for (qsizetype at = 0; at < field.size(); ++at) {
        const auto byte = static_cast<unsigned char>(field[at]);
        if (!needsJsonEscape(byte, utf8))
            continue;
        out.put(field.sliced(plain, at - plain));
        plain = at + 1;
        if (byte == '"' || byte == '\\') {
            out.put('\\');
            out.put(char(byte));
        } else if (byte < 0x20) {
            out.put("\\u00");
            out.put(hex[byte >> 4]);
            out.put(hex[byte & 0xf]);
        } else {
            // U+0080 to U+00FF in UTF-8.
            out.put(char(0xc0 | (byte >> 6)));
            out.put(char(0x80 | (byte & 0x3f)));
        }
    }
    out.put(field.sliced(plain));
    out.put('"');
}

// "{\"received\":", ",\"sender\":" and so on: what comes before each value.
std::array<QByteArray, FieldCount> makeJsonKeys()
{
    std::array<QByteArray, FieldCount> keys;
    for (size_t i = 0; i < FieldCount; ++i) {
        const QByteArrayView name =
            i < LeadingNames.size() ? LeadingNames[i] : FilterTokens[i - LeadingNames.size()];
        keys[i] = (i == 0 ? "{\"" : ",\"") + name.toByteArray() + "\":";
    }
    return keys;
}

} // namespace

RecordWriter::RecordWriter(ExportFormat format, Util::RegionalFormats formats)
    : m_format(format), m_stamps(std::move(formats))
{}

QByteArray RecordWriter::header() const
{
    if (m_format != ExportFormat::Csv)
        return {};
    QByteArray header;
    for (const QByteArrayView name : LeadingNames)
        header += name.toByteArray() + ',';
    for (const QByteArrayView token : FilterTokens)
        header += token.toByteArray() + ',';
    header.chop(1);
    return header + "\r\n";
}

void RecordWriter::append(QByteArrayView line, QByteArray &out)
{
    switch (m_format) {
    case ExportFormat::Stored: {
        RecordSpace space(out, line.size() + 2);
        space.put(line);
        space.put("\r\n");
        break;
    }
    case ExportFormat::Csv:
        appendCsv(line, out);
        break;
    case ExportFormat::JsonLines:
        appendJson(line, out);
        break;
    }
}

void RecordWriter::appendCsv(QByteArrayView line, QByteArray &out)
{
    const Record record = makeRecord(m_fields.read(line), m_stamps);
    // The fields are pieces of the line, or made of letters and digits (the
    // received time, a severity name): a line without a comma, a quote, CR
    // or LF needs no quotes anywhere.
    const bool mayNeedQuotes = needsQuotes(line);
    // A quoted field doubles its quotes and adds two.
    RecordSpace space(out, mostBytes(record, 2, 3));
    for (size_t i = 0; i < record.size(); ++i) {
        if (i > 0)
            space.put(',');
        if (record[i])
            appendCsvField(*record[i], mayNeedQuotes, space);
    }
    space.put("\r\n");
}

void RecordWriter::appendJson(QByteArrayView line, QByteArray &out)
{
    static const std::array<QByteArray, FieldCount> keys = makeJsonKeys();
    const Record record = makeRecord(m_fields.read(line), m_stamps);
    const bool utf8 = line.isValidUtf8();
    // An escaped byte takes six; each key with its quotes and colon fewer than 16.
    RecordSpace space(out, mostBytes(record, 6, 16 + 4));
    for (size_t i = 0; i < record.size(); ++i) {
        space.put(keys[i]);
        if (record[i])
            appendJsonString(*record[i], utf8, space);
        else
            space.put("null");
    }
    space.put("}\r\n");
}

} // namespace History
