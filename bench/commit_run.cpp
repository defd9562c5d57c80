// commit_run.cpp -- one commit of the arrived records in the data directory
// (KEYCMD_DATA_DIR), for the commit benchmark. Prints the commit's count.
#include <cstdio>

#include "transaction/store.h"

int main() {
    const int count = commitTransactions();
    printf("%d\n", count);
    return count < 0 ? 1 : 0;
}
