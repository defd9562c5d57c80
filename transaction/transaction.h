// transaction.h -- one transaction record: an access grant for one lock.
//
// A record is one MSG_RECORD message; its file in the data directory (named
// as store_names.h says) holds the message's serialised bytes and nothing
// else. A record reads the tags that the tag table (vocabulary/tags.h) marks
// IN_RECORD, each at most once in any order (the last one wins; unknown ones
// are skipped), all but TAG_TXNUM, which numbers the record in a transfer and
// is the store's. What they hold:
//   TAG_LOCK     lock number
//   TAG_LOCKLAT  lock latitude, an Angle
//   TAG_LOCKLON  lock longitude, an Angle
//   TAG_LOCKTAG  the LockTag, its first 5 bytes (zero-filled)
//   TAG_DESC     description
//   TAG_TYPE     transaction type
//   TAG_START    window start, seconds since 1970 (signed)
//   TAG_END      window end, likewise; either 0: no window
//   TAG_RAD      fence radius in metres
//   TAG_LAT      fence centre latitude, an Angle
//   TAG_LON      fence centre longitude, an Angle; either 0: no fence
//   TAG_REF      reference
#ifndef TRANSACTION_TRANSACTION_H
#define TRANSACTION_TRANSACTION_H

#include <cstdint>

#include "config/angle.h"
#include "vocabulary/vocabulary.h"

class KMsg;
class cTextBuffer;

// Result codes of checkTime and checkPosition.
constexpr int CHECK_OK = 0;
constexpr int CHECK_EXPIRED = 4;
constexpr int CHECK_NO_POSITION = 31;
constexpr int CHECK_OUTSIDE_AREA = 33;
constexpr int CHECK_OUTSIDE_WINDOW = 35;

class cTransaction {
public:
    // The defaults, then the fields of a record message (null: defaults).
    explicit cTransaction(KMsg* message);
    // The defaults with this lock tag, then the committed record file of that
    // lock, when it can be read.
    explicit cTransaction(const LockTag& lockTag);
    virtual ~cTransaction() {}

    // Lays the tags of a MSG_RECORD message over the fields; other messages
    // change nothing.
    void parse(KMsg* message);

    int checkTime(Angle keyLat, Angle keyLon) const;
    int checkPosition(Angle keyLat, Angle keyLon) const;
    void print() const;
    // The text that print writes.
    void format(cTextBuffer& out) const;

    static double angleToDegrees(Angle value);
    // Appends "%f" of the degrees to the text in buffer (room for 11 more
    // characters needed); nothing for 0 or a null buffer.
    static void appendDegrees(Angle value, char* buffer);
    static void printMapLink(Angle lat, Angle lon);

    // Whether the lock tag's constructor found its lock's record: a regular
    // file that parsed as a record message. A damaged or missing record
    // leaves the defaults, which have no window and no fence, so a caller
    // that decides on a grant must ask this first.
    bool recordFound() const { return found; }

    uint8_t type;
    Angle lat;
    Angle lon;
    uint32_t rad;
    int32_t start;
    int32_t end;
    LockTag lockTag;
    uint32_t lock;
    Angle lockLat;
    Angle lockLon;
    char desc[128];
    char ref[128];

private:
    void setDefaults();

    bool found = false;
};

#endif
