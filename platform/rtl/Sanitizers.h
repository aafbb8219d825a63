// Whether the program is built with the address sanitizer, whose leak check
// at exit reports memory a library still holds where it cannot see it.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVAN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(CORVAN_ADDRESS_SANITIZER)
#define CORVAN_ADDRESS_SANITIZER 1
#endif
