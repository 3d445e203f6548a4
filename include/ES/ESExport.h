// What libES exports. The library is built with hidden visibility, so a public class or function
// of namespace ES is part of its interface only when its declaration carries ES_EXPORT:
//   class ES_EXPORT Point : public Object { ... };
//   ES_EXPORT bool IsAJSPath(const MOXUnicodeString& path, MOXUnicodeString* name);
// Internal helpers under src/ stay unmarked and are not visible outside the library.
#pragma once

#define ES_EXPORT __attribute__((visibility("default")))
