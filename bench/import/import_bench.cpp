// SPDX-License-Identifier: GPL-3.0-or-later
// Single-threaded, one run each: the streamed worksheet reader with its limits lifted and a counting
// sink on a generated workbook of at least a million cells, beside python3-openpyxl (read-only,
// iter_rows(values_only=True)) on the same file; the delimited reader on a generated CSV of at least
// 200 MB beside Python's csv module; and the peak resident memory of 1 M against 2 M cells.
#include "features/import/delimited_reader.h"
#include "features/import/workbook_reader.h"
#include "features/import/workbook_zip.h"
#include "testing/test_workbook.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using dadav::WorkbookLimits;
using dadav::WorkbookSheetRow;

constexpr int kColumns = 8;

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

QString writeScratch(const QString& name, const QByteArray& bytes) {
    const QString path = scratch().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
    return path;
}

// Seconds that a Python snippet reports for its own timed section (python3 -c, argument = path).
double pythonSeconds(const QString& script, const QString& path) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    if (!python.waitForFinished(-1) || python.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", python.readAllStandardError().constData());
        return -1;
    }
    return python.readAllStandardOutput().trimmed().toDouble();
}

// Peak resident memory of this process, in KiB (VmHWM).
long peakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

std::int64_t countCells(const QByteArray& workbook) {
    std::int64_t cells = 0;
    dadav::streamWorkbookRows(workbook, WorkbookLimits::lifted(), [&](WorkbookSheetRow&& row) {
        cells += row.cells.size();
        return true;
    });
    return cells;
}

void BM_WorkbookStream(benchmark::State& state) {
    const int rows = 1'000'000 / kColumns + 1;
    const QByteArray workbook = dadav::test::generatedWorkbook(rows, kColumns);
    const QString path = writeScratch(QStringLiteral("generated.xlsx"), workbook);
    std::int64_t cells = 0;
    double seconds = 0;
    // DADAV_BENCH_REPEAT=N reads N times more first, for a profiler to sample.
    for (int i = qEnvironmentVariableIntValue("DADAV_BENCH_REPEAT"); i > 0; --i)
        benchmark::DoNotOptimize(countCells(workbook));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        cells = countCells(workbook);
        seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
    }
    const double openpyxl =
        pythonSeconds(QStringLiteral("import sys,time,openpyxl\n"
                                     "t=time.perf_counter()\n"
                                     "wb=openpyxl.load_workbook(sys.argv[1],read_only=True)\n"
                                     "n=0\n"
                                     "for r in wb.worksheets[0].iter_rows(values_only=True): n+=len(r)\n"
                                     "print(time.perf_counter()-t)"),
                      path);
    // The share of the time that inflating the worksheet once takes (the reader inflates it once,
    // checking each chunk just ahead of its scanner; twice only when the scanner gives up).
    QElapsedTimer inflateTimer;
    inflateTimer.start();
    dadav::WorkbookZip zip(workbook, std::int64_t{1} << 40);
    std::int64_t expanded = 0;
    zip.readInto(QStringLiteral("xl/worksheets/sheet1.xml"), 0xFFFFFFFFll,
                 [&](const char*, std::int64_t size) {
                     expanded += size;
                     return true;
                 });
    state.counters["inflate_once_s"] = inflateTimer.nsecsElapsed() / 1e9;
    state.counters["sheet_MB"] = expanded / 1e6;
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["file_MB"] = workbook.size() / 1e6;
    state.counters["Mcells_per_s"] = cells / seconds / 1e6;
    state.counters["openpyxl_s"] = openpyxl;
    state.counters["x_openpyxl"] = openpyxl > 0 ? openpyxl / seconds : 0;
}
BENCHMARK(BM_WorkbookStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: the same worksheet inflated once and parsed by expat with handlers that only count
// elements, no cell texts made.
void BM_WorkbookFloor(benchmark::State& state) {
    const QByteArray workbook = dadav::test::generatedWorkbook(1'000'000 / kColumns + 1, kColumns);
    std::int64_t elements = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        dadav::WorkbookZip zip(workbook, std::int64_t{1} << 40);
        XML_Parser parser = XML_ParserCreate("UTF-8");
        XML_SetUserData(parser, &elements);
        XML_SetElementHandler(
            parser,
            [](void* user, const XML_Char*, const XML_Char**) { ++*static_cast<std::int64_t*>(user); },
            [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
        zip.readInto(QStringLiteral("xl/worksheets/sheet1.xml"), 0xFFFFFFFFll,
                     [&](const char* data, std::int64_t size) {
                         return XML_Parse(parser, data, static_cast<int>(size), XML_FALSE) == XML_STATUS_OK;
                     });
        XML_Parse(parser, nullptr, 0, XML_TRUE);
        XML_ParserFree(parser);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_WorkbookFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each size is read in a child process of its own (this program with "--peak-rss <file>"), so that
// one reading's peak does not hide the other's.
long childPeakKiB(const QString& path) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peak-rss"), path});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLong();
}

void BM_WorkbookPeakMemory(benchmark::State& state) {
    const QString one = writeScratch(QStringLiteral("one.xlsx"),
                                     dadav::test::generatedWorkbook(1'000'000 / kColumns, kColumns));
    const QString two = writeScratch(QStringLiteral("two.xlsx"),
                                     dadav::test::generatedWorkbook(2'000'000 / kColumns, kColumns));
    long oneKiB = 0;
    long twoKiB = 0;
    for (auto _ : state) {
        oneKiB = childPeakKiB(one);
        twoKiB = childPeakKiB(two);
    }
    state.counters["peak_1M_MiB"] = oneKiB / 1024.0;
    state.counters["peak_2M_MiB"] = twoKiB / 1024.0;
    state.counters["difference_MiB"] = (twoKiB - oneKiB) / 1024.0;
    state.counters["file_difference_MiB"] = (QFileInfo(two).size() - QFileInfo(one).size()) / 1048576.0;
}
BENCHMARK(BM_WorkbookPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// Rows with quoted fields, doubled quotes, embedded separators and line breaks and non-ASCII text.
QByteArray generatedCsv(qsizetype atLeast) {
    QByteArray out;
    out.reserve(atLeast + 4096);
    out += "Brand,Model,Notes,Price,Acquired,Steel,Handle,Quantity\n";
    for (int i = 0; out.size() < atLeast; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "Acme " + n + ",\"Trail, \"\"Pro\"\" " + n + "\",\"two\nlines \xC3\xA9t\xC3\xA9\"," +
               QByteArray::number(i % 997) + ".95,2024-01-" + QByteArray::number(10 + i % 19) +
               ",M390,Titanium \xE2\x80\x94 " + n + "," + QByteArray::number(1 + i % 5) + "\r\n";
    }
    return out;
}

// The CSV the delimited benchmarks share, generated and written once.
const QByteArray& benchCsv() {
    static const QByteArray csv = generatedCsv(200 * 1'000'000);
    return csv;
}

const QString& benchCsvPath() {
    static const QString path = writeScratch(QStringLiteral("generated.csv"), benchCsv());
    return path;
}

// Times one pass of `split` over the shared CSV; `records` is what the pass counted.
template <typename Split>
double timeDelimited(benchmark::State& state, const Split& split) {
    const QByteArray& csv = benchCsv();
    std::int64_t records = 0;
    double seconds = 0;
    // DADAV_BENCH_REPEAT=N splits N times more first, for a profiler to sample.
    for (int i = qEnvironmentVariableIntValue("DADAV_BENCH_REPEAT"); i > 0; --i)
        benchmark::DoNotOptimize(split(csv));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        records = split(csv);
        seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
    }
    state.counters["rows"] = static_cast<double>(records);
    state.counters["file_MB"] = csv.size() / 1e6;
    state.counters["MB_per_s"] = csv.size() / seconds / 1e6;
    return seconds;
}

// Each record's values as strings of their own, beside Python's csv module.
void BM_DelimitedRows(benchmark::State& state) {
    const double seconds = timeDelimited(state, [](const QByteArray& csv) {
        std::int64_t rows = 0;
        dadav::splitDelimitedText(csv, [&](QStringList&& values) {
            ++rows;
            benchmark::DoNotOptimize(values);
        });
        return rows;
    });
    const double python =
        pythonSeconds(QStringLiteral("import sys,time,csv\n"
                                     "t=time.perf_counter()\n"
                                     "n=0\n"
                                     "with open(sys.argv[1],newline='',encoding='utf-8') as f:\n"
                                     "  for r in csv.reader(f): n+=1\n"
                                     "print(time.perf_counter()-t)"),
                      benchCsvPath());
    state.counters["python_csv_s"] = python;
    state.counters["x_python_csv"] = python > 0 ? python / seconds : 0;
}
BENCHMARK(BM_DelimitedRows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each record's values as views into the splitter's decoded text.
void BM_DelimitedViews(benchmark::State& state) {
    (void)timeDelimited(state, [](const QByteArray& csv) {
        std::int64_t rows = 0;
        dadav::splitDelimitedViews(csv, [&](const QList<QStringView>& values) {
            ++rows;
            benchmark::DoNotOptimize(values.constData());
        });
        return rows;
    });
}
BENCHMARK(BM_DelimitedViews)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: a plain C splitter on the same bytes that counts records and values, honouring quotes,
// and decodes nothing.
void BM_DelimitedFloor(benchmark::State& state) {
    std::int64_t values = 0;
    (void)timeDelimited(state, [&](const QByteArray& csv) {
        const char* p = csv.constData();
        const char* const end = p + csv.size();
        std::int64_t rows = 0;
        bool quoted = false;
        for (; p < end; ++p) {
            const char c = *p;
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && c == ',')
                ++values;
            else if (!quoted && c == '\n')
                ++rows;
        }
        return rows;
    });
    benchmark::DoNotOptimize(values);
}
BENCHMARK(BM_DelimitedFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--peak-rss") {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray workbook = file.readAll();
        benchmark::DoNotOptimize(countCells(workbook));
        std::printf("%ld\n", peakKiB());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
