// An in-memory byte stream over a caller's buffer: what every packet and document
// reader and writer works on. A failed check throws LibError (lib_error.h), so a
// failure anywhere below an entry function ends the entry call with its code.
#pragma once

#include <cstdint>

enum StreamMode : int32_t {
  StreamWrite = 1,
  StreamRead = 2,
};

enum SeekOrigin : int {
  SeekStart = 0,
  SeekCurrent = 1,
  SeekEnd = 2,  // the end of the data (`size`), not of the buffer
};

// The stream never owns its buffer. In read mode `size` equals `capacity`; in write
// mode it is the highest offset written so far.
struct PacketStream {
  uint8_t* data;
  int32_t position;
  int32_t size;
  int32_t capacity;
  int32_t mode;

  // Write mode (or read mode over a writable buffer).
  void Init(void* buffer, int capacity, int mode);
  // Read mode over data that is never written.
  void Init(const void* buffer, int capacity);
  void Clear();

  // Needs read mode and `count` bytes left (ERR_STREAM_BOUNDS). Returns count.
  int Read(void* buffer, int count);
  // Non-throwing reads: as many bytes as are left, or the next byte; 0 at the end or
  // in the wrong mode.
  int ReadPartial(void* buffer, int count);
  int ReadByteOrZero();

  // Needs write mode (ERR_STREAM_BOUNDS) and room for `count` bytes (ERR_NO_MEMORY).
  int Write(const void* buffer, int count);
  // Writes what fits and returns it; 0 in the wrong mode.
  int WritePartial(const void* buffer, int count);

  // Formats at the position into the room left, always NUL-terminated inside it; a
  // truncated or failed format moves the position to the end of the room. Never
  // throws for lack of room (write mode is still required). Returns how far the
  // position moved.
  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Reads one line into `buffer`: up to LF (consumed, not stored), a NUL byte or the
  // end of the data. CR bytes are dropped; at most size - 1 characters are kept and
  // the rest of the line is consumed. Throws ERR_STREAM_BOUNDS when not even one byte
  // can be read. Returns the number of characters stored.
  int ReadLine(char* buffer, int size);

  // Returns the new position; outside 0..capacity or an unknown origin throws.
  int Seek(long offset, int origin);
  // Nothing in the library calls it; kept with the stream's other operations.
  int SetSize(int size);

  int Position() const { return position; }
  int Size() const { return size; }
  uint8_t* Current() const { return data + position; }
  // -1 when fewer than n bytes are left to read (read mode) or room to write (write
  // mode), else 0.
  int CheckRemaining(int n) const;
  // Bytes left to read in read mode.
  int Remaining() const { return size - position; }
};

// One packet's body and its tag. Readers receive it from the framing; writers fill
// it in a scratch buffer and hand it to WritePacket.
struct PacketBody : PacketStream {
  int32_t tag;

  void Init(void* buffer, int capacity, int mode, int packetTag) {
    PacketStream::Init(buffer, capacity, mode);
    tag = packetTag;
  }
  void Init(const void* buffer, int capacity, int packetTag) {
    PacketStream::Init(buffer, capacity);
    tag = packetTag;
  }
};
