#include "xml/xml_arena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kChunkBytes = 64 * 1024;
}

XmlArena::~XmlArena() {
  for (Adopted* a = adopted_; a; a = a->next) std::free(a->block);
  while (current_) {
    Chunk* previous = current_->previous;
    std::free(current_);
    current_ = previous;
  }
}

XmlArena::Chunk* XmlArena::NewChunk(size_t size) {
  if (size > SIZE_MAX - sizeof(Chunk)) return nullptr;
  auto* chunk = static_cast<Chunk*>(std::malloc(offsetof(Chunk, bytes) + size));
  if (!chunk) return nullptr;
  chunk->previous = nullptr;
  chunk->size = size;
  chunk->used = 0;
  return chunk;
}

void* XmlArena::Allocate(size_t size, size_t align) {
  if (size == 0) size = 1;
  if (current_) {
    size_t start = (current_->used + align - 1) & ~(align - 1);
    if (start <= current_->size && size <= current_->size - start) {
      current_->used = start + size;
      return current_->bytes + start;
    }
  }
  if (size > kChunkBytes / 4) {
    // A large block gets a chunk of its own, kept behind the current one so the
    // current chunk's free space is still used.
    Chunk* big = NewChunk(size);
    if (!big) return nullptr;
    big->used = size;
    if (current_) {
      big->previous = current_->previous;
      current_->previous = big;
    } else {
      current_ = big;
    }
    return big->bytes;
  }
  Chunk* chunk = NewChunk(kChunkBytes);
  if (!chunk) return nullptr;
  chunk->previous = current_;
  chunk->used = size;
  current_ = chunk;
  return chunk->bytes;
}

bool XmlArena::Adopt(void* block) {
  auto* entry = static_cast<Adopted*>(Allocate(sizeof(Adopted)));
  if (!entry) return false;
  entry->block = block;
  entry->next = adopted_;
  adopted_ = entry;
  return true;
}

char* XmlArena::CopyText(const char* text, size_t length) {
  auto* copy = static_cast<char*>(Allocate(length + 1, 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void XmlArena::ShrinkLast(void* block, size_t oldSize, size_t newSize) {
  if (!current_ || newSize >= oldSize) return;
  auto* p = static_cast<unsigned char*>(block);
  if (p >= current_->bytes && p + oldSize == current_->bytes + current_->used) current_->used -= oldSize - newSize;
}
