/*
 * Gives fixed answers: HttpPost returns -3 with its outputs untouched, limits are defaults, and
 * the write callback takes nothing.
 */
#include "app/http_post.h"

HttpLimits CurrentHttpLimits() { return {}; }
ScopedHttpLimits::ScopedHttpLimits(const HttpLimits&) {}
ScopedHttpLimits::~ScopedHttpLimits() = default;
int HttpPost(const char*, std::string_view, std::string&, std::string&) { return -3; }
size_t CurlWriteToString(char*, size_t, size_t, void*) { return 0; }
