#include "platform/ui/gdi.h"

#include "platform/ui/embedded_files.h"

CSize BitmapResourceSize(int id) {
  auto file = FindEmbeddedFile("images/" + std::to_string(id) + ".png");
  // A PNG file opens with its 8-byte signature and the IHDR chunk: width and height
  // are the big-endian words at offsets 16 and 20.
  if (!file || file->size() < 24) return {};
  const uint8_t* p = file->data();
  auto word = [&](size_t at) {
    return static_cast<int>((uint32_t{p[at]} << 24) | (uint32_t{p[at + 1]} << 16) |
                            (uint32_t{p[at + 2]} << 8) | uint32_t{p[at + 3]});
  };
  if (p[1] != 'P' || p[2] != 'N' || p[3] != 'G') return {};
  return CSize{word(16), word(20)};
}

BOOL CBitmap::LoadBitmap(int resourceId) {
  CSize size = BitmapResourceSize(resourceId);
  if (size.cx == 0) return FALSE;
  id_ = resourceId;
  size_ = size;
  return TRUE;
}
