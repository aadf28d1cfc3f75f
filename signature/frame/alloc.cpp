#include <openssl/crypto.h>

#include <cstdlib>
#include <utility>

#include "signature/frame/library.h"

void* LibAlloc(size_t size) { return std::malloc(size ? size : 1); }

void LibFree(void* block) { std::free(block); }

void* LibRealloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }

void FreeAndClear(void** block) {
  if (block && *block) {
    LibFree(*block);
    *block = nullptr;
  }
}

OwnedBuffer::~OwnedBuffer() { Release(); }

OwnedBuffer::OwnedBuffer(OwnedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

OwnedBuffer& OwnedBuffer::operator=(OwnedBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void OwnedBuffer::Allocate(int size) {
  Release();
  if (size <= 0) return;
  data_ = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
  if (data_) size_ = size;
}

void OwnedBuffer::Release() {
  if (data_) {
    OPENSSL_cleanse(data_, static_cast<size_t>(size_));
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
}
