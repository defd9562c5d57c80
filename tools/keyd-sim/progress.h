// progress.h -- which progress a transfer reports, and when.
#ifndef TOOLS_KEYD_SIM_PROGRESS_H
#define TOOLS_KEYD_SIM_PROGRESS_H

// The percentage of a transfer of total records that its progress replies
// show: the stored records make the first 90 percent, the commit the rest,
// which the final reply's full bar shows. A progress reply goes out only
// when the percentage changes, so a transfer sends at most 90 of them,
// however many records it holds, and never one of 0 or 100.
class ProgressSteps {
public:
    explicit ProgressSteps(long total) : total(total) {}
    // The percentage to report once `stored` records are stored (1 to total,
    // in order), or 0 when it is still the one reported last.
    int after(long stored);

private:
    long total;
    int reported = 0;
};

#endif
