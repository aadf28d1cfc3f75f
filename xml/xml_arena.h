// Memory for the nodes and texts of one loaded tree, handed out in order and released
// all at once with the tree. A loaded document costs few allocations and little more
// memory than its text.
#pragma once

#include <cstddef>

class XmlArena {
 public:
  XmlArena() = default;
  ~XmlArena();
  XmlArena(const XmlArena&) = delete;
  XmlArena& operator=(const XmlArena&) = delete;

  // Null when memory runs out.
  [[nodiscard]] void* Allocate(size_t size, size_t align = alignof(void*));
  // A NUL-terminated copy of `length` bytes.
  [[nodiscard]] char* CopyText(const char* text, size_t length);
  // Takes a malloc'd block to free with the arena; false (the block still the
  // caller's) when memory runs out.
  [[nodiscard]] bool Adopt(void* block);
  // Set once a node from elsewhere joins a tree of this arena: freeing the tree must
  // then walk it to find that node.
  void NoteForeignNode() { foreign_ = true; }
  bool HasForeignNodes() const { return foreign_; }
  // Gives back the unused end of the last allocation.
  void ShrinkLast(void* block, size_t oldSize, size_t newSize);

 private:
  struct Chunk {
    Chunk* previous;
    size_t size;
    size_t used;
    alignas(alignof(std::max_align_t)) unsigned char bytes[1];
  };
  [[nodiscard]] static Chunk* NewChunk(size_t size);

  struct Adopted {
    Adopted* next;
    void* block;
  };
  Chunk* current_ = nullptr;
  Adopted* adopted_ = nullptr;
  bool foreign_ = false;
};
