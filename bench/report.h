// The reporting half of the benchmark: turns the measurements into rows of
// figures with their limits, and shows them as a table and as JSON.
#ifndef VELSIDRA_BENCH_REPORT_H
#define VELSIDRA_BENCH_REPORT_H

#include <functional>
#include <string>
#include <vector>

#include "measure.h"
#include "options.h"

// One row of the table: a figure for both programs, paired run by run.
struct Row {
    std::string key;    // JSON name
    std::string label;  // table text
    std::string unit;
    std::vector<double> viewer;
    std::vector<double> floor;
    bool ratio = true;                      // viewer/floor is meaningful
    std::string limit;                      // text of the limit, empty for none
    std::function<bool(const Row&)> holds;  // null for none
};

struct Report {
    std::string date;  // UTC, when the run began
    unsigned cores = 0;
    BenchOptions options;
    std::vector<Row> rows;
};

// The rows, in the table's order, each with the viewer's limit where it has one.
std::vector<Row> figureRows(const Measurements& measurements, const BenchOptions& options);

// The current time as the report gives it, e.g. 2026-12-22T02:06:00Z.
std::string utcNow();

// The table, on standard output.
void printTable(const Report& report);

// The same figures as JSON. Throws std::runtime_error when the file cannot
// be written.
void writeJson(const std::string& path, const Report& report);

#endif
