// The location database against the real one: the answers libloc's own tool
// `location lookup` gives for the same addresses, the reserved ranges named
// before the database is asked, and files that are missing, not regular,
// garbage, cut short or damaged inside, none of which may crash or hang.
#include "geo/address.h"
#include "geo/locationdatabase.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using Geo::Address;
using Geo::AddressKind;
using Geo::LocationDatabase;

namespace {

// What `location lookup` prints for one address:
//   8.8.8.8:
//     Network                 : 8.8.8.0/24
//     Country                 : United States of America
//     Autonomous System       : AS15169 - GOOGLE
//     Anycast                 : yes
// and nothing on standard output for an address it does not hold.
struct ToolAnswer
{
    // The tool's Network text, compared with Network::toText() of the database's answer; it stays
    // empty where the tool printed no Network line, which must match an answer with no network.
    QByteArray network;
    QByteArray countryName;
    // Zero where the tool printed no Autonomous System line, which is also what the database must
    // give for a network without an AS.
    quint32 asn = 0;
    QByteArray asName;
    // A flag is set as soon as its key appears; the value after the colon is never read.
    Geo::NetworkFlags flags;
};

// Parses the tool's output into answers keyed by the address text. A line that does not start with
// a space opens a new answer, and every indented line until the next one fills it. An address the
// tool does not hold gets no entry, so answers.value() later yields an empty ToolAnswer. The keys
// must equal Address::toText() of the looked-up address, because that text is used to fetch them.
QHash<QByteArray, ToolAnswer> parseLookup(const QByteArray &output)
{
    QHash<QByteArray, ToolAnswer> answers;
    ToolAnswer *current = nullptr;
    for (const QByteArray &line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        if (!line.startsWith(' ')) {
            current = &answers[line.chopped(1)];
            continue;
        }
        // The first colon ends the key, since no key holds one; an IPv6 network value after it
        // keeps its own colons.
        const qsizetype colon = line.indexOf(':');
        if (!current || colon < 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (key == "Network") {
            current->network = value;
        } else if (key == "Country") {
            current->countryName = value;
        } else if (key == "Autonomous System") {
            // "AS64500 - NAME" gives asn 64500 (mid from 2 up to the dash) and asName "NAME".
            // "AS64500" has no " - ", so mid(2, -1) takes the rest and asName stays empty: the
            // AS-without-a-name case.
            const qsizetype dash = value.indexOf(" - ");
            current->asn = value.mid(2, dash < 0 ? -1 : dash - 2).toUInt();
            current->asName = dash < 0 ? QByteArray() : value.mid(dash + 3);
        } else if (key == "Anycast") {
            current->flags |= Geo::NetworkFlag::Anycast;
        } else if (key == "Anonymous Proxy") {
            current->flags |= Geo::NetworkFlag::AnonymousProxy;
        } else if (key == "Satellite Provider") {
            current->flags |= Geo::NetworkFlag::SatelliteProvider;
        } else if (key == "Hostile Network safe to drop") {
            current->flags |= Geo::NetworkFlag::Hostile;
        }
    }
    return answers;
}

// Returns an empty array if the tool cannot start, takes longer than two minutes or crashes. A
// non-zero exit code still returns whatever it printed; callers treat an empty answer as a
// failure.
QByteArray runTool(const QStringList &arguments)
{
    QProcess tool;
    // The tool also logs to the system log and complains on standard error
    // where there is none; only its standard output is the answer.
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    // Found through PATH; initTestCase has already failed the run if a database is installed but
    // this executable is not.
    tool.start(QStringLiteral("location"), arguments);
    if (!tool.waitForFinished(120 * 1000) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    return tool.readAllStandardOutput();
}

// The QVERIFY/QCOMPARE here only return from this helper on failure. The test is marked failed,
// but the caller goes on and then sees a short or missing file.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Only size / 4 whole words are filled, so size must be a multiple of 4. Every size used here is:
// 1 << 16, 8192 and 4096.
QByteArray randomBytes(QRandomGenerator &random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Addresses spread over the public IPv4 and IPv6 space.
QList<Address> randomPublicAddresses(QRandomGenerator &random, int count)
{
    QList<Address> addresses;
    // Draws until exactly count addresses remain after reserved ranges are dropped. Whether a draw
    // is IPv6 depends on the number kept, not on the number drawn, so a rejected candidate is
    // redrawn in the same family.
    while (addresses.size() < count) {
        Address::Bytes bytes{};
        // Every fourth address (indices 3, 7, 11, …) is IPv6. The others are IPv4 in the mapped
        // form ::ffff:a.b.c.d.
        if (addresses.size() % 4 == 3) {
            // Global unicast IPv6 lies in 2000::/3.
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
            // Keeps the low five bits of the first byte and forces the top three to 001, so the
            // byte lies in 0x20…0x3f.
            bytes[0] = quint8(0x20 | (bytes[0] & 0x1f));
        } else {
            bytes[10] = bytes[11] = 0xff;
            const quint32 ipv4 = random.generate();
            for (int i = 0; i < 4; ++i)
                bytes[12 + i] = quint8(ipv4 >> (24 - 8 * i));
        }
        const Address address = Address::fromBytes(bytes);
        if (!Geo::reservedRange(address))
            addresses += address;
    }
    return addresses;
}

const char noDatabase[] = "needs the package libloc-database (scripts/test installs it)";

// Both hints must match unavailableText() word for word. The missing hint is for a path that is
// absent or not a regular file. The damaged hint is for a file that opens but cannot be used.
const QString missingHint = QStringLiteral("Install the package libloc-database (sudo apt install "
                                           "libloc-database) to see the country and network of addresses.");
const QString damagedHint = QStringLiteral("Reinstall the package libloc-database (sudo apt install "
                                           "--reinstall libloc-database) to see the country and network of "
                                           "addresses.");

} // namespace

class TestLocationDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameAnswersAsTheLocationTool();
    void reservedRangesComeFirst();
    void createdAt();
    void unusableFile_data();
    void unusableFile();
    void damagedInsideDoesNotCrash();

private:
    // Set once in initTestCase, which QtTest runs before every other slot. Each test that needs
    // the installed file skips while it is false.
    bool m_haveDatabase = false;
};

// Where the database is installed its tool must be too: the comparison is the
// point of these tests, and skipping it would hide a missing package.
void TestLocationDatabase::initTestCase()
{
    m_haveDatabase = QFileInfo::exists(LocationDatabase::defaultPath());
    if (m_haveDatabase)
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("location")).isEmpty(),
                 "the package location (its `location lookup`) is missing");
}

// All chosen and swept addresses are sent to a single `location lookup` run. Each database answer
// is then compared with the tool's answer field by field.
void TestLocationDatabase::sameAnswersAsTheLocationTool()
{
    if (!m_haveDatabase)
        QSKIP(noDatabase);
    // Chosen to cover every field the tool prints: anycast, an AS without a
    // name, a network without an AS, one without a country, a hostile network,
    // an anonymous proxy, a satellite provider, and an address the data does
    // not hold (outside 2000::/3); then a seeded sweep over the public space.
    const QList<QByteArray> chosen = {"8.8.8.8",
                                      "9.9.9.9",
                                      "193.99.144.80",
                                      "77.88.8.8",
                                      "202.12.27.33",
                                      "196.216.2.1",
                                      "45.0.0.1",
                                      "192.31.196.1",
                                      "1.10.16.1",
                                      "2.57.171.1",
                                      "5.8.184.1",
                                      "102.130.0.1",
                                      "23.0.0.1",
                                      "2001:4860:4860::8888",
                                      "2606:4700:4700::1111",
                                      "2001:67c:2e8:22::c100:68b",
                                      "2c0f:f400::1",
                                      "2405:200::1",
                                      "4000::1"};
    QList<Address> addresses;
    for (const QByteArray &text : chosen)
        addresses += *Address::parse(text);
    // A fixed seed makes the sweep of 400 addresses the same on every run, so a mismatch can be
    // reproduced.
    QRandomGenerator random(20221029);
    addresses += randomPublicAddresses(random, 400);

    QStringList arguments = {QStringLiteral("--database"), LocationDatabase::defaultPath(),
                             QStringLiteral("lookup")};
    for (const Address &address : addresses)
        arguments += QString::fromLatin1(address.toText());
    const QHash<QByteArray, ToolAnswer> answers = parseLookup(runTool(arguments));
    QVERIFY2(!answers.isEmpty(), "`location lookup` gave no answer");

    // The tool's lookup prints only country names. This map, built from `list-countries
    // --show-name`, recovers the two-letter code from the name.
    QHash<QByteArray, QByteArray> countryCodes; // name -> code
    const QByteArray countries = runTool({QStringLiteral("--database"), LocationDatabase::defaultPath(),
                                          QStringLiteral("list-countries"), QStringLiteral("--show-name")});
    for (const QByteArray &line : countries.split('\n')) {
        // Each line is a two-letter code, one separator, then the name from column 3. The size > 3
        // test skips blank lines and codes without a name. A name listed twice keeps the code
        // inserted last.
        if (line.size() > 3)
            countryCodes.insert(line.mid(3), line.left(2));
    }
    QVERIFY(!countryCodes.isEmpty());

    LocationDatabase database;
    QVERIFY2(database.isAvailable(), qPrintable(database.unavailableText()));
    QVERIFY(database.unavailableText().isEmpty());
    Geo::NetworkFlags flagsSeen;
    int withCountry = 0, withAs = 0, withAsName = 0, notHeld = 0;
    for (const Address &address : addresses) {
        const QByteArray text = address.toText();
        // For an address the tool gave no answer for, this is an empty ToolAnswer. The database
        // must then also give no network, country, AS or flags.
        const ToolAnswer expected = answers.value(text);
        const Geo::Location location = database.lookup(address);
        // Public for every address here: the sweep drops reserved ranges, and the chosen ones,
        // 4000::1 included, lie outside them.
        QCOMPARE(location.kind, AddressKind::Public);
        QVERIFY2((location.network ? location.network->toText() : QByteArray()) == expected.network, text);
        QVERIFY2(location.countryName == expected.countryName, text);
        // The code is checked only where the tool named a country; with no name there is nothing
        // to map.
        if (!expected.countryName.isEmpty())
            QVERIFY2(location.countryCode == countryCodes.value(expected.countryName), text);
        QVERIFY2(location.asn == expected.asn, text);
        QVERIFY2(location.asName == expected.asName, text);
        QVERIFY2(location.flags == expected.flags, text);
        flagsSeen |= location.flags;
        withCountry += !location.countryName.isEmpty();
        withAs += location.asn != 0;
        withAsName += !location.asName.isEmpty();
        notHeld += !location.network;
    }
    // The comparison means something only where the tool said something.
    QVERIFY(withCountry > 100);
    // withAs > withAsName needs at least one AS without a name. notHeld needs at least one address
    // with no network, and the flag check needs each of the four flags at least once.
    QVERIFY(withAs > 100 && withAs > withAsName);
    QVERIFY(notHeld > 0);
    QCOMPARE(flagsSeen, Geo::NetworkFlags(Geo::NetworkFlag::Anycast | Geo::NetworkFlag::AnonymousProxy |
                                          Geo::NetworkFlag::SatelliteProvider | Geo::NetworkFlag::Hostile));
}

// The tool's own answer proves the file holds a country for the documentation address.
// LocationDatabase must still answer with the reserved kind and range, not with the registry
// block.
void TestLocationDatabase::reservedRangesComeFirst()
{
    if (!m_haveDatabase)
        QSKIP(noDatabase);
    // The database places these in wider registry blocks ("Australia").
    const QHash<QByteArray, ToolAnswer> answers = parseLookup(
        runTool({QStringLiteral("--database"), LocationDatabase::defaultPath(), QStringLiteral("lookup"),
                 QStringLiteral("203.0.113.5"), QStringLiteral("2001:db8::1")}));
    QVERIFY(!answers.value("203.0.113.5").countryName.isEmpty());

    LocationDatabase database;
    const Geo::Location documentation = database.lookup(*Address::parse("203.0.113.5"));
    // The network is the reserved /24 itself, and every field after it is empty or zero: no
    // country, no AS, no flags.
    QCOMPARE(documentation,
             (Geo::Location{
                 AddressKind::Documentation, Geo::Network::parse("203.0.113.0/24"), {}, {}, 0, {}, {}}));
    QCOMPARE(database.lookup(*Address::parse("2001:db8::1")).kind, AddressKind::Documentation);
    QCOMPARE(database.lookup(*Address::parse("192.168.178.1")).kind, AddressKind::Private);
    // An address inside a reserved range is answered with that whole range as its network.
    QCOMPARE(database.lookup(*Address::parse("100.80.1.1")).network, Geo::Network::parse("100.64.0.0/10"));
}

void TestLocationDatabase::createdAt()
{
    if (!m_haveDatabase)
        QSKIP(noDatabase);
    // "Sat, 29 Oct 2022 05:59:54 GMT"; Qt reads the zone as an offset.
    const QByteArray version =
        runTool({QStringLiteral("--database"), LocationDatabase::defaultPath(), QStringLiteral("version")});
    const QString text =
        QString::fromLatin1(version.trimmed()).replace(QLatin1String(" GMT"), QLatin1String(" +0000"));
    const QDateTime expected = QDateTime::fromString(text, Qt::RFC2822Date);
    QVERIFY2(expected.isValid(), version.constData());

    const LocationDatabase database;
    QCOMPARE(database.createdAt(), expected);
    // createdAt() must be given in UTC, not merely equal in time, so its date reads the same in
    // every time zone.
    QCOMPARE(database.createdAt().timeSpec(), Qt::UTC);
    // The text is the C-locale day, full month name and year of the UTC date. It does not depend
    // on the user's language.
    QCOMPARE(Geo::locationDataText(database.createdAt()),
             QStringLiteral("location data of ") +
                 QLocale::c().toString(expected.toUTC().date(), QStringLiteral("d MMMM yyyy")));
    QCOMPARE(Geo::locationDataText(QDateTime(QDate(2022, 10, 29), QTime(5, 59, 54), Qt::UTC)),
             QStringLiteral("location data of 29 October 2022"));
    QCOMPARE(Geo::locationDataText(QDateTime(QDate(2024, 3, 1), QTime(23, 30), Qt::OffsetFromUTC, 3600)),
             QStringLiteral("location data of 1 March 2024"));
    // An invalid time gives an empty text rather than a sentence with no date.
    QCOMPARE(Geo::locationDataText(QDateTime()), QString());
}

void TestLocationDatabase::unusableFile_data()
{
    QTest::addColumn<QString>("make"); // "missing", "directory", "fifo", "content", "real:<bytes>"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason"); // the text with %1 for the path

    // %1 takes the path and %2 the reason. Each row below calls arg() with a literal "%1", so the
    // row still holds a placeholder that unusableFile fills with its temporary path.
    const QString damaged = QStringLiteral("The location database \"%1\" cannot be used. %2 ") + damagedHint;
    // The explicit length 8 keeps exactly these eight bytes. The "unknown version" row changes
    // only the last one, to 2, and expects "version 2" in the message.
    QByteArray magic("LOCDBXX\x01", 8);
    QTest::newRow("missing") << "missing" << QByteArray()
                             << QStringLiteral("No location database at \"%1\". ") + missingHint;
    QTest::newRow("directory") << "directory" << QByteArray()
                               << QStringLiteral("Cannot open file \"%1\". It is not a regular file. ") +
                                      missingHint;
    // Opening a FIFO with no writer would block. It must be turned away like the directory,
    // without being opened for reading.
    QTest::newRow("FIFO, no hang") << "fifo" << QByteArray()
                                   << QStringLiteral("Cannot open file \"%1\". It is not a regular file. ") +
                                          missingHint;
    QTest::newRow("empty") << "content" << QByteArray()
                           << damaged.arg(QStringLiteral("%1"),
                                          QStringLiteral("It is not a location database."));
    // One generator serves both random rows in order, so the garbage header depends on the 64 KiB
    // drawn before it.
    QRandomGenerator random(7);
    QTest::newRow("garbage") << "content" << randomBytes(random, 1 << 16)
                             << damaged.arg(QStringLiteral("%1"),
                                            QStringLiteral("It is not a location database."));
    QTest::newRow("magic, header cut")
        << "content" << magic + QByteArray(100, '\0')
        << damaged.arg(QStringLiteral("%1"), QStringLiteral("It is cut short."));
    QTest::newRow("magic, empty header")
        << "content" << magic + QByteArray(8192, '\0')
        << damaged.arg(QStringLiteral("%1"), QStringLiteral("It holds no networks."));
    QTest::newRow("magic, garbage header")
        << "content" << magic + randomBytes(random, 8192)
        << damaged.arg(QStringLiteral("%1"), QStringLiteral("It is cut short."));
    QTest::newRow("unknown version")
        << "content" << QByteArray("LOCDBXX\x02", 8) + QByteArray(8192, '\0')
        << damaged.arg(QStringLiteral("%1"),
                       QStringLiteral("It is in a format this program does not know (version 2)."));
    // "real:<n>" rows copy the first n bytes of the installed database and skip without it.
    QTest::newRow("real, header only")
        << "real:5000" << QByteArray()
        << damaged.arg(QStringLiteral("%1"), QStringLiteral("It is cut short."));
    QTest::newRow("real, cut short") << "real:30000000" << QByteArray()
                                     << damaged.arg(QStringLiteral("%1"), QStringLiteral("It is cut short."));
}

void TestLocationDatabase::unusableFile()
{
    QFETCH(QString, make);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("database.db"));
    if (make == QLatin1String("directory")) {
        QVERIFY(QDir(directory.path()).mkdir(QStringLiteral("database.db")));
    } else if (make == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (make == QLatin1String("content")) {
        writeFile(path, content);
    } else if (make.startsWith(QLatin1String("real:"))) {
        if (!m_haveDatabase)
            QSKIP(noDatabase);
        QFile real(LocationDatabase::defaultPath());
        QVERIFY(real.open(QIODevice::ReadOnly));
        // mid(5) strips "real:", and read() takes at most that many bytes from the start of the
        // real file.
        writeFile(path, real.read(make.mid(5).toLongLong()));
    }

    LocationDatabase database(path);
    QCOMPARE(database.path(), path);
    QVERIFY(!database.isAvailable());
    QCOMPARE(database.unavailableText(), reason.arg(path));
    QVERIFY(!database.createdAt().isValid());
    // Everything but the country and network still answers.
    QCOMPARE(database.lookup(*Address::parse("8.8.8.8")), Geo::Location());
    QCOMPARE(database.lookup(*Address::parse("10.1.2.3")).kind, AddressKind::Private);
}

void TestLocationDatabase::damagedInsideDoesNotCrash()
{
    if (!m_haveDatabase)
        QSKIP(noDatabase);
    QFile real(LocationDatabase::defaultPath());
    QVERIFY(real.open(QIODevice::ReadOnly));
    QByteArray content = real.readAll();
    // More than 1 MiB, so the random stretches below fit between the first 8192 bytes and the end.
    QVERIFY(content.size() > (1 << 20));

    // Scribble over stretches past the header: networks, tree, names.
    QRandomGenerator random(1667023194);
    for (int i = 0; i < 64; ++i) {
        const qsizetype length = 4096;
        // The start lies in [8192, size − 4096), so each 4096-byte stretch stays inside the file.
        // The header is left untouched, and replacing equal lengths keeps every later offset in
        // place.
        const qsizetype at = 8192 + qsizetype(random.bounded(quint32(content.size() - 8192 - length)));
        content.replace(at, length, randomBytes(random, length));
    }
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("database.db"));
    writeFile(path, content);

    LocationDatabase database(path);
    // The header was left intact, so the file must still open as available even though its inside
    // is damaged.
    QVERIFY(database.isAvailable());
    int answered = 0;
    // The same generator continues after the damage, so the addresses are fixed by the seed as
    // well.
    for (const Address &address : randomPublicAddresses(random, 20000))
        answered += database.lookup(address).network.has_value();
    // The damage must not leave every lookup without a network; more than that is not required,
    // only that the lookups return.
    QVERIFY(answered > 0);
}

QTEST_GUILESS_MAIN(TestLocationDatabase)
#include "tst_locationdatabase.moc"
