// How the runs of one figure are summed up.
#ifndef VELSIDRA_BENCH_STATISTICS_H
#define VELSIDRA_BENCH_STATISTICS_H

#include <vector>

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

// Of at least one value.
Spread spread(std::vector<double> values);

// viewer[i] / floor[i], pair by pair; NaN where the floor's is not positive.
std::vector<double> ratios(const std::vector<double>& viewer, const std::vector<double>& floor);

#endif
