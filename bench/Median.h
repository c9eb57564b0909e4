// The median of a bench's samples: every figure of the bench programs is one.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The middle value of `values` (not empty), or the mean of the two middle ones.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench
