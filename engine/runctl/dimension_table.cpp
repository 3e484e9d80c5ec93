#include "runctl/dimension_table.h"

#include <algorithm>

#include "state/ndde.h"

void put_nd() {
  for (int k = 1; k <= 70; ++k) {
    const int e = ndde::e_ndim[k];
    if (k == 50 || (k >= 65 && k <= 68)) continue;
    if (k == 9)
      ndde::nd[k] = std::max(e, 10);
    else if (k == 13)
      ndde::nd[k] = (std::max(e, 1) / 10 + 1) * 10;
    else
      ndde::nd[k] = std::max(e, 1);
  }
}
