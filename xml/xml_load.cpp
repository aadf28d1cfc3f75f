#include "xml/xml_load.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file_read.h"
#include "xml/code_page.h"
#include "xml/xml_dom_builder.h"

namespace {

int CountLineFeeds(const unsigned char* bytes, int count) {
  return static_cast<int>(std::count(bytes, bytes + count, '\n'));
}

void SetMessage(char* errorText, const char* text) {
  if (errorText) std::snprintf(errorText, kXmlErrorTextSize, "%s", text);
}

// Feeds one piece, counting the line feeds read up to and including a failing byte.
int FeedCounting(CXmlDomBuilder& builder, const unsigned char* bytes, int count, int* lines) {
  int rc = builder.Feed(bytes, count);
  *lines += CountLineFeeds(bytes, rc ? builder.FedCount() : count);
  return rc;
}

// Makes the builder ready to read: 0, or -100 with its message.
int Prepare(CXmlDomBuilder& builder, const char* targetEncoding, char* errorText) {
  if (builder.Init() != 0) {
    SetMessage(errorText, "can`t initialize XML parser");
    return kXmlCannotInitialize;
  }
  builder.SetTargetEncoding(targetEncoding);
  return 0;
}

int Conclude(CXmlDomBuilder& builder, int rc, int lines, char* errorText) {
  int finished = builder.Finish();
  if (rc == 0) rc = finished;
  if (rc != 0 && errorText)
    std::snprintf(errorText, kXmlErrorTextSize, "%s. Line(%d)", XmlErrorText(rc), lines);
  return rc;
}

void OpenFailure(char* errorText, int error) {
  if (errorText)
    std::snprintf(errorText, kXmlErrorTextSize, "file is not found (%d) '%s'", error, std::strerror(error));
}

}  // namespace

int XmlLoadFile(const char* path, const char* targetEncoding, CXmlNode* root, int, char* errorText) {
  SetMessage(errorText, "");
  if (!root) {
    SetMessage(errorText, XmlErrorText(kXmlInternalError));
    return kXmlInternalError;
  }
  CXmlDomBuilder builder(root);
  if (int rc = Prepare(builder, targetEncoding, errorText)) return rc;
  // Only a regular file, opened without blocking (a FIFO would wait for a writer), and
  // no larger than any file read whole (a device could feed the parser without end).
  int fd = -1;
  off_t size = 0;
  FileResult opened = path ? OpenRegularFile(path, fd, size) : FileResult::Failure("", ENOENT);
  if (opened && size > off_t(kMaxWholeFileSize)) {
    close(fd);
    opened = FileResult::Failure("", EFBIG);
  }
  if (!opened) {
    OpenFailure(errorText, opened.errorNumber);
    (void)builder.Finish();
    return kXmlCannotOpenFile;
  }
  size_t total = 0;
  static constexpr int kPiece = 64 * 1024;
  unsigned char buffer[kPiece];
  int lines = 0;
  int rc = 0;
  bool first = true;
  for (;;) {
    int count = 0;
    // The first piece holds at least the three bytes of a byte-order mark, when the
    // file has them, whatever the reads return.
    while (count < (first ? 3 : 1)) {
      ssize_t n =
          ReadSomeBytes(fd, buffer + count, sizeof buffer - static_cast<size_t>(count), path);
      // A file that grows past the limit while it is read is refused as well.
      if (n > 0 && (total += size_t(n)) > kMaxWholeFileSize) {
        n = -1;
        errno = EFBIG;
      }
      if (n < 0) {
        int error = errno;
        close(fd);
        OpenFailure(errorText, error);
        (void)builder.Finish();
        return kXmlCannotOpenFile;
      }
      if (n == 0) break;
      count += static_cast<int>(n);
    }
    if (count == 0) break;
    const unsigned char* bytes = buffer;
    if (first) SkipUtf8Bom(&bytes, &count);
    first = false;
    rc = FeedCounting(builder, bytes, count, &lines);
    if (rc) break;
  }
  close(fd);
  return Conclude(builder, rc, lines, errorText);
}

int XmlParseBuffer(const unsigned char* bytes, int count, const char* targetEncoding, CXmlNode* root, int,
                   char* errorText) {
  // Line feeds are counted only when a message needs them.
  SetMessage(errorText, "");
  if (!root || (!bytes && count > 0) || count < 0) {
    SetMessage(errorText, XmlErrorText(kXmlInternalError));
    return kXmlInternalError;
  }
  CXmlDomBuilder builder(root);
  if (int rc = Prepare(builder, targetEncoding, errorText)) return rc;
  SkipUtf8Bom(&bytes, &count);
  int rc = count > 0 ? builder.Feed(bytes, count) : 0;
  int lines = CountLineFeeds(bytes, rc ? builder.FedCount() : 0);
  int finished = builder.Finish();
  if (rc == 0 && finished != 0) {
    rc = finished;
    lines = CountLineFeeds(bytes, count);
  }
  if (rc != 0 && errorText)
    std::snprintf(errorText, kXmlErrorTextSize, "%s. Line(%d)", XmlErrorText(rc), lines);
  return rc;
}
