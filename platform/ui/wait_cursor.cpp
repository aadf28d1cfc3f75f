#include "platform/ui/wait_cursor.h"

#include "platform/ui/backend.h"

namespace {
int& Depth() {
  static int depth = 0;
  return depth;
}
}  // namespace

CWaitCursor::CWaitCursor() {
  if (Depth()++ == 0) GetUiBackend().SetWaitCursor(true);
}

CWaitCursor::~CWaitCursor() {
  if (--Depth() == 0) GetUiBackend().SetWaitCursor(false);
}

int WaitCursorDepth() { return Depth(); }
