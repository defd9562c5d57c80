// consumer.cpp -- a program built from the installed message library alone
// (pkg-config --cflags --libs libkmsg): it uses every declaration of the
// installed header and checks a round trip. It defines no protocol
// dictionary, so its tags keep the kinds of their encoding.
#include <kmsg/kmsg.h>

#include <cstdio>
#include <cstring>

namespace {

// Counts failed checks, so that one run can report several of them before the exit status is
// decided.
int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAIL: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    unsigned char lock[5] = {0x10, 0x2D, 0xF2, 0x2A, 0x22};
    KMsg msg(7);
    // The cast selects the one-byte form. Without a dictionary the tag stays a one-byte number,
    // which the cast to KTagUInt8 below depends on.
    msg.addTag(KTagFactory::createKTag(21, static_cast<unsigned char>(9)));
    msg.addTag(KTagFactory::createKTag(19, lock, sizeof lock));
    msg.addTag(KTagFactory::createUInt16(36, 5555));
    msg.addTag(KTagFactory::createUInt32(32, 0xDEADBEEFu));
    msg.addTag(KTagFactory::createString(20, "opened"));
    // The length takes the first five characters, so "green" is stored.
    msg.addTag(new KTagString(23, "green-ish", 5));
    msg.addTag(new KTagUInt8(11, 100));
    msg.addTag(new KTagUInt16(41, 7));
    msg.addTag(new KTagUInt32(42, 8));
    msg.addTag(new KTagBytes(48, "\x01\x02", 2));

    unsigned char wire[1024];
    const unsigned short n = msg.getMsg(wire, sizeof wire);
    check(n > 0, "getMsg writes the message");
    KMsg* back = KMsg::parseMsg(wire, n);
    check(back != nullptr, "parseMsg reads it back");
    // Everything below dereferences the message, so this failure ends the program at once.
    if (!back) return 1;
    check(back->type == 7, "type");

    // Tags come back in the order they were added. The static casts below rely on that order, so a
    // tag inserted above needs its matching read here.
    back->gotoFirst();
    KTag* t = back->getTag();
    check(t && t->id == 21 && static_cast<KTagUInt8*>(t)->getValue() == 9, "one-byte tag");
    t = back->getTag();
    unsigned char got[5] = {};
    if (t) static_cast<KTagBytes*>(t)->getValue(got, sizeof got);
    check(t && t->id == 19 && std::memcmp(got, lock, 5) == 0, "bytes tag");
    check(t && static_cast<KTagBytes*>(t)->length() == 5 &&
              std::memcmp(static_cast<KTagBytes*>(t)->bytes(), lock, 5) == 0,
          "bytes accessors");
    t = back->getTag();
    check(t && static_cast<KTagUInt16*>(t)->getValue() == 5555, "16-bit tag");
    t = back->getTag();
    check(t && static_cast<KTagUInt32*>(t)->getValue() == 0xDEADBEEFu, "32-bit tag");
    t = back->getTag();
    // Room for three characters and the terminator, so "opened" is cut to "ope".
    char text[4];
    if (t) static_cast<KTagString*>(t)->getValue(text, sizeof text);
    check(t && std::strcmp(text, "ope") == 0, "text cut to the buffer");
    t = back->getTag();
    check(t && std::strcmp(static_cast<KTagString*>(t)->text(), "green") == 0 &&
              static_cast<KTagString*>(t)->length() == 5,
          "text of a given length");
    // Ten tags were added and six have been read, which leaves four.
    int rest = 0;
    while (back->getTag()) ++rest;
    check(rest == 4, "the remaining four tags");
    // The caller owns what parseMsg returns; deleting it also destroys its tags.
    delete back;

    check(KMsg::parseMsg(wire, static_cast<unsigned short>(n - 1)) == nullptr, "a cut message is refused");
    if (failures == 0) std::printf("PASS: installed libkmsg round trip\n");
    // The exit status tells the calling script whether every check passed.
    return failures == 0 ? 0 : 1;
}
