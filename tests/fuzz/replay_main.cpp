// Runs a fuzz target without a fuzzer: over the seed files named on the
// command line, then over pseudo-random inputs made of what syslog streams are
// made of (digits, blanks, line feeds, CRs, long runs), from a fixed seed so
// that every run tries the same inputs. A fault aborts the program.
#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

void run(const QByteArray &input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.constData()), size_t(input.size()));
}

QByteArray randomInput(std::mt19937 &random)
{
    static const QByteArray pieces[] = {"0",  "1",  "9",    "12",   "65536", "65537", "1000000000000", " ",
                                        "\n", "\r", "\r\n", "<34>", "a",     "xyz",   "\x80",          "\t"};
    QByteArray input(1, char(random() % 16));
    for (int i = 0; i < 15; ++i)
        input.append(char(random() % 8));
    const int parts = int(random() % 40);
    for (int i = 0; i < parts; ++i) {
        if (random() % 50 == 0)
            input.append(QByteArray(int(random() % 140000), random() % 2 ? 'x' : '7'));
        else
            input.append(pieces[random() % std::size(pieces)]);
    }
    return input;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        QFile seed(QString::fromLocal8Bit(argv[i]));
        if (!seed.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        run(seed.readAll());
    }
    std::mt19937 random(20240611);
    constexpr int RandomInputs = 3000;
    for (int i = 0; i < RandomInputs; ++i)
        run(randomInput(random));
    std::printf("%d seeds and %d random inputs read\n", argc - 1, RandomInputs);
    return 0;
}
