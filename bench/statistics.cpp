/*
 * Sums up runs by sorting a copy of them, and divides paired runs one by one.
 */
#include "statistics.h"

#include <algorithm>
#include <cmath>

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    Spread s;
    std::size_t n = values.size();
    // Sorted 1, 2, 4, 9 gives (2 + 4) / 2 = 3; sorted 1, 2, 9 gives 2.
    s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    s.min = values.front();
    s.max = values.back();
    return s;
}

std::vector<double> ratios(const std::vector<double>& viewer, const std::vector<double>& floor)
{
    std::vector<double> r;
    r.reserve(viewer.size());
    for (std::size_t i = 0; i < viewer.size(); ++i) {
        r.push_back(floor[i] > 0 ? viewer[i] / floor[i] : std::nan(""));
    }
    return r;
}
