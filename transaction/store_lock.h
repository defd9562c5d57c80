// store_lock.h -- one writer at a time: the writer's lock on the data
// directory, and the readers' look at whether a writer holds it.
//
// The lock is an flock on the data directory itself (opened O_DIRECTORY),
// not on a file in it: a lock file could be planted (a link, a FIFO, a
// directory under its name), or renamed over while a writer holds it, so
// that a second writer locks another inode; the directory is what every
// name of the store lives in, and only a writer of its parent can swap it.
// The kernel releases the lock when the writer's process ends, however it
// ends, so a writer that died never holds the store.
#ifndef TRANSACTION_STORE_LOCK_H
#define TRANSACTION_STORE_LOCK_H

// Takes the writer's lock for this process, once: later calls only say
// whether it is held. false, with errno set, when another process holds it
// (EWOULDBLOCK) or the directory cannot be opened; the caller must then
// write nothing. A reader's look (below) holds the lock shared for two
// system calls; a writer that finds it so tries again for about a second
// before it gives up. The lock is held until the process ends.
bool holdWriterLock();

// holdWriterLock for a writing call of the store: a failure is logged at
// error priority, errno kept.
bool lockForWriting();

// The descriptor of the data directory that holds the lock, or -1 when this
// process holds none. It was opened before this process stored anything,
// so a sync through it reports every write-back error of the file system
// since then (see syncDataFileSystem).
int writerLockDescriptor();

// Whether another process holds the writer's lock.
enum class WriterState {
    NONE,    // no writer: a commit.intent file there was cut short
    ACTIVE,  // a writer is storing or committing
    ERROR,   // it cannot be told (the directory cannot be opened): errno set
};
// A look that never blocks and never takes the lock from a writer: it
// opens the directory read-only and asks for a shared lock without
// waiting (LOCK_SH|LOCK_NB), released at once. While a writer holds the
// lock that request fails at once and changes nothing; while none does it
// holds the shared lock for the next system call only. Shared, so that
// readers never see each other as writers. This process's own lock is not
// another writer's: NONE.
WriterState writerState();
// writerState() == ACTIVE.
bool writerActive();

#endif
