// transfer_run.cpp -- one transfer of N sample records by keyd-sim's own
// transfer (store each, commit, read the committed set back) into the data
// directory (KEYCMD_DATA_DIR), for the transfer benchmark. Prints the
// number committed.
#include <cstdio>
#include <cstdlib>

#include "platform/klog/klog.h"
#include "tools/keyd-sim/transfer.h"

int main(int argc, char** argv) {
    const long count = argc > 1 ? strtol(argv[1], nullptr, 10) : 0;
    const char* dir = getenv("KEYCMD_DATA_DIR");  // never the real data directory
    if (count <= 0 || dir == nullptr || *dir == '\0') {
        fprintf(stderr, "usage: KEYCMD_DATA_DIR=DIR bench-transfer RECORDS\n");
        return 2;
    }
    cKlog::init(cKlog::KLOG_INFO);
    const TransferResult t = transferSamples(count, nullptr);
    printf("%d\n", t.committed);
    return t.ok() ? 0 : 1;
}
