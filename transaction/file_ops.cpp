// file_ops.cpp -- the POSIX file operations, replaceable by tests.
#include "transaction/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// Passes each file operation straight to the system call of the same name, result and errno
// untouched, and keeps the pointer that decides which object callers get. The leading :: matters:
// inside a member, the bare name would find the member itself and recurse.
int FileOps::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t FileOps::read(int fd, void* data, size_t length) { return ::read(fd, data, length); }
ssize_t FileOps::write(int fd, const void* data, size_t length) { return ::write(fd, data, length); }
int FileOps::fsync(int fd) { return ::fsync(fd); }
int FileOps::syncfs(int fd) { return ::syncfs(fd); }
int FileOps::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int FileOps::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int FileOps::close(int fd) { return ::close(fd); }
int FileOps::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileOps::unlink(const char* path) { return ::unlink(path); }
int FileOps::rmdir(const char* path) { return ::rmdir(path); }
DIR* FileOps::opendir(const char* path) { return ::opendir(path); }
dirent* FileOps::readdir(DIR* dir) { return ::readdir(dir); }
int FileOps::closedir(DIR* dir) { return ::closedir(dir); }

namespace {

FileOps kSystem;
// Never null: it starts at kSystem and setFileOps turns null back into it, so fileOps dereferences
// it unchecked.
FileOps* current = &kSystem;

}  // namespace

FileOps& fileOps() { return *current; }
void setFileOps(FileOps* ops) { current = ops ? ops : &kSystem; }
// Ignores current, so a fake can forward here; through fileOps() it would call itself.
FileOps& systemFileOps() { return kSystem; }
