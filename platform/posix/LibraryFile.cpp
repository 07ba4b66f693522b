// LibraryFile.cpp: a library file looked at through its own headers before it is loaded.
#include "platform/posix/LibraryFile.h"

#include <errno.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/TextRoom.h"
#include "platform/posix/LinuxCalls.h"

namespace nolvet::system {

namespace {

// The program's own header, under the name the linker gives it.
extern "C" const ElfW(Ehdr) __ehdr_start;  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

constexpr char kNotRegular[] = "not a regular file";
constexpr char kTooShort[] = "file too short";
constexpr char kWritable[] = "writable by others";
constexpr char kOtherOwner[] = "owned by another user";
constexpr char kOpenFolder[] = "in a folder writable by others";
constexpr char kUnknownFolder[] = "in a folder that cannot be looked at";
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// True when [offset, offset + length) lies within the file's `size` bytes.
bool Within(uint64_t offset, uint64_t length, uint64_t size) {
  uint64_t end = 0;
  return !__builtin_add_overflow(offset, length, &end) && end <= size;
}

// The file's first bytes, as many as the loader itself reads at once: the header and, in a library as the
// linker lays it out, its program headers.
struct Head {
  unsigned char bytes[832];
  size_t length;
};

// True when every loaded segment lies within the file; the program headers are read from `head`, or from
// the file where they lie beyond it.
bool SegmentsWithin(int fd, const ElfW(Ehdr) & header, const Head& head, uint64_t size) {
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const uint64_t at = header.e_phoff + uint64_t{i} * sizeof(ElfW(Phdr));
    ElfW(Phdr) segment;
    if (at + sizeof segment <= head.length) {
      // Only the fields read below, a move each, where the whole entry would be a string move.
      const unsigned char* entry = head.bytes + at;
      std::memcpy(&segment.p_type, entry, sizeof segment.p_type);  // the entry's first field in either class
      std::memcpy(&segment.p_offset, entry + offsetof(ElfW(Phdr), p_offset), sizeof segment.p_offset);
      std::memcpy(&segment.p_filesz, entry + offsetof(ElfW(Phdr), p_filesz), sizeof segment.p_filesz);
    } else if (calls::ReadAt(fd, &segment, sizeof segment, static_cast<off_t>(at)) !=
               static_cast<ssize_t>(sizeof segment)) {
      return false;
    }
    if (segment.p_type == PT_LOAD && !Within(segment.p_offset, segment.p_filesz, size)) return false;
  }
  return true;
}

LibraryFile Judge(int fd, const Head& head, uint64_t size, const char*& problem) {
  // What is no ELF file of this system's class the loader refuses on its own, before it maps anything.
  const unsigned char* ident = head.bytes;
  if (head.length < SELFMAG || ident[EI_MAG0] != ELFMAG0 || ident[EI_MAG1] != ELFMAG1 ||
      ident[EI_MAG2] != ELFMAG2 || ident[EI_MAG3] != ELFMAG3)
    return LibraryFile::kLoadable;
  if (head.length < EI_NIDENT) return LibraryFile::kLoadable;
  if (ident[EI_CLASS] != kClass) return LibraryFile::kOtherSystem;
  if (ident[EI_DATA] != kByteOrder) return LibraryFile::kLoadable;
  ElfW(Ehdr) header;
  if (head.length < sizeof header) {
    problem = kTooShort;
    return LibraryFile::kRefused;
  }
  std::memcpy(&header, head.bytes, sizeof header);
  if (header.e_machine != __ehdr_start.e_machine) return LibraryFile::kOtherSystem;
  if (header.e_phentsize != sizeof(ElfW(Phdr))) return LibraryFile::kLoadable;
  const uint64_t sectionHeaders = uint64_t{header.e_shentsize} * (header.e_shnum != 0 ? header.e_shnum : 1);
  const bool whole = Within(header.e_phoff, uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)), size) &&
                     (header.e_shoff == 0 || Within(header.e_shoff, sectionHeaders, size)) &&
                     SegmentsWithin(fd, header, head, size);
  if (whole) return LibraryFile::kLoadable;
  problem = kTooShort;
  return LibraryFile::kRefused;
}

// Who may have written the file and put it in place: its owner, root or the program file's owner, alone.
// Gives the problem, nullptr for none.
const char* WhoCouldWrite(std::string_view path, const struct stat& file) {
  if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0) return kWritable;
  if (file.st_uid != 0) {
    struct stat program;
    if (calls::PathStatus("/proc/self/exe", &program) != 0 || program.st_uid != file.st_uid)
      return kOtherOwner;
  }
  // The folder that holds the file, on the stack as most paths are short; the heap holds a long one.
  const size_t slash = path.rfind('/');  // a loop in place, where strrchr would be one more import to bind
  TextRoom<255> folder;
  const bool named = slash == std::string_view::npos ? folder.Append(".")
                     : slash == 0                    ? folder.Append("/")
                                                     : folder.Append(std::string_view(path.data(), slash));
  struct stat room;
  if (!named || calls::PathStatus(folder.c_str(), &room) != 0) return kUnknownFolder;
  if ((room.st_mode & S_IWOTH) != 0 && (room.st_mode & S_ISVTX) == 0) return kOpenFolder;
  return nullptr;
}

}  // namespace

HeldFile::~HeldFile() { LetGo(); }

void HeldFile::LetGo() {
  if (fd_ >= 0) calls::Close(fd_);
  fd_ = -1;
}

LibraryFile CheckLibraryFile(std::string_view path, const char*& problem, HeldFile& held) {
  // Non-blocking, so that the open of a FIFO returns at once rather than wait for a writer.
  const int fd = calls::Open(path.data(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int failure = calls::LastError();
    return failure == ENOENT || failure == ENOTDIR ? LibraryFile::kMissing : LibraryFile::kLoadable;
  }
  LibraryFile verdict = LibraryFile::kLoadable;
  struct stat file;
  if (calls::FileStatus(fd, &file) == 0) {
    Head head;
    ssize_t length = 0;
    if (!S_ISREG(file.st_mode)) {
      problem = kNotRegular;
      verdict = LibraryFile::kRefused;
    } else if ((problem = WhoCouldWrite(path, file)) != nullptr) {
      verdict = LibraryFile::kRefused;
    } else if ((length = calls::ReadAt(fd, head.bytes, sizeof head.bytes, 0)) >= 0) {
      head.length = static_cast<size_t>(length);
      verdict = Judge(fd, head, static_cast<uint64_t>(file.st_size), problem);
    }
  }
  if (verdict == LibraryFile::kRefused) {
    calls::Close(fd);
    return verdict;
  }
  held.LetGo();  // a holder used again lets its earlier file go
  held.fd_ = fd;
  return verdict;
}

}  // namespace nolvet::system
