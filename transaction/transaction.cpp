// transaction.cpp -- the transaction record: parsing, checks and printout.
#include "transaction/transaction.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "console/console_text.h"
#include "platform/klog/klog.h"
#include "platform/kmsg/kmsg.h"
#include "transaction/clock.h"
#include "transaction/record_file.h"
#include "transaction/store_view.h"
#include "transaction/text_buffer.h"
#include "vocabulary/lock_tag.h"
#include "vocabulary/tag_value.h"

namespace {

// Holds one access grant, filled from a message or from the stored record of a lock tag, and
// decides whether a key's time and place fall within it. Both constructors set the defaults first
// and then let parse lay the tags over them, so a field whose tag is absent keeps its default.
// checkTime goes on to checkPosition only when a window is set and the present time lies inside
// it. For printing, format collects the whole text in a cTextBuffer, which print then writes in
// one call.
constexpr uint32_t kDefaultLock = 0x12345678;
constexpr double kDegToRad = 0.0174532925199;
constexpr double kMetresPerLonDegree = 111132.95000254473;  // 6367449 * kDegToRad

// "Maps   : <address>\n" with the degree texts of the two values.
void mapLine(cTextBuffer& out, Angle lat, Angle lon) {
    out.text("Maps   : https://maps.google.com/maps?q=");
    out.degrees(lat);
    out.text(",");
    out.degrees(lon);
    out.text("&z=14\n");
}

// The hexadecimal value, then " - (degrees)" unless it is 0.
void coordinateLine(cTextBuffer& out, const char* label, Angle value) {
    out.text(label);
    out.hex(static_cast<uint32_t>(value), 8);
    if (value != 0) {
        out.text(" - (");
        out.degrees(value);
        out.text(")");
    }
    out.text("\n");
}

}  // namespace

cTransaction::cTransaction(KMsg* message) {
    setDefaults();
    parse(message);
}

cTransaction::cTransaction(const LockTag& tag) {
    char name[LOCKTAG_TEXT_SIZE];
    lockTagText(tag, name);
    cKlog::getLog("cTransaction").info("Read - 0x%s", name);
    setDefaults();
    // Must follow setDefaults, which zeroes the tag, and precede parse, so that a TAG_LOCKTAG in
    // the record replaces the requested one.
    lockTag = tag;
    cRecordPath path;
    unsigned char buffer[MSG_BUFFER_SIZE];
    // The committed record, or the pending commit's while its intent file is
    // there. One that is not there or is no record file (a directory, say)
    // leaves the defaults; one that cannot be read says so.
    const int length = readViewRecord(name, buffer, path);
    if (length == -2) cKlog::getLog("cTransaction").error("Cannot read %s: %s", path.c_str(), strerror(errno));
    if (length < 0) return;
    KMsg* message = KMsg::parseMsg(buffer, static_cast<unsigned short>(length));
    if (message == nullptr) return;
    parse(message);
    // parse silently ignores other message types, so the type is tested again here: a file that
    // parses as some other message leaves found false.
    found = message->type == MSG_RECORD;
    printf("Opened Transaction: %s\n", path.c_str());
    delete message;
}

void cTransaction::setDefaults() {
    type = 0;
    lat = lon = 0;
    rad = 0;
    start = end = 0;
    memset(lockTag.bytes, 0, sizeof lockTag.bytes);
    lock = kDefaultLock;
    lockLat = lockLon = 0;
    desc[0] = '\0';
    ref[0] = '\0';
}

void cTransaction::parse(KMsg* message) {
    if (message == nullptr || message->type != MSG_RECORD) return;
    message->gotoFirst();
    while (KTag* tag = message->getTag()) {
        switch (tag->id) {
        case TAG_LOCK: lock = recordTag<TAG_LOCK>(tag)->getValue(); break;
        case TAG_LOCKLAT: lockLat = static_cast<Angle>(recordTag<TAG_LOCKLAT>(tag)->getValue()); break;
        case TAG_LOCKLON: lockLon = static_cast<Angle>(recordTag<TAG_LOCKLON>(tag)->getValue()); break;
        case TAG_LOCKTAG: lockTag = lockTagValue(recordTag<TAG_LOCKTAG>(tag)); break;
        case TAG_DESC: recordTag<TAG_DESC>(tag)->getValue(desc, sizeof desc); break;
        case TAG_TYPE: type = recordTag<TAG_TYPE>(tag)->getValue(); break;
        case TAG_START: start = static_cast<int32_t>(recordTag<TAG_START>(tag)->getValue()); break;
        case TAG_END: end = static_cast<int32_t>(recordTag<TAG_END>(tag)->getValue()); break;
        case TAG_RAD: rad = recordTag<TAG_RAD>(tag)->getValue(); break;
        case TAG_LAT: lat = static_cast<Angle>(recordTag<TAG_LAT>(tag)->getValue()); break;
        case TAG_LON: lon = static_cast<Angle>(recordTag<TAG_LON>(tag)->getValue()); break;
        case TAG_REF: recordTag<TAG_REF>(tag)->getValue(ref, sizeof ref); break;
        default: break;  // TAG_TXNUM and the rest belong to others
        }
    }
}

int cTransaction::checkTime(Angle keyLat, Angle keyLon) const {
    if (start == 0 || end == 0) return CHECK_OK;
    const int32_t now = presentTime();
    // Both bounds are exclusive. With start 1000 and end 2000, 2001 is expired, 1001 to 1999 go on
    // to the position, and 2000 itself, like 1000 and anything earlier, is outside the window.
    if (now > end) return CHECK_EXPIRED;
    if (now > start && now < end) return checkPosition(keyLat, keyLon);
    return CHECK_OUTSIDE_WINDOW;
}

int cTransaction::checkPosition(Angle keyLat, Angle keyLon) const {
    // Comes before the test of the key's position, so a record without a fence passes even when
    // the key has none.
    if (lat == 0 || lon == 0) return CHECK_OK;
    // -1 in either coordinate means that the key has no position.
    if (keyLat == -1 || keyLon == -1) return CHECK_NO_POSITION;
    const double phi = angleToDegrees(lat);
    const double lambda = angleToDegrees(lon);
    const double phiKey = angleToDegrees(keyLat);
    const double lambdaKey = angleToDegrees(keyLon);
    // The distance is taken on a flat plane around the fence centre, with the metres per degree
    // computed for the centre's latitude. The factors in c2 and c3 are two and four times
    // kDegToRad, giving the cosines of the doubled and quadrupled latitude.
    const double c1 = cos(phi * kDegToRad);
    const double c2 = cos(phi * 0.0349065850398);
    const double c3 = cos(phi * 0.0698131700796);
    const double x = (lambdaKey - lambda) * (c1 * kMetresPerLonDegree);
    // Metres per degree of latitude vary with the latitude: at the equator all cosines are 1 and
    // the factor is 110574.307.
    const double y = ((111132.954 - c2 * 559.822) + c3 * 1.175) * (phiKey - phi);
    const double d = sqrt(x * x + y * y);
    // The edge counts as inside, so a radius of 0 still accepts the exact centre.
    return d <= static_cast<double>(rad) ? CHECK_OK : CHECK_OUTSIDE_AREA;
}

// The last factor is 2^-31, so the full signed range covers -180 up to just under 180 degrees;
// 0x40000000 is 90.
double cTransaction::angleToDegrees(Angle value) { return static_cast<double>(value) * 180.0 * 4.656612873077393e-10; }

void cTransaction::appendDegrees(Angle value, char* buffer) {
    if (value == 0 || buffer == nullptr) return;
    cTextBuffer text;
    text.degrees(value);
    // strcat looks for the end of the existing text, so buffer must already be terminated.
    strcat(buffer, text.c_str());
}

void cTransaction::printMapLink(Angle lat, Angle lon) {
    if (lat == 0 || lon == 0) return;
    cTextBuffer out;
    mapLine(out, lat, lon);
    out.write(stdout);
}

void cTransaction::print() const {
    cTextBuffer out;
    format(out);
    out.write(stdout);
}

void cTransaction::format(cTextBuffer& out) const {
    char tag[LOCKTAG_TEXT_SIZE];
    lockTagText(lockTag, tag);
    // One array serves both ref and desc: out.text copies the first result before the second
    // showable call overwrites it.
    char shown[sizeof desc];  // desc and ref as data, see console_text.h
    out.text("Lock   : 0x");
    out.hex(lock, 8);
    out.text("\nRef    : ");
    out.text(showable(ref, shown, sizeof shown));
    out.text("\nTAG    : 0x");
    out.text(tag);
    out.text("\nLockLat: 0x");
    out.hex(static_cast<uint32_t>(lockLat), 8);
    out.text("\nLockLon: 0x");
    out.hex(static_cast<uint32_t>(lockLon), 8);
    out.text("\nType   : ");
    out.decimal(type);
    out.text("\nDesc   : ");
    out.text(showable(desc, shown, sizeof shown));
    out.text("\n");
    coordinateLine(out, "Lat    : 0x", lat);
    coordinateLine(out, "Lon    : 0x", lon);
    // The same condition as for a fence in checkPosition: one zero coordinate is enough to leave
    // the link out.
    if (lat != 0 && lon != 0) mapLine(out, lat, lon);
    out.text("Rad    : ");
    out.decimal(static_cast<int32_t>(rad));
    out.text("\nStart  : ");
    // localTime ends its own line, so the next label starts without a line feed. A start of 0 has
    // no special case and prints as the local time of the epoch.
    out.localTime(start);
    out.text("End    : ");
    out.localTime(end);
}
