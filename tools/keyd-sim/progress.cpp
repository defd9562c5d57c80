// progress.cpp -- the progress steps of a transfer.
#include "tools/keyd-sim/progress.h"

int ProgressSteps::after(long stored) {
    if (total <= 0 || stored <= 0 || stored > total) return 0;
    // total is at most 10000: the product stays far inside a 32-bit long.
    const int percent = static_cast<int>(stored * 90 / total);
    if (percent == reported) return 0;
    reported = percent;
    return percent;
}
