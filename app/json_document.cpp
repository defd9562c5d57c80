// json_document.cpp -- the parts of keycmd's JSON documents.
#include "app/json_document.h"

#include <cstring>
#include <ctime>

#include "transaction/transaction.h"
#include "vocabulary/lock_tag.h"

namespace {

// RFC 3339 in UTC of the record's signed 32-bit seconds.
void writeTime(cJsonWriter& json, int32_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm utc;
    char text[32];
    if (gmtime_r(&t, &utc) == nullptr || strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) {
        json.null();
        return;
    }
    json.string(text);
}

void writeDegrees(cJsonWriter& json, Angle value) { json.number("%f", cTransaction::angleToDegrees(value)); }

// The listing's map address of the fence's centre.
std::string mapLink(Angle lat, Angle lon) {
    char text[96] = "https://maps.google.com/maps?q=";
    cTransaction::appendDegrees(lat, text);
    strcat(text, ",");
    cTransaction::appendDegrees(lon, text);
    strcat(text, "&z=14");
    return text;
}

}  // namespace

cJsonDocument::cJsonDocument(FILE* out, const char* document, const char* command) : json(out) {
    json.beginObject();
    json.key("format_version");
    json.beginArray();
    json.integer(JSON_FORMAT_MAJOR);
    json.integer(JSON_FORMAT_MINOR);
    json.endArray();
    json.key("document");
    json.string(document);
    if (command) {
        json.textMember("command", command);
    } else {
        json.key("command");
        json.null();
    }
}

void cJsonDocument::message(const char* severity, const std::string& text) { messages.push_back({severity, text}); }

void cJsonDocument::finish(int exitStatus) {
    json.key("messages");
    json.beginArray();
    for (const Message& m : messages) {
        json.beginObject();
        json.key("severity");
        json.string(m.severity);
        json.textMember("text", m.text.c_str());
        json.endObject();
    }
    json.endArray();
    // As the parent process sees it: -1 is 255.
    json.key("exit_status");
    json.integer(exitStatus & 0xFF);
    json.endObject();
    json.finish();
}

void writeRecord(cJsonWriter& json, int number, const cTransaction& r) {
    char tag[LOCKTAG_TEXT_SIZE];
    lockTagText(r.lockTag, tag);
    json.beginObject();
    json.key("number");
    json.integer(number);
    json.key("lock_tag");
    json.string(tag);
    json.key("lock");
    json.unsignedInteger(r.lock);
    json.key("type");
    json.integer(r.type);
    json.textMember("ref", r.ref);
    json.textMember("desc", r.desc);
    json.key("lock_latitude_angle");
    json.integer(r.lockLat);
    json.key("lock_longitude_angle");
    json.integer(r.lockLon);
    json.key("start_seconds");
    json.integer(r.start);
    json.key("end_seconds");
    json.integer(r.end);
    // Either time 0: the grant has no window.
    json.key("window");
    if (r.start == 0 || r.end == 0) {
        json.null();
    } else {
        json.beginObject();
        json.key("start");
        writeTime(json, r.start);
        json.key("end");
        writeTime(json, r.end);
        json.endObject();
    }
    json.key("fence_latitude_angle");
    json.integer(r.lat);
    json.key("fence_longitude_angle");
    json.integer(r.lon);
    json.key("fence_radius_m");
    json.unsignedInteger(r.rad);
    // Either coordinate 0: the grant has no fence.
    const bool fenced = r.lat != 0 && r.lon != 0;
    json.key("fence");
    if (!fenced) {
        json.null();
    } else {
        json.beginObject();
        json.key("latitude");
        writeDegrees(json, r.lat);
        json.key("longitude");
        writeDegrees(json, r.lon);
        json.key("radius_m");
        json.unsignedInteger(r.rad);
        json.endObject();
    }
    json.key("map_link");
    if (fenced) {
        json.string(mapLink(r.lat, r.lon).c_str());
    } else {
        json.null();
    }
    json.endObject();
}
