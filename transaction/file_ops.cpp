// file_ops.cpp -- the POSIX file operations, replaceable by tests.
#include "transaction/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

int openFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const FileOps kSystem = {openFile, ::write, ::fsync, ::close, ::rename, ::unlink};
const FileOps* current = &kSystem;

}  // namespace

const FileOps& fileOps() { return *current; }
void setFileOps(const FileOps* ops) { current = ops ? ops : &kSystem; }
const FileOps& systemFileOps() { return kSystem; }
