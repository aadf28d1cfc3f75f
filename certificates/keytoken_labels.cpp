#include "certificates/keytoken_labels.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

namespace Keylib {
namespace {

constexpr size_t kLabelLength = 11;

std::mutex g_sourceMutex;
std::function<std::tm()> g_source;

std::tm LocalTimeNow() {
  {
    std::lock_guard lock(g_sourceMutex);
    if (g_source) return g_source();
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) local = std::tm{};
  return local;
}

std::string Format(const char* pattern, int a, int b, int c) {
  char text[64];
  const int n = std::snprintf(text, sizeof(text), pattern, a, b, c);
  std::string result(text, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof(text) - 1) : 0);
  if (result.size() > kLabelLength) result.resize(kLabelLength);
  return result;
}

// One search for objects whose CKA_LABEL is exactly these bytes: 1 found, 0 none, -1
// when a call of the search failed.
int ObjectWithLabel(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session, const char* label,
                    CK_ULONG length) {
  CK_ATTRIBUTE search[] = {{CKA_LABEL, const_cast<char*>(label), length}};
  if (functions->C_FindObjectsInit(session, search, 1) != CKR_OK) return -1;
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  CK_ULONG found = 0;
  const bool searched = functions->C_FindObjects(session, &object, 1, &found) == CKR_OK;
  const bool finished = functions->C_FindObjectsFinal(session) == CKR_OK;
  if (!searched || !finished) return -1;
  return found > 0 ? 1 : 0;
}

// Our own objects carry the label with its NUL; others' may carry it without.
int LabelInUse(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session, const std::string& label) {
  const int bare = ObjectWithLabel(functions, session, label.c_str(), label.size());
  if (bare != 0) return bare;
  return ObjectWithLabel(functions, session, label.c_str(), label.size() + 1);
}

}  // namespace

TokenLabels FormatTokenLabels(const std::tm& localTime) {
  return TokenLabels{
      Format("iso%04d%02d%02d", localTime.tm_year + 1900, localTime.tm_mon + 1,
             localTime.tm_mday),
      Format("quilo%02d%02d%02d", localTime.tm_hour, localTime.tm_min, localTime.tm_sec),
  };
}

bool MakeTokenLabels(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session,
                     TokenLabels& labels) {
  labels = FormatTokenLabels(LocalTimeNow());
  for (int inUse; (inUse = LabelInUse(functions, session, labels.label)) != 0;) {
    if (inUse < 0) return false;
    // The label changes with the second; wait for it rather than search again and again.
    const std::string taken = labels.label;
    for (labels = FormatTokenLabels(LocalTimeNow()); labels.label == taken;
         labels = FormatTokenLabels(LocalTimeNow())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return true;
}

void SetLocalTimeSourceForTesting(std::function<std::tm()> source) {
  std::lock_guard lock(g_sourceMutex);
  g_source = std::move(source);
}

}  // namespace Keylib
