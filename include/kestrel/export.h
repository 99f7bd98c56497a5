// SPDX-License-Identifier: MIT
#ifndef KESTREL_EXPORT_H
#define KESTREL_EXPORT_H

// Both libraries build with hidden visibility; only names marked here are
// part of their dynamic symbol tables.
#if defined(__GNUC__)
#define KESTREL_API __attribute__((visibility("default")))
#define KESTREL_PLATFORM_API __attribute__((visibility("default")))
#else
#define KESTREL_API
#define KESTREL_PLATFORM_API
#endif

#endif
