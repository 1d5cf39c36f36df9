/*
 * Turns stored log lines into one of three export forms: the line as stored, a CSV row, or one
 * JSON object per line. RecordWriter::append picks the form; the CSV and JSON paths both split the
 * line through makeRecord into a fixed array of optional fields, in the order of LeadingNames and
 * then FilterTokens. Call header() once before any append to write the CSV column names.
 */
#include "history/exportformat.h"

#include "history/logfields.h"

#include <array>

namespace History {

namespace {

// The first CSV columns and JSON keys, in the order makeRecord fills record[0] to record[6]; the
// filter tokens follow them.
constexpr std::array<QByteArrayView, 7> LeadingNames = {"received",    "sender", "facility", "severity",
                                                        "router_time", "host",   "message"};

// The fields of one line in the order of the header; `received` holds the
// text of the first one.
using Record = std::array<std::optional<QByteArrayView>, LeadingNames.size() + FilterTokens.size()>;

// `received` belongs to the caller because record[0] views its bytes, so it must outlive the
// returned record. A line without a stamp leaves it empty, and then the first field stays nullopt.
Record makeRecord(QByteArrayView line, StampReader &stamps, QByteArray &received)
{
    const LogLineFields fields = readLogLineFields(line);
    Record record;
    if (fields.stamp)
        received = stamps.isoMoment(*fields.stamp);
    if (!received.isEmpty())
        record[0] = received;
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

bool needsQuotes(QByteArrayView field)
{
    for (const char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

// Quotes a field only when it needs them and doubles each quote inside: a"b is written as "a""b".
void appendCsvField(QByteArrayView field, QByteArray &out)
{
    if (!needsQuotes(field)) {
        out.append(field);
        return;
    }
    out.append('"');
    for (const char c : field) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

void appendJsonString(QByteArrayView field, bool utf8, QByteArray &out)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (const char c : field) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out.append('\\');
            out.append(c);
        } else if (byte < 0x20) {
            out.append("\\u00");
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0xf]);
        } else if (byte >= 0x80 && !utf8) {
            // U+0080 to U+00FF in UTF-8.
            out.append(char(0xc0 | (byte >> 6)));
            out.append(char(0x80 | (byte & 0x3f)));
        } else {
            out.append(c);
        }
    }
    out.append('"');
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
    // Drops the comma after the last filter token.
    header.chop(1);
    return header + "\r\n";
}

void RecordWriter::append(QByteArrayView line, QByteArray &out)
{
    switch (m_format) {
    case ExportFormat::Stored:
        out.append(line);
        break;
    case ExportFormat::Csv:
        appendCsv(line, out);
        break;
    case ExportFormat::JsonLines:
        appendJson(line, out);
        break;
    }
    // Every form, Stored included, ends each record with CR LF.
    out.append("\r\n");
}

void RecordWriter::appendCsv(QByteArrayView line, QByteArray &out)
{
    QByteArray received;
    const Record record = makeRecord(line, m_stamps, received);
    for (size_t i = 0; i < record.size(); ++i) {
        if (i > 0)
            out.append(',');
        // A missing field leaves nothing between its commas, so the columns stay aligned with the
        // header.
        if (record[i])
            appendCsvField(*record[i], out);
    }
}

void RecordWriter::appendJson(QByteArrayView line, QByteArray &out)
{
    QByteArray received;
    const Record record = makeRecord(line, m_stamps, received);
    // Decided once for the whole line, so all of its fields are escaped the same way.
    const bool utf8 = line.isValidUtf8();
    out.append('{');
    for (size_t i = 0; i < record.size(); ++i) {
        if (i > 0)
            out.append(',');
        const QByteArrayView name =
            i < LeadingNames.size() ? LeadingNames[i] : FilterTokens[i - LeadingNames.size()];
        out.append('"');
        out.append(name);
        out.append("\":");
        // A missing field is written as null rather than left out, so every object carries every
        // key.
        if (record[i])
            appendJsonString(*record[i], utf8, out);
        else
            out.append("null");
    }
    out.append('}');
}

} // namespace History
