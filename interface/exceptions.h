// exceptions.h -- why a datagram endpoint could not be constructed.
#ifndef INTERFACE_EXCEPTIONS_H
#define INTERFACE_EXCEPTIONS_H

#include <cstdio>

namespace interface {

// Plain classes thrown by value; each carries a terminated 128-byte text.
#define KEYCMD_ENDPOINT_EXCEPTION(Name) \
    class Name { \
    public: \
        char text[128]; \
        explicit Name(const char* what) { snprintf(text, sizeof text, "%s", what ? what : ""); } \
    };

KEYCMD_ENDPOINT_EXCEPTION(OpenException)
KEYCMD_ENDPOINT_EXCEPTION(BindException)
KEYCMD_ENDPOINT_EXCEPTION(HostLookupException)
KEYCMD_ENDPOINT_EXCEPTION(ConnectException)

#undef KEYCMD_ENDPOINT_EXCEPTION

}  // namespace interface

#endif
