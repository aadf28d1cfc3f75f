#include "signature/codec/packet_stream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "signature/frame/lib_error.h"

void PacketStream::Init(void* buffer, int bufferCapacity, int streamMode) {
  data = static_cast<uint8_t*>(buffer);
  position = 0;
  capacity = buffer ? std::max(bufferCapacity, 0) : 0;
  mode = streamMode;
  size = streamMode == StreamRead ? capacity : 0;
}

void PacketStream::Init(const void* buffer, int bufferCapacity) {
  // Read mode never writes through `data`.
  Init(const_cast<void*>(buffer), bufferCapacity, StreamRead);
}

void PacketStream::Clear() {
  data = nullptr;
  position = 0;
  size = 0;
  capacity = 0;
  mode = 0;
}

int PacketStream::Read(void* buffer, int count) {
  if (mode != StreamRead || count < 0 || count > size - position) ThrowLibError(ERR_STREAM_BOUNDS);
  if (count > 0) std::memcpy(buffer, data + position, static_cast<size_t>(count));
  position += count;
  return count;
}

int PacketStream::ReadPartial(void* buffer, int count) {
  if (mode != StreamRead || count <= 0 || position >= size) return 0;
  int n = std::min(count, size - position);
  std::memcpy(buffer, data + position, static_cast<size_t>(n));
  position += n;
  return n;
}

int PacketStream::ReadByteOrZero() {
  if (mode != StreamRead || position >= size) return 0;
  return data[position++];
}

int PacketStream::Write(const void* buffer, int count) {
  if (mode != StreamWrite || count < 0) ThrowLibError(ERR_STREAM_BOUNDS);
  if (count > capacity - position) ThrowLibError(ERR_NO_MEMORY);
  if (count > 0) std::memcpy(data + position, buffer, static_cast<size_t>(count));
  position += count;
  size = std::max(size, position);
  return count;
}

int PacketStream::WritePartial(const void* buffer, int count) {
  if (mode != StreamWrite || count <= 0 || position >= capacity) return 0;
  int n = std::min(count, capacity - position);
  std::memcpy(data + position, buffer, static_cast<size_t>(n));
  position += n;
  size = std::max(size, position);
  return n;
}

int PacketStream::Printf(const char* format, ...) {
  if (mode != StreamWrite) ThrowLibError(ERR_STREAM_BOUNDS);
  int room = capacity - position;
  if (room <= 0) return 0;
  char* at = reinterpret_cast<char*>(data + position);
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(at, static_cast<size_t>(room), format, args);
  va_end(args);
  int moved;
  if (n < 0 || n >= room) {
    at[n < 0 ? 0 : room - 1] = '\0';
    moved = room;
  } else {
    moved = n;
  }
  position += moved;
  size = std::max(size, position);
  return moved;
}

int PacketStream::ReadLine(char* buffer, int bufferSize) {
  if (mode != StreamRead || position >= size) ThrowLibError(ERR_STREAM_BOUNDS);
  int stored = 0;
  while (position < size) {
    uint8_t c = data[position++];
    if (c == '\n' || c == '\0') break;
    if (c == '\r') continue;
    if (stored < bufferSize - 1) buffer[stored++] = static_cast<char>(c);
  }
  if (bufferSize > 0) buffer[stored] = '\0';
  return stored;
}

int PacketStream::Seek(long offset, int origin) {
  long base;
  switch (origin) {
    case SeekStart: base = 0; break;
    case SeekCurrent: base = position; break;
    case SeekEnd: base = size; break;
    default: ThrowLibError(ERR_STREAM_BOUNDS);
  }
  // Both terms stay far from overflow: base is a 32-bit offset, offset is clamped.
  long target = base + std::clamp(offset, -(1L << 40), 1L << 40);
  if (target < 0 || target > capacity) ThrowLibError(ERR_STREAM_BOUNDS);
  position = static_cast<int32_t>(target);
  size = std::max(size, position);
  return position;
}

int PacketStream::SetSize(int newSize) {
  if (newSize < 0 || newSize > capacity) ThrowLibError(ERR_STREAM_BOUNDS);
  size = newSize;
  return size;
}

int PacketStream::CheckRemaining(int n) const {
  int left = mode == StreamRead ? size - position : capacity - position;
  return left < n ? -1 : 0;
}
