/*
 * Turns the gathered measurements into table rows and shows those rows twice, as text and as JSON.
 * figureRows lays out each figure as paired viewer and floor values, together with the text of its
 * limit and a predicate that tests it. printTable and writeJson both walk the finished rows and
 * call the same predicates, so the two outputs agree on every verdict. Ratios and spreads are not
 * stored in a row but worked out from its values whenever they are needed.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "shown.h"
#include "statistics.h"

namespace {

// Keeps the order of the runs, so index i of the viewer's column and of the floor's still belong
// to the same pair.
std::vector<double> column(const std::vector<RunFigures>& runs, RunFigure field)
{
    std::vector<double> values(runs.size());
    std::transform(runs.begin(), runs.end(), values.begin(),
                   [field](const RunFigures& r) { return r.*field; });
    return values;
}

std::vector<double> rowRatios(const Row& row)
{
    return ratios(row.viewer, row.floor);
}

// Judges the median of the pairwise ratios, not the ratio of the two medians. With viewer 10, 12,
// 30 and floor 10, 20, 20 the ratios are 1.0, 0.6 and 1.5, so 1.0 is compared with the limit,
// where the medians alone would give 0.6. A NaN median compares false and so counts as a miss.
std::function<bool(const Row&)> medianRatioAtMost(double limit)
{
    return [limit](const Row& row) { return spread(rowRatios(row)).median <= limit; };
}

// Tests the largest value, so a single run above the limit is enough to miss it; the floor's
// values play no part.
std::function<bool(const Row&)> viewerAtMost(double limit)
{
    return [limit](const Row& row) { return spread(row.viewer).max <= limit; };
}

std::string format(double value)
{
    char text[32];
    if (std::isnan(value)) {
        return "n/a";
    }
    // The size picks the decimals, about three significant digits: 123.4 gives "123", 12.34 gives
    // "12.3" and 1.234 gives "1.23". The sign is dropped for this choice only, since a lag can be
    // negative when the last swap came before the last press.
    double magnitude = std::fabs(value);
    std::snprintf(text, sizeof text,
                  magnitude >= 100  ? "%.0f"
                  : magnitude >= 10 ? "%.1f"
                                    : "%.2f",
                  value);
    return text;
}

std::string formatSpread(const std::vector<double>& values)
{
    // spread needs at least one value, so a row must not reach the output empty. Values 3, 1, 2
    // give "2.00 [1.00-3.00]"; a lone value is shown without a range.
    Spread s = spread(values);
    if (values.size() == 1) {
        return format(s.median);
    }
    return format(s.median) + " [" + format(s.min) + "-" + format(s.max) + "]";
}

// NaN and infinity have no JSON number; the library writes them as null.
nlohmann::ordered_json jsonSpread(const std::vector<double>& values)
{
    Spread s = spread(values);
    return {{"median", s.median}, {"min", s.min}, {"max", s.max}, {"runs", values}};
}

}  // namespace

std::vector<Row> figureRows(const Measurements& m, const BenchOptions& options)
{
    std::vector<Row> rows;
    // Serves only the figures held in RunFigures. The limit's text and its predicate are separate
    // arguments, so a changed threshold has to be changed in both.
    auto add = [&](const char* key, const char* label, const char* unit, RunFigure field,
                   bool ratio, const char* limit, std::function<bool(const Row&)> holds) {
        rows.push_back({key, label, unit, column(m.viewerRuns, field), column(m.floorRuns, field),
                        ratio, limit, std::move(holds)});
    };
    // Takes the separate start lists, which hold the full runs' starts and the extra ones: 9 + 30
    // = 39 pairs with the default options.
    rows.push_back({"start_ms", "start to first frame", "ms", m.viewerStartsMs, m.floorStartsMs,
                    true, "ratio <= 1.15", medianRatioAtMost(1.15)});
    Row frame{"frame_us",     "one frame (in-process)", "us", {}, {}, true,
              "ratio <= 1.3", medianRatioAtMost(1.3)};
    Row cpu{"frame_cpu_us", "one frame CPU, all threads", "us", {}, {}, true, "", nullptr};
    for (const FrameRound& round : m.frameRounds) {
        frame.viewer.push_back(round.viewerUs);
        frame.floor.push_back(round.floorUs);
        cpu.viewer.push_back(round.viewerCpuUs);
        cpu.floor.push_back(round.floorCpuUs);
    }
    rows.push_back(frame);
    rows.push_back(cpu);
    add("idle_cpu_ms", "idle CPU in 3 s (stat)", "ms", &RunFigures::idleCpuMs, false,
        "viewer <= 10 ms", viewerAtMost(10.0));
    add("idle_cpu_sched_ms", "idle CPU in 3 s (schedstat)", "ms", &RunFigures::idleSchedCpuMs,
        false, "viewer <= 10 ms", viewerAtMost(10.0));
    add("idle_frames", "frames while idle", "", &RunFigures::idleFrames, false, "", nullptr);
    add("burst_cpu_ms", "burst CPU (stat)", "ms", &RunFigures::burstCpuMs, true, "ratio <= 1.5",
        medianRatioAtMost(1.5));
    add("burst_cpu_sched_ms", "burst CPU (schedstat)", "ms", &RunFigures::burstSchedCpuMs, true,
        "ratio <= 1.5", medianRatioAtMost(1.5));
    add("burst_frames", "burst frames", "", &RunFigures::burstFrames, true, "frames <= presses",
        viewerAtMost(options.presses));
    // The picture catches up with the last press within a frame or two.
    add("frames_after_last_press", "frames after last press", "", &RunFigures::framesAfterLastPress,
        false, "viewer <= 2", viewerAtMost(2.0));
    add("last_frame_lag_ms", "last frame after last press", "ms", &RunFigures::lastFrameLagMs,
        false, "", nullptr);
    add("peak_rss_mib", "peak resident memory", "MiB", &RunFigures::peakMiB, true, "ratio <= 1.3",
        medianRatioAtMost(1.3));
    return rows;
}

std::string utcNow()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

void printTable(const Report& report)
{
    const BenchOptions& options = report.options;
    std::printf(
        "Velsidra benchmark, %s, %u cores; %d pair%s of runs, %d more pairs of starts, "
        "%d presses per burst\n",
        report.date.c_str(), report.cores, options.pairs, options.pairs == 1 ? "" : "s",
        options.startPairs, options.presses);
    if (options.quick) {
        std::printf("--quick: shows the benchmark runs; its timings mean nothing\n");
    }
    std::printf("viewer: %s\nfloor:  %s\n", shown(options.viewer).c_str(),
                shown(options.floor).c_str());
    std::printf("median [min-max] over the runs; ratio = viewer/floor, pair by pair\n\n");
    std::printf("%-32s %-24s %-24s %-20s %-18s %s\n", "figure", "viewer", "floor", "ratio", "limit",
                "");
    for (const Row& row : report.rows) {
        std::string label = row.label + (row.unit.empty() ? "" : " (" + row.unit + ")");
        // An empty std::function throws when called, so holds is tested first; a row without a
        // limit gets a blank verdict.
        std::string verdict = row.holds ? (row.holds(row) ? "holds" : "MISSES") : "";
        std::printf("%-32s %-24s %-24s %-20s %-18s %s\n", label.c_str(),
                    formatSpread(row.viewer).c_str(), formatSpread(row.floor).c_str(),
                    row.ratio ? formatSpread(rowRatios(row)).c_str() : "", row.limit.c_str(),
                    verdict.c_str());
    }
}

void writeJson(const std::string& path, const Report& report)
{
    const BenchOptions& options = report.options;
    nlohmann::ordered_json figures = nlohmann::ordered_json::object();
    for (const Row& row : report.rows) {
        // The reference is taken afresh for each row, because inserting the next key may move the
        // elements already stored.
        nlohmann::ordered_json& figure = figures[row.key];
        figure["unit"] = row.unit;
        figure["viewer"] = jsonSpread(row.viewer);
        figure["floor"] = jsonSpread(row.floor);
        if (row.ratio) {
            figure["ratio"] = jsonSpread(rowRatios(row));
        }
        if (row.holds) {
            figure["limit"] = row.limit;
            figure["holds"] = row.holds(row);
        }
    }
    nlohmann::ordered_json json = {{"date", report.date},
                                   {"cores", report.cores},
                                   {"quick", options.quick},
                                   {"viewer", options.viewer},
                                   {"floor", options.floor},
                                   {"pairs", options.pairs},
                                   {"start_pairs", options.startPairs},
                                   {"presses", options.presses},
                                   {"idle_seconds", options.idleSeconds},
                                   {"frames_per_round", options.frames},
                                   {"figures", figures}};
    std::ofstream file(path);
    // Paths are bytes, not always UTF-8: replace what is not rather than fail.
    file << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    // Closing flushes what is still buffered, so a write that fails only at that point is also
    // seen by the check below, as is a file that never opened.
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}
