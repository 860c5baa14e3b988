/*
 * Owns one POSIX descriptor, with -1 standing for none; a move hands it over, so that just one
 * object closes it.
 */
#pragma once
// A descriptor that is closed when it goes (POSIX).
#include <unistd.h>

#include <utility>

namespace mivra::support {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    // The descriptor held here so far passes to the other object and is closed when that one is
    // destroyed.
    std::swap(fd_, other.fd_);
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace mivra::support
