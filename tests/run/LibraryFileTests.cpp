// LibraryFileTests.cpp: the check of a library file before the loader has it, on small ELF files made
// here, each a sound one cut or edited in one place: which files it refuses and why, which it leaves to
// the loader, and which descriptors it keeps open and for how long.
#include "platform/posix/LibraryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestNames.h"
#include "tests/support/WithoutMemory.h"

extern "C" const ElfW(Ehdr) __ehdr_start;  // this program's own header: the machine it runs on

namespace nolvet::testing {
namespace {

namespace fs = std::filesystem;
using system::CheckLibraryFile;
using system::HeldFile;
using system::LibraryFile;
using testing::operator<<;  // the table's rows print as their names

constexpr char kNotRegular[] = "not a regular file";
constexpr char kTooShort[] = "file too short";
constexpr char kWritable[] = "writable by others";
constexpr char kOtherOwner[] = "owned by another user";
constexpr char kOpenFolder[] = "in a folder writable by others";
constexpr char kUnknownFolder[] = "in a folder that cannot be looked at";

// A small ELF file of this system's class and byte order: its header, its program headers where e_phoff
// puts them (e_phnum is their count), and `size` bytes in all, anything written past that cut off.
struct ElfFile {
  ElfW(Ehdr) header{};
  std::vector<ElfW(Phdr)> segments;
  uint64_t size = 0;
};

ElfW(Phdr) Segment(uint32_t type, uint64_t offset, uint64_t length) {
  ElfW(Phdr) segment{};
  segment.p_type = type;
  segment.p_offset = offset;
  segment.p_filesz = length;
  segment.p_memsz = length;
  return segment;
}

// 4096 bytes laid out as the linker lays out a library: the header, its program headers right after it,
// two loaded segments and a dynamic one within the file, and three section headers that end the file.
ElfFile Sound() {
  ElfFile elf;
  ElfW(Ehdr)& header = elf.header;
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  header.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = __ehdr_start.e_machine;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof header;
  header.e_phoff = sizeof header;
  header.e_phentsize = sizeof(ElfW(Phdr));
  header.e_shentsize = sizeof(ElfW(Shdr));
  header.e_shnum = 3;
  elf.size = 4096;
  header.e_shoff = elf.size - 3 * sizeof(ElfW(Shdr));
  elf.segments = {Segment(PT_LOAD, 0, 2048), Segment(PT_LOAD, 2048, 1024), Segment(PT_DYNAMIC, 2048, 256)};
  return elf;
}

void Write(const ElfFile& elf, const fs::path& file) {
  ElfW(Ehdr) header = elf.header;
  header.e_phnum = static_cast<uint16_t>(elf.segments.size());
  const uint64_t end = header.e_phoff + elf.segments.size() * sizeof(ElfW(Phdr));
  std::string bytes(std::max<uint64_t>({elf.size, sizeof header, end}), '\0');
  std::memcpy(bytes.data(), &header, sizeof header);
  for (size_t i = 0; i < elf.segments.size(); ++i)
    std::memcpy(bytes.data() + header.e_phoff + i * sizeof(ElfW(Phdr)), &elf.segments[i], sizeof(ElfW(Phdr)));
  bytes.resize(elf.size);
  std::ofstream(file, std::ios::binary) << bytes;
}

// Makes what the check is given in a fresh folder and gives its path.
using Maker = std::function<fs::path(const fs::path& folder)>;

// The sound file with `edit` made to it.
Maker Elf(const std::function<void(ElfFile&)>& edit) {
  return [edit](const fs::path& folder) {
    ElfFile elf = Sound();
    edit(elf);
    fs::path file = folder / "libtelquar8.so";
    Write(elf, file);
    return file;
  };
}

Maker CutTo(uint64_t size) {
  return Elf([size](ElfFile& elf) { elf.size = size; });
}

// The sound file cut within its header (which alone would be refused), one byte of its identification
// changed.
Maker CutWithIdentification(int at, unsigned char value) {
  return Elf([at, value](ElfFile& elf) {
    elf.size = 40;
    elf.header.e_ident[at] = value;
  });
}

// The file's program headers at `offset`, past the section headers, with the file grown to hold them.
void MoveProgramHeaders(ElfFile& elf, uint64_t offset) {
  elf.header.e_phoff = offset;
  elf.size = offset + 4096;
  elf.header.e_shoff = 2048;
}

// The open descriptors of the process, each with the path it is open on.
std::map<int, std::string> OpenDescriptors() {
  std::map<int, std::string> open;
  const int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* folder = fdopendir(listing);
  while (const dirent* entry = readdir(folder)) {
    const int fd = static_cast<int>(std::strtol(entry->d_name, nullptr, 10));
    if (entry->d_name[0] == '.' || fd == listing) continue;
    char target[PATH_MAX] = {};
    if (readlinkat(listing, entry->d_name, target, sizeof target - 1) >= 0) open[fd] = target;
  }
  closedir(folder);
  return open;
}

// The descriptors open now that were not open `before`.
std::map<int, std::string> OpenedSince(const std::map<int, std::string>& before) {
  std::map<int, std::string> opened;
  for (const auto& [fd, path] : OpenDescriptors())
    if (before.count(fd) == 0 || before.at(fd) != path) opened[fd] = path;
  return opened;
}

struct FileCase {
  const char* name;
  Maker make;
  LibraryFile verdict;
  const char* problem;  // of a refused file
  bool opened;          // a loadable one's: whether it could be opened, and is held
};

struct LibraryFiles : ::testing::TestWithParam<FileCase> {};

// A file is refused, with its problem, only when the loader would hang on it or map it past its end; a
// file that is no ELF file of this class, or that cannot be opened for another reason than its absence,
// is the loader's to refuse. A refused file's descriptor is closed at once; a loadable one's is held,
// close-on-exec, until its holder ends.
TEST_P(LibraryFiles, AreJudgedBeforeTheLoaderHasThem) {
  const TemporaryFolder folder("library-file");
  const fs::path file = GetParam().make(folder.path);
  const std::map<int, std::string> before = OpenDescriptors();
  {
    const char* problem = nullptr;
    HeldFile held;
    EXPECT_EQ(CheckLibraryFile(file.c_str(), problem, held), GetParam().verdict);
    if (GetParam().problem == nullptr) {
      EXPECT_EQ(problem, nullptr);
    } else {
      EXPECT_STREQ(problem, GetParam().problem);
    }
    const std::map<int, std::string> opened = OpenedSince(before);
    if (GetParam().opened) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened.begin()->second, fs::canonical(file).string());
      EXPECT_NE(fcntl(opened.begin()->first, F_GETFD) & FD_CLOEXEC, 0);
      EXPECT_EQ(held.Descriptor(), opened.begin()->first);
    } else {
      EXPECT_TRUE(opened.empty());
      EXPECT_EQ(held.Descriptor(), -1);
    }
  }
  EXPECT_TRUE(OpenedSince(before).empty());
}

INSTANTIATE_TEST_SUITE_P(
    CheckLibraryFile, LibraryFiles,
    ::testing::Values(
        FileCase{"Sound", Elf([](ElfFile&) {}), LibraryFile::kLoadable, nullptr, true},
        FileCase{"Missing", [](const fs::path& folder) { return folder / "libtelquar8.so"; },
                 LibraryFile::kMissing, nullptr, false},
        FileCase{"UnderARegularFile",
                 [](const fs::path& folder) {
                   std::ofstream(folder / "file") << "x";
                   return folder / "file" / "libtelquar8.so";
                 },
                 LibraryFile::kMissing, nullptr, false},
        FileCase{"InASymbolicLinkLoop",
                 [](const fs::path& folder) {
                   fs::create_symlink(folder / "a", folder / "b");
                   fs::create_symlink(folder / "b", folder / "a");
                   return folder / "a";
                 },
                 LibraryFile::kLoadable, nullptr, false},
        FileCase{"NameTooLong",
                 [](const fs::path& folder) { return folder / std::string(NAME_MAX + 1, 'n'); },
                 LibraryFile::kLoadable, nullptr, false},
        FileCase{"Fifo",
                 [](const fs::path& folder) {
                   mkfifo((folder / "fifo").c_str(), 0644);
                   return folder / "fifo";
                 },
                 LibraryFile::kRefused, kNotRegular, false},
        FileCase{"Folder", [](const fs::path& folder) { return folder; }, LibraryFile::kRefused, kNotRegular,
                 false},
        // Cut within its first parts.
        FileCase{"Empty", CutTo(0), LibraryFile::kLoadable, nullptr, true},
        FileCase{"CutWithinItsMagic", CutTo(SELFMAG - 1), LibraryFile::kLoadable, nullptr, true},
        FileCase{"ItsMagicAlone", CutTo(SELFMAG), LibraryFile::kLoadable, nullptr, true},
        FileCase{"CutWithinItsIdentification", CutTo(EI_NIDENT - 8), LibraryFile::kLoadable, nullptr, true},
        FileCase{"ItsIdentificationAlone", CutTo(EI_NIDENT), LibraryFile::kRefused, kTooShort, false},
        FileCase{"CutWithinItsHeader", CutTo(sizeof(ElfW(Ehdr)) - 1), LibraryFile::kRefused, kTooShort,
                 false},
        FileCase{"ItsHeaderAlone", Elf([](ElfFile& elf) {
                   elf.segments.clear();
                   elf.size = sizeof(ElfW(Ehdr));
                   elf.header.e_shoff = 0;
                   elf.header.e_shnum = 0;
                 }),
                 LibraryFile::kLoadable, nullptr, true},
        FileCase{"CutWithinItsProgramHeaders", CutTo(sizeof(ElfW(Ehdr)) + 2 * sizeof(ElfW(Phdr))),
                 LibraryFile::kRefused, kTooShort, false},
        FileCase{"EndingWithItsProgramHeaders", Elf([](ElfFile& elf) {
                   elf.size = sizeof(ElfW(Ehdr)) + sizeof(ElfW(Phdr));
                   elf.segments = {Segment(PT_LOAD, 0, elf.size)};
                   elf.header.e_shoff = 0;
                   elf.header.e_shnum = 0;
                 }),
                 LibraryFile::kLoadable, nullptr, true},
        // No ELF file of this class, cut short: the loader's to refuse.
        FileCase{"FirstMagicByteWrong", CutWithIdentification(EI_MAG0, 'X'), LibraryFile::kLoadable, nullptr,
                 true},
        FileCase{"SecondMagicByteWrong", CutWithIdentification(EI_MAG1, 'X'), LibraryFile::kLoadable, nullptr,
                 true},
        FileCase{"ThirdMagicByteWrong", CutWithIdentification(EI_MAG2, 'X'), LibraryFile::kLoadable, nullptr,
                 true},
        FileCase{"FourthMagicByteWrong", CutWithIdentification(EI_MAG3, 'X'), LibraryFile::kLoadable, nullptr,
                 true},
        FileCase{"OtherClass", CutWithIdentification(EI_CLASS, sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64),
                 LibraryFile::kOtherSystem, nullptr, true},
        FileCase{"OtherMachine", Elf([](ElfFile& elf) {
                   elf.header.e_machine = EM_AARCH64 + EM_X86_64 - __ehdr_start.e_machine;
                 }),
                 LibraryFile::kOtherSystem, nullptr, true},
        FileCase{"OtherByteOrder",
                 CutWithIdentification(EI_DATA,
                                       __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2MSB : ELFDATA2LSB),
                 LibraryFile::kLoadable, nullptr, true},
        FileCase{"OtherProgramHeaderSizeWithASegmentPastTheEnd", Elf([](ElfFile& elf) {
                   elf.header.e_phentsize = sizeof(ElfW(Phdr)) - 8;
                   elf.segments[1] = Segment(PT_LOAD, 2048, 4096);
                 }),
                 LibraryFile::kLoadable, nullptr, true},
        // The loaded segments.
        FileCase{"SegmentToTheEnd", Elf([](ElfFile& elf) { elf.segments[1] = Segment(PT_LOAD, 2048, 2048); }),
                 LibraryFile::kLoadable, nullptr, true},
        FileCase{"SegmentOneBytePastTheEnd",
                 Elf([](ElfFile& elf) { elf.segments[1] = Segment(PT_LOAD, 2048, 2049); }),
                 LibraryFile::kRefused, kTooShort, false},
        FileCase{"FirstSegmentPastTheEnd",
                 Elf([](ElfFile& elf) { elf.segments[0] = Segment(PT_LOAD, 0, 4097); }),
                 LibraryFile::kRefused, kTooShort, false},
        FileCase{"SegmentWhoseEndOverflows",
                 Elf([](ElfFile& elf) { elf.segments[1] = Segment(PT_LOAD, UINT64_MAX - 100, 200); }),
                 LibraryFile::kRefused, kTooShort, false},
        FileCase{"UnloadedSegmentPastTheEnd",
                 Elf([](ElfFile& elf) { elf.segments[2] = Segment(PT_DYNAMIC, 2048, 8192); }),
                 LibraryFile::kLoadable, nullptr, true},
        // Program headers past the bytes the check reads at once, or across their end.
        FileCase{"ProgramHeadersFurtherOn", Elf([](ElfFile& elf) { MoveProgramHeaders(elf, 4096); }),
                 LibraryFile::kLoadable, nullptr, true},
        FileCase{"SegmentPastTheEndInProgramHeadersFurtherOn", Elf([](ElfFile& elf) {
                   MoveProgramHeaders(elf, 4096);
                   elf.segments[1] = Segment(PT_LOAD, 2048, 8192);
                 }),
                 LibraryFile::kRefused, kTooShort, false},
        FileCase{"SegmentPastTheEndInAProgramHeaderAcrossTheFirstRead", Elf([](ElfFile& elf) {
                   elf.header.e_phoff = 800;
                   elf.segments = {Segment(PT_LOAD, 0, elf.size + 1)};
                 }),
                 LibraryFile::kRefused, kTooShort, false},
        // Program headers that begin within the header, at the head's start: the one there is made of the
        // header's own fields, loaded (the identification's padding) from far past the end (e_type,
        // e_machine and e_version as its offset, all of e_entry as its length where the class is 32 bits).
        FileCase{"SegmentPastTheEndInProgramHeadersWithinTheHeader", Elf([](ElfFile& elf) {
                   elf.header.e_ident[EI_PAD] = PT_LOAD;
                   elf.header.e_entry = ~ElfW(Addr){0};
                   elf.header.e_phoff = EI_PAD;
                   elf.header.e_phnum = 1;
                   elf.header.e_shoff = 0;
                   elf.header.e_shnum = 0;
                   ElfW(Phdr) overlaid;
                   std::memcpy(&overlaid, reinterpret_cast<const char*>(&elf.header) + EI_PAD,
                               sizeof overlaid);
                   elf.segments = {overlaid};
                 }),
                 LibraryFile::kRefused, kTooShort, false},
        // The section headers, their count in the first of them when e_shnum is 0.
        FileCase{"SectionHeadersOneByteShort", CutTo(4095), LibraryFile::kRefused, kTooShort, false},
        FileCase{"NoSectionHeaderOffset", Elf([](ElfFile& elf) {
                   elf.header.e_shoff = 0;
                   elf.header.e_shnum = 1000;
                 }),
                 LibraryFile::kLoadable, nullptr, true},
        FileCase{"SectionCountElsewhereWithTheFirstSectionHeaderToTheEnd", Elf([](ElfFile& elf) {
                   elf.header.e_shnum = 0;
                   elf.header.e_shoff = elf.size - sizeof(ElfW(Shdr));
                 }),
                 LibraryFile::kLoadable, nullptr, true},
        FileCase{"SectionCountElsewhereWithTheFirstSectionHeaderCut", Elf([](ElfFile& elf) {
                   elf.header.e_shnum = 0;
                   elf.header.e_shoff = elf.size - sizeof(ElfW(Shdr)) + 1;
                 }),
                 LibraryFile::kRefused, kTooShort, false}),
    nolvet::testing::NamedByRow());

// Who may have written a sound file and put it in place: the file's owner and mode, the program's owner
// (this test program's, root's; the end-to-end tests give a program to another user) and the folder's mode,
// each in a folder of its own below the test's.
struct Ownership {
  const char* name;
  uid_t fileOwner;
  mode_t fileMode;
  mode_t folderMode;
  const char* problem;  // nullptr: loadable
};

void PrintTo(const Ownership& c, std::ostream* out) { *out << c.name; }

struct Owners : ::testing::TestWithParam<Ownership> {};

// A file that another user could have written, or put in place, is refused; one that only root or the
// program's owner could have is the loader's. The test program is its own "program file".
TEST_P(Owners, RefuseAFileAnotherUserCouldHavePlanted) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to other users takes root";
  const Ownership& c = GetParam();
  const TemporaryFolder scratch("library-owner");
  const fs::path folder = scratch.path / "lib";
  fs::create_directory(folder);
  const fs::path file = Elf([](ElfFile&) {})(folder);
  struct stat program;
  ASSERT_EQ(stat("/proc/self/exe", &program), 0);
  ASSERT_EQ(program.st_uid, 0u) << "the table takes the test program for root's";
  ASSERT_EQ(chown(file.c_str(), c.fileOwner, 0), 0);
  ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
  ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
  const char* problem = nullptr;
  HeldFile held;
  const LibraryFile verdict = CheckLibraryFile(file.c_str(), problem, held);
  if (c.problem == nullptr) {
    EXPECT_EQ(verdict, LibraryFile::kLoadable);
    EXPECT_EQ(problem, nullptr);
  } else {
    EXPECT_EQ(verdict, LibraryFile::kRefused);
    EXPECT_STREQ(problem, c.problem);
  }
}

INSTANTIATE_TEST_SUITE_P(CheckLibraryFile, Owners,
                         ::testing::Values(Ownership{"RootsInAPlainFolder", 0, 0644, 0755, nullptr},
                                           Ownership{"RootsReadOnly", 0, 0444, 0755, nullptr},
                                           Ownership{"AnotherUsers", 4321, 0644, 0755, kOtherOwner},
                                           Ownership{"NobodysWorldWritable", 65534, 0666, 0777, kWritable},
                                           Ownership{"WorldWritable", 0, 0646, 0755, kWritable},
                                           Ownership{"GroupWritable", 0, 0664, 0755, kWritable},
                                           Ownership{"InAWorldWritableFolder", 0, 0644, 0777, kOpenFolder},
                                           Ownership{"InAStickyWorldWritableFolder", 0, 0644, 01777, nullptr},
                                           Ownership{"InAGroupWritableFolder", 0, 0644, 0775, nullptr}),
                         nolvet::testing::NamedByRow());

// The folder a path names, as the check looks at it, each case in a child: none named (the current one),
// the root folder, a one-letter one, and a name that fills the room the check keeps for it on the stack or
// passes it by one, these two where the heap can grant nothing, so that a folder that cannot be named
// cannot be looked at either.
struct FolderCase {
  const char* name;
  std::function<std::string(const fs::path& folder)> make;  // the path the check is given, from `folder`
  bool withoutMemory;
  LibraryFile verdict;
  const char* problem;
  bool rooted = false;  // the child's root folder is `folder`, the path taken from there
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

struct Folders : ::testing::TestWithParam<FolderCase> {};

// A folder of its own below `folder` whose path is `length` characters long, with the sound file in it.
std::string InFolderOfLength(const fs::path& folder, size_t length) {
  const fs::path inner = folder / std::string(length - folder.string().size() - 1, 'f');
  fs::create_directory(inner);
  return Elf([](ElfFile&) {})(inner).string();
}

// The check of `path`, in a child: the verdict as the exit status, the problem on standard output.
int CheckAndTell(const std::string& path) {
  const char* problem = nullptr;
  HeldFile held;
  const LibraryFile verdict = CheckLibraryFile(path.c_str(), problem, held);
  if (problem != nullptr && write(1, problem, std::strlen(problem)) < 0) return 101;
  return static_cast<int>(verdict);
}

TEST_P(Folders, AreLookedAtUnderTheNameThePathGives) {
  const FolderCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  if (c.withoutMemory) GTEST_SKIP() << "the sanitizer's allocator does not fail, it ends the process";
#endif
  const TemporaryFolder folder("library-folder");
  const std::string path = c.make(folder.path);
  testing::Launch launch;
  launch.folder = folder.path.string();
  launch.timeLimit = std::chrono::seconds(20);
  launch.body = [&c, &path] {
    if (c.rooted && chroot(".") != 0) return 99;
    if (c.withoutMemory && !testing::TakeAllMemory()) return 100;
    return CheckAndTell(path);
  };
  const testing::Outcome run = testing::RunAndWait(launch);
  if (run.ExitedWith(99)) GTEST_SKIP() << "a root folder of its own takes root";
  EXPECT_TRUE(run.ExitedWith(static_cast<int>(c.verdict))) << run.Describe();
  EXPECT_EQ(run.out, c.problem == nullptr ? "" : c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    CheckLibraryFile, Folders,
    ::testing::Values(FolderCase{"NoneNamed",
                                 [](const fs::path& folder) {
                                   return Elf([](ElfFile&) {})(folder).filename();
                                 },
                                 false, LibraryFile::kLoadable, nullptr},
                      FolderCase{"TheRootFolder",
                                 [](const fs::path& folder) {
                                   Elf([](ElfFile&) {})(folder);
                                   return std::string("/libtelquar8.so");
                                 },
                                 false, LibraryFile::kLoadable, nullptr, true},
                      FolderCase{"OneLetterWorldWritable",
                                 [](const fs::path& folder) {
                                   fs::create_directory(folder / "d");
                                   fs::permissions(folder / "d", fs::perms::all);
                                   Elf([](ElfFile&) {})(folder / "d");
                                   return std::string("d/libtelquar8.so");
                                 },
                                 false, LibraryFile::kRefused, kOpenFolder},
                      FolderCase{"FillingItsRoomWithoutMemory",
                                 [](const fs::path& folder) { return InFolderOfLength(folder, 255); }, true,
                                 LibraryFile::kLoadable, nullptr},
                      FolderCase{"OnePastItsRoomWithoutMemory",
                                 [](const fs::path& folder) { return InFolderOfLength(folder, 256); }, true,
                                 LibraryFile::kRefused, kUnknownFolder}),
    nolvet::testing::NamedByRow());

// The folder looked at is the one the path names, never the working folder: a sound file in a sound folder
// is loadable while the working folder is one anyone may write to, and one in such a folder is refused
// while the working folder is sound; each in a child whose working folder the row sets.
TEST(CheckLibraryFile, LooksAtTheFolderThePathNamesRatherThanTheWorkingOne) {
  const struct {
    const char* name;
    const char* library;  // the folder that holds the file, below the test's
    const char* working;
    LibraryFile verdict;
    const char* problem;
  } rows[] = {
      {"open working folder", "sound", "open", LibraryFile::kLoadable, nullptr},
      {"open library folder", "open", "sound", LibraryFile::kRefused, kOpenFolder},
  };
  for (const auto& row : rows) {
    const TemporaryFolder folder("library-folder");
    for (const char* name : {"sound", "open"}) fs::create_directory(folder.path / name);
    fs::permissions(folder.path / "open", fs::perms::all);
    const std::string path = Elf([](ElfFile&) {})(folder.path / row.library).string();
    testing::Launch launch;
    launch.folder = (folder.path / row.working).string();
    launch.timeLimit = std::chrono::seconds(20);
    launch.body = [&path] { return CheckAndTell(path); };
    const testing::Outcome run = testing::RunAndWait(launch);
    EXPECT_TRUE(run.ExitedWith(static_cast<int>(row.verdict))) << row.name << ": " << run.Describe();
    EXPECT_EQ(run.out, row.problem == nullptr ? "" : row.problem) << row.name;
  }
}

// Makes every read of this process at an offset other than 0 fail with EIO, as a disk's bad sector or a file
// cut short after its size was taken would: a filter only for a process of its own. False when it cannot.
bool ReadsPastTheStartFail() {
  constexpr uint32_t kOffsetLow =
      offsetof(seccomp_data, args[3]) + (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pread64, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kOffsetLow),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where no read past the file's first bytes can succeed: a program header that lies past the first read
// refuses the file, as one past its end would (the loader would map what its headers say without them
// having been checked), and one that ends with the first read's last byte needs no read of its own. A
// refused file's descriptor is closed, a loadable one's held.
TEST(CheckLibraryFile, TakesProgramHeadersFromTheFirstReadOrRefusesOnesThatCannotBeRead) {
  constexpr uint64_t kFirstRead = 832;  // as the loader reads at once
  const struct {
    const char* name;
    Maker make;
    LibraryFile verdict;
    const char* problem;
  } rows[] = {
      {"further on", Elf([](ElfFile& elf) { MoveProgramHeaders(elf, 4096); }), LibraryFile::kRefused,
       kTooShort},
      {"ending the first read", Elf([](ElfFile& elf) {
         elf.header.e_phoff = kFirstRead - sizeof(ElfW(Phdr));
         elf.segments = {Segment(PT_LOAD, 0, 2048)};
       }),
       LibraryFile::kLoadable, nullptr},
  };
  for (const auto& row : rows) {
    const TemporaryFolder folder("library-file");
    const fs::path file = row.make(folder.path);
    testing::Launch launch;
    launch.timeLimit = std::chrono::seconds(20);
    launch.body = [&file] {
      if (!ReadsPastTheStartFail()) return 100;
      const char* problem = nullptr;
      HeldFile held;
      const LibraryFile verdict = CheckLibraryFile(file.c_str(), problem, held);
      if (problem != nullptr && write(1, problem, std::strlen(problem)) < 0) return 101;
      return (verdict == LibraryFile::kRefused) == (held.Descriptor() == -1) ? static_cast<int>(verdict)
                                                                             : 102;
    };
    const testing::Outcome run = testing::RunAndWait(launch);
    EXPECT_TRUE(run.ExitedWith(static_cast<int>(row.verdict))) << row.name << ": " << run.Describe();
    EXPECT_EQ(run.out, row.problem == nullptr ? "" : row.problem) << row.name;
  }
}

// Descriptor 0 set aside for a test and given back after it, so that the check's open can take it.
struct StandardInputAside {
  int saved = fcntl(0, F_DUPFD_CLOEXEC, 3);  // -1 when it was closed
  StandardInputAside() { close(0); }
  ~StandardInputAside() {
    if (saved >= 0) {
      dup2(saved, 0);
      close(saved);
    } else {
      close(0);
    }
  }
};

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }

LibraryFile Check(const fs::path& file, HeldFile& held) {
  const char* problem = nullptr;
  return CheckLibraryFile(file.c_str(), problem, held);
}

// A holder checked again lets its earlier file go and holds the new one, which it lets go when it ends.
TEST(HeldFile, UsedAgainLetsItsEarlierFileGo) {
  const TemporaryFolder folder("library-file");
  const fs::path first = Elf([](ElfFile&) {})(folder.path);
  const fs::path second = folder.path / "second.so";
  fs::copy_file(first, second);
  const std::map<int, std::string> before = OpenDescriptors();
  {
    HeldFile held;
    ASSERT_EQ(Check(first, held), LibraryFile::kLoadable);
    ASSERT_EQ(Check(second, held), LibraryFile::kLoadable);
    const std::map<int, std::string> opened = OpenedSince(before);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.begin()->second, fs::canonical(second).string());
  }
  EXPECT_TRUE(OpenedSince(before).empty());
}

// Let go, the descriptor is closed at once and once only: a file opened later under its number stays open
// when the holder ends.
TEST(HeldFile, LetGoClosesItsDescriptorOnce) {
  const TemporaryFolder folder("library-file");
  const fs::path file = Elf([](ElfFile&) {})(folder.path);
  StandardInputAside aside;
  {
    HeldFile held;
    ASSERT_EQ(Check(file, held), LibraryFile::kLoadable);
    ASSERT_EQ(held.Descriptor(), 0);
    held.LetGo();
    EXPECT_EQ(held.Descriptor(), -1);
    EXPECT_FALSE(IsOpen(0));
    ASSERT_EQ(::open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
  }
  EXPECT_TRUE(IsOpen(0));
}

// Kept for the run, the descriptor outlives its holder, which closes nothing else when it ends.
TEST(HeldFile, KeptForTheRunOutlivesItsHolder) {
  const TemporaryFolder folder("library-file");
  const fs::path file = Elf([](ElfFile&) {})(folder.path);
  StandardInputAside aside;
  ASSERT_EQ(::open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
  const std::map<int, std::string> before = OpenDescriptors();
  {
    HeldFile held;
    ASSERT_EQ(Check(file, held), LibraryFile::kLoadable);
    held.KeepForRun();
  }
  EXPECT_TRUE(IsOpen(0));
  const std::map<int, std::string> opened = OpenedSince(before);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened.begin()->second, fs::canonical(file).string());
  close(opened.begin()->first);
}

// The lowest descriptor, 0 when standard input is closed, is a descriptor like any other: held, let go
// when the holder ends and when it is used again.
TEST(HeldFile, HoldsAndLetsGoDescriptorZero) {
  const TemporaryFolder folder("library-file");
  const fs::path file = Elf([](ElfFile&) {})(folder.path);
  StandardInputAside aside;
  {
    HeldFile held;
    errno = ENOENT;
    EXPECT_EQ(Check(file, held), LibraryFile::kLoadable);
    EXPECT_EQ(OpenDescriptors()[0], fs::canonical(file).string());
  }
  EXPECT_FALSE(IsOpen(0));
  {
    HeldFile held;
    ASSERT_EQ(Check(file, held), LibraryFile::kLoadable);
    ASSERT_EQ(Check(file, held), LibraryFile::kLoadable);
    EXPECT_FALSE(IsOpen(0));
  }
}

}  // namespace
}  // namespace nolvet::testing
