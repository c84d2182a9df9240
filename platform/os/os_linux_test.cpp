/*
 * Runs the Linux services against real files in a throwaway directory and checks both the status
 * codes they give and what is left on the host: bytes, names, permissions and disk blocks. The
 * fixture makes that directory current before it creates the services; tests then hand them
 * DOS-style names and check the outcome through plain host calls that bypass them. State that
 * could not be undone in the test process, such as lowered limits, dropped user rights, used-up
 * memory or a fatal signal, is set up in a forked child that answers through a pipe or its wait
 * status. Tests that depend on mounts or on reserved disk room are skipped, wholly or in part,
 * where the machine does not offer them.
 */
#include "platform/os/os_linux.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory_test_helpers.h"
#include "platform/signals_linux.h"
#include "testing/process_waits.h"

namespace htm2txt {
namespace {

namespace fs = std::filesystem;

// What consoleKeyIn gives when the services were made without a console.
constexpr uint8_t EOF_MARK = 0x1A;

// Turns a status into text, so that tables can hold expected results as strings and a mismatch
// prints readably. deviceError is stored one above the number shown, which leaves 0 free to mean
// none: a stored 11 reads "device 10". The device error is tested first and so hides a system code
// set beside it.
std::string describe(SystemStatus status) {
  if (status.deviceError != 0) return "device " + std::to_string(status.deviceError - 1);
  if (status.failed) return "code " + std::to_string(status.systemCode);
  return "ok";
}

// The stream is closed when the function returns, so the bytes are with the system before the next
// request to the services looks for them.
void writeHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened reads as an empty string, just like an empty file, so an expected
// "" speaks of the contents and not of the file's existence.
std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes repeat neither from one block to the next nor between seeds, so data read from a wrong
// offset shows. Without the i / 251 term the pattern would recur every 256 bytes, as 256 * 131 is
// a multiple of 256; with it, seed 1 gives 7 at position 0 and 8 at position 256.
std::string patternBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return bytes;
}

// Runs body in a child process and gives back what it returned, or how the
// child died.
std::string inChild(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // A body that hangs is ended by SIGALRM after 20 seconds. The parent then reports a death by
    // signal 14 instead of waiting for ever.
    alarm(20);
    const std::string result = body();
    ssize_t ignored = write(fds[1], result.data(), result.size());
    (void)ignored;
    // Leaves without running exit handlers, without flushing output buffers copied from the parent
    // and without returning into the test, whose TearDown would remove the directory under the
    // parent. Objects local to body, such as its services, are already destroyed by then.
    _exit(0);
  }
  // The parent must give up its own copy of the writing end before it reads. While that copy
  // stayed open, read would never return 0 and the loop below would not end.
  close(fds[1]);
  std::string result;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, n);
  close(fds[0]);
  int status = 0;
  // Waited for only after the pipe has been read to its end, since a child blocked on a full pipe
  // could never exit.
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) result += " [died of signal " + std::to_string(WTERMSIG(status)) + "]";
  return result;
}

// Gives each test its own directory as the current one and a services object without a console or
// a shared folder memory. The current directory belongs to the whole process, so tests of this
// fixture cannot run side by side in threads.
class LinuxOsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "htm2txt-os-XXXXXX").string();
    // mkdtemp replaces the X's in place, which is why the string is not const and root_ is
    // assigned only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    savedDirectory_ = fs::current_path();
    fs::current_path(root_);
    // Made once per test, although some tests change the current directory later. The same object
    // is therefore expected to look names up in whatever directory is current at the time of the
    // request.
    os_ = newLinuxOs();
  }

  void TearDown() override {
    // The services go first: destroying them writes out pending bytes and closes handles while the
    // files and mounts still exist.
    os_.reset();
    // Left before the unmounting and removal below, so that the process is not standing inside
    // what it takes down.
    fs::current_path(savedDirectory_);
    // Unmounts in reverse order, so that a mount made inside another goes before the one that
    // holds it. MNT_DETACH takes the mount out of the tree even if something still uses it.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root_, ignored);
  }

  // A fresh empty directory under the test's own, made current.
  void enterFreshDirectory() {
    // The count is raised before use, so the directories are case1, case2 and so on. Tables call
    // this for each row, so that no row sees the files of the one before.
    const std::string path = root_ + "/case" + std::to_string(++freshCount_);
    fs::create_directory(path);
    fs::current_path(path);
  }

  // Mounts a tmpfs at path (created here); false when that is not allowed.
  bool mountTmpfs(const std::string& path, const char* options, unsigned long flags = 0) {
    fs::create_directories(path);
    if (mount("none", path.c_str(), "tmpfs", flags, options) != 0) return false;
    // Noted only once the mount has succeeded, so TearDown unmounts exactly what was mounted.
    mounts_.push_back(path);
    return true;
  }

  // Mounts a small ext4, in an image under the test's own directory, at
  // path (created here); false where mke2fs or a loop device is missing or
  // mounting is not allowed.
  bool mountExt4(const std::string& path) {
    fs::create_directories(path);
    // The image lies beside its mount point, not inside it: mounting would otherwise hide the file
    // that holds the file system.
    const std::string image = path + ".img";
    // The commands are joined with &&, so the first one that fails ends the chain and gives the
    // false result. The block size is fixed at 4096 because callers judge a file of 100 bytes by
    // whether it takes more than one such block.
    const std::string command = "truncate -s 16M '" + image + "' && mke2fs -q -t ext4 -b 4096 '" +
                                image + "' 2>/dev/null && mount -o loop '" + image + "' '" + path +
                                "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    mounts_.push_back(path);
    return true;
  }

  // Opens a name and gives back the file's bytes, or how the open failed.
  std::string openAndRead(const std::string& name, uint8_t access = kAccessReadOnly) {
    uint16_t handle = 0;
    const SystemStatus status = os_->openHandle(name, access, handle);
    // Contents and failures come back as the same type, so one table column can expect either
    // "mixed" or "code 2".
    if (!status.ok()) return describe(status);
    std::string bytes = readAll(handle);
    os_->closeHandle(handle);
    return bytes;
  }

  // Reads from the handle's present position until a request gives zero bytes. A failure is added
  // in brackets after what was read before it, so a reading that breaks off halfway cannot pass
  // for the plain contents.
  std::string readAll(uint16_t handle) {
    std::string bytes;
    uint8_t buffer[128];
    for (;;) {
      uint32_t count = 0;
      const SystemStatus status = os_->readHandle(handle, buffer, count);
      if (!status.ok()) return bytes + "[" + describe(status) + "]";
      if (count == 0) return bytes;
      bytes.append(reinterpret_cast<char*>(buffer), count);
    }
  }

  // Uses EXPECT because the fatal ASSERT forms can only stand in functions that return void. A
  // test therefore goes on after a failed create, with whatever the request left in handle.
  uint16_t mustCreate(const std::string& name) {
    uint16_t handle = 0;
    const SystemStatus status = os_->createHandle(name, 0, handle);
    EXPECT_EQ(describe(status), "ok") << "create " << name;
    return handle;
  }

  uint16_t mustOpen(const std::string& name, uint8_t access) {
    uint16_t handle = 0;
    const SystemStatus status = os_->openHandle(name, access, handle);
    EXPECT_EQ(describe(status), "ok") << "open " << name;
    return handle;
  }

  // Writes bytes as one request; gives the count written, or -1 on failure.
  int64_t write(uint16_t handle, const std::string& bytes) {
    // Inside the fixture and its tests this member hides the system call of the same name, so
    // tests that mean the call must spell it ::write.
    uint32_t count = 0;
    const SystemStatus status = os_->writeHandle(
        handle, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, count);
    return status.ok() ? count : -1;
  }

  std::string hostNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is iterated in no fixed order, so the names are sorted to make the text
    // comparable. The order is by byte: "Page.Htm" comes before "index.html", and names that begin
    // with a UTF-8 lead byte come after both.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
  }

  // Every entry a search delivers, "NAME" for files and "NAME/" for
  // directories, or how the search failed.
  std::string search(const std::string& pattern, uint8_t attributes = kAttributeDirectory) {
    DirectoryEntry entry;
    // The status that ended the search is always part of the text. A complete listing ends in
    // "(code 18)", and a pattern without matches gives just that, so a search that broke off for
    // another reason cannot look complete.
    SystemStatus status = os_->findFirst(pattern, attributes, entry);
    std::string listing;
    while (status.ok()) {
      listing += (listing.empty() ? "" : " ") + entry.name +
                 ((entry.attribute & kAttributeDirectory) != 0 ? "/" : "");
      status = os_->findNext(entry);
    }
    return listing + (listing.empty() ? "" : " ") + "(" + describe(status) + ")";
  }

  // The test's own directory, set once mkdtemp has filled in its name; everything a test makes on
  // disk lies below it.
  std::string root_;
  fs::path savedDirectory_;
  // Mount points in the order in which they were mounted; TearDown depends on that order.
  std::vector<std::string> mounts_;
  int freshCount_ = 0;
  std::unique_ptr<OsServices> os_;
};

// Fixes the rank of competing matches: the exact name first, then a full name equal but for case,
// then the short form. OTHER.TXT has no exact match and fits both other.txt and Other.TXT; 'O'
// (4Fh) sorts before 'o' (6Fh), so "mixed other" is read. DUP.HTM is the full name of dup.htm and
// only the short form of dup.html, so "full name" is read.
TEST_F(LinuxOsTest, NamesFindHostFilesWithoutRegardToCase) {
  writeHostFile("index.html", "long");
  writeHostFile("Page.Htm", "mixed");
  writeHostFile("exact.txt", "lower");
  writeHostFile("EXACT.TXT", "upper");
  writeHostFile("Exact.Txt", "title");
  writeHostFile("other.txt", "lower only");
  writeHostFile("Other.TXT", "mixed other");
  writeHostFile("longnameone.htm", "one");
  writeHostFile("longnametwo.htm", "two");
  writeHostFile("dup.htm", "full name");
  writeHostFile("dup.html", "short form");
  writeHostFile("caf\xC3\xA9.htm", "cafe");
  writeHostFile("RAW\x82.HTM", "raw upper");  // names that are not UTF-8
  writeHostFile("raw\x82.htm", "raw lower");
  fs::create_directory("Sub");
  writeHostFile("Sub/Inner.htm", "inner");
  fs::create_directory("longdirectory");
  writeHostFile("longdirectory/x.htm", "deep");
  std::string absolute;  // the test directory from the root, upper-cased
  // The directories leading here are searched without regard to case as well:
  // /tmp/htm2txt-os-aB3xYz is asked for as \TMP\HTM2TXT-OS-AB3XYZ.
  for (const char c : root_) absolute += c == '/' ? '\\' : static_cast<char>(std::toupper(c));

  // The codes tell apart where a lookup stopped: 2 when only the last name is missing, 3 when
  // something before it is missing or no directory, or when no last name is given, 5 for a
  // directory opened as a file, 12 for an access value of 3, and 15 for a drive other than C:.
  const struct {
    std::string name;
    uint8_t access;
    std::string expected;
  } cases[] = {
      {"PAGE.HTM", kAccessReadOnly, "mixed"},
      {"page.htm", kAccessReadOnly, "mixed"},
      {"EXACT.TXT", kAccessReadOnly, "upper"},  // the exact name wins
      {"Exact.Txt", kAccessReadOnly, "title"},
      {"OTHER.TXT", kAccessReadOnly, "mixed other"},  // first in byte order
      {"INDEX.HTM", kAccessReadOnly, "long"},         // by its short form
      {"LONGNAME.HTM", kAccessReadOnly, "one"},       // shared short form
      {"DUP.HTM", kAccessReadOnly, "full name"},      // a full name beats a short form
      {"CAF\x82.HTM", kAccessReadOnly, "cafe"},       // é in code page 437
      {"raw\x82.htm", kAccessReadOnly, "raw lower"},
      {"RAW\x82.Htm", kAccessReadOnly, "raw upper"},
      {"SUB\\INNER.HTM", kAccessReadOnly, "inner"},
      {"SUB/INNER.HTM", kAccessReadOnly, "inner"},
      {"C:SUB\\INNER.HTM", kAccessReadOnly, "inner"},
      {"c:Sub/Inner.htm", kAccessReadOnly, "inner"},
      {".\\SUB\\..\\PAGE.HTM", kAccessReadOnly, "mixed"},
      {"LONGDIRE\\X.HTM", kAccessReadOnly, "deep"},  // a directory by its short form
      {"C:" + absolute + "\\PAGE.HTM", kAccessReadOnly, "mixed"},
      {"PAGE.HTM", kAccessReadWrite, "mixed"},
      {"INDEX.HTM", kAccessWriteOnly, "code 2"},  // writing never uses short forms
      {"INDEX.HTM", kAccessReadWrite, "code 2"},
      {"LONGDIRE\\X.HTM", kAccessReadWrite, "deep"},  // directories by short forms for both
      {"MISSING.HTM", kAccessReadOnly, "code 2"},
      {"NODIR\\PAGE.HTM", kAccessReadOnly, "code 3"},
      {"PAGE.HTM\\X", kAccessReadOnly, "code 3"},  // a file is no directory
      {"SUB\\", kAccessReadOnly, "code 3"},
      {"SUB", kAccessReadOnly, "code 5"},  // a directory is no file
      {"SUB", kAccessWriteOnly, "code 5"},
      {"D:PAGE.HTM", kAccessReadOnly, "code 15"},
      {"A:PAGE.HTM", kAccessReadOnly, "code 15"},
      {"PAGE.HTM", 3, "code 12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openAndRead(c.name, c.access), c.expected) << c.name << " access " << int{c.access};
  }
}

// Short forms find directories on the way but never the file to be created. If they did, creating
// INDEX.HTM would empty index.html, which is why each row starts with such a file and ends by
// checking that it still holds "long".
TEST_F(LinuxOsTest, CreatingReusesOnlyANameThatMatchesIgnoringCase) {
  const struct {
    const char* name;
    const char* existing;  // made before: a file with old contents, or a directory ("/")
    const char* written;   // the host file that gets the byte written
    const char* namesAfter;
  } cases[] = {
      {"NEW.TXT", "", "new.txt", "index.html new.txt"},
      {"INDEX.HTM", "", "index.htm", "index.htm index.html"},  // never the short form's file
      {"PAGE.HTM", "Page.Htm", "Page.Htm", "Page.Htm index.html"},
      {"SUB\\NEW.TXT", "Sub/", "Sub/new.txt", "Sub index.html"},
      {"PAGES.HTM\\NEW.TXT", "pages.html/", "pages.html/new.txt", "index.html pages.html"},
      {"CAF\x82.TXT", "", "caf\xC3\xA9.txt", "caf\xC3\xA9.txt index.html"},
      // Only A to Z become lower case.
      {"\x90T\x90.TXT", "", "\xC3\x89t\xC3\x89.txt", "index.html \xC3\x89t\xC3\x89.txt"},
      {"TRAIL.TXT ", "", "trail.txt ", "index.html trail.txt "},  // blanks pass as they are
  };
  for (const auto& c : cases) {
    enterFreshDirectory();
    writeHostFile("index.html", "long");
    // A trailing slash asks for a directory, any other text for a file, and an empty one for
    // nothing.
    const std::string existing = c.existing;
    if (existing.ends_with("/")) {
      fs::create_directory(existing);
    } else if (!existing.empty()) {
      writeHostFile(existing, "old contents");
    }
    const uint16_t handle = mustCreate(c.name);
    EXPECT_EQ(write(handle, "x"), 1) << c.name;
    EXPECT_EQ(describe(os_->closeHandle(handle)), "ok") << c.name;
    EXPECT_EQ(hostNames(), c.namesAfter) << c.name;
    // One byte is written over "old contents", so reading back exactly "x" also proves that the
    // create emptied the file it reused; otherwise "xld contents" would remain.
    EXPECT_EQ(readHostFile(c.written), "x") << c.name;
    EXPECT_EQ(readHostFile("index.html"), "long") << c.name;
  }
  // Back to the directory that holds only the case directories, so that NODIR and SUB really do
  // not exist for the failures.
  fs::current_path(root_);
  const struct {
    const char* name;
    const char* expected;
  } failures[] = {
      {"NODIR\\NEW.TXT", "code 3"},
      {"Z:NEW.TXT", "code 15"},
      {"SUB\\", "code 3"},
      {"C:", "code 3"},
  };
  for (const auto& c : failures) {
    uint16_t handle;
    EXPECT_EQ(describe(os_->createHandle(c.name, 0, handle)), c.expected) << c.name;
  }
}

TEST_F(LinuxOsTest, ReadOnlyFilesAndDirectoriesDenyWriting) {
  writeHostFile("locked.txt", "keep");
  fs::create_directory("rodir");
  fs::create_directory("open");
  chmod("locked.txt", 0444);
  chmod("rodir", 0555);
  chmod("open", 0777);
  // mkdtemp makes the directory for its owner alone. Without this the child, once it is nobody,
  // could not even look up names in it, and each answer would fail for the wrong reason.
  chmod(root_.c_str(), 0755);
  // The kernel lets the superuser write anything, so the checks run as
  // nobody.
  const std::string result = inChild([] {
    // The order matters: groups first, then the group id, then the user id, since giving up the
    // user id also gives up the right to change the others. A test run by an ordinary user skips
    // all this, because the permission bits already bind that user.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      return std::string("cannot become nobody");
    }
    auto os = newLinuxOs();
    std::string results;
    uint16_t handle;
    results += describe(os->openHandle("LOCKED.TXT", kAccessWriteOnly, handle)) + ", ";
    results += describe(os->openHandle("LOCKED.TXT", kAccessReadWrite, handle)) + ", ";
    results += describe(os->createHandle("LOCKED.TXT", 0, handle)) + ", ";
    results += describe(os->createHandle("RODIR\\NEW.TXT", 0, handle)) + ", ";
    results += describe(os->openHandle("LOCKED.TXT", kAccessReadOnly, handle)) + ", ";
    results += describe(os->createHandle("OPEN\\NEW.TXT", 0, handle));
    return results;
  });
  EXPECT_EQ(result, "code 5, code 5, code 5, code 5, ok, ok");
  // A create that emptied the file before it found out that it may not write would pass the status
  // checks and fail here.
  EXPECT_EQ(readHostFile("locked.txt"), "keep");
}

TEST_F(LinuxOsTest, AFileWithoutWriteBitsIsReadOnlyForEveryUser) {
  // Run by any user, the superuser too: the bits decide, not only the kernel.
  const struct {
    mode_t mode;
    const char* expected;  // open write-only, read-write, create, open read-only
  } cases[] = {
      {0444, "code 5, code 5, code 5, ok"},
      {0400, "code 5, code 5, code 5, ok"},
      {0644, "ok, ok, ok, ok"},
      {0600, "ok, ok, ok, ok"},
  };
  for (const auto& c : cases) {
    // Each mode gets a new file, since the create among the four requests empties the file
    // wherever it is allowed.
    enterFreshDirectory();
    writeHostFile("page.txt", "kept");
    chmod("page.txt", c.mode);
    std::string results;
    for (int request = 0; request < 4; ++request) {
      uint16_t handle = 0;
      const SystemStatus status =
          request == 0   ? os_->openHandle("PAGE.TXT", kAccessWriteOnly, handle)
          : request == 1 ? os_->openHandle("PAGE.TXT", kAccessReadWrite, handle)
          : request == 2 ? os_->createHandle("PAGE.TXT", 0, handle)
                         : os_->openHandle("PAGE.TXT", kAccessReadOnly, handle);
      results += (results.empty() ? "" : ", ") + describe(status);
      // Closed before the next request: a file still open here would be refused for writing with
      // code 5, which would be mistaken for an effect of the mode.
      if (status.ok()) os_->closeHandle(handle);
    }
    EXPECT_EQ(results, c.expected) << std::oct << c.mode;
    // Only the refused rows must keep their contents; in the others the create has legitimately
    // emptied the file.
    if (std::string(c.expected).starts_with("code")) {
      EXPECT_EQ(readHostFile("page.txt"), "kept") << std::oct << c.mode;
    }
  }
  // A file the create makes with the read-only attribute is written all
  // the same through its handle, and is read-only from then on.
  enterFreshDirectory();
  uint16_t handle = 0;
  ASSERT_EQ(describe(os_->createHandle("NEW.TXT", 0x01, handle)), "ok");
  // The kernel checks permissions when a file is opened, not at each write, so the handle that
  // came with the create keeps its right to write although the file's mode has no write bit.
  EXPECT_EQ(write(handle, "new"), 3);
  EXPECT_EQ(describe(os_->closeHandle(handle)), "ok");
  EXPECT_EQ(readHostFile("new.txt"), "new");
  EXPECT_EQ(describe(os_->createHandle("NEW.TXT", 0, handle)), "code 5");
  EXPECT_EQ(readHostFile("new.txt"), "new");
}

TEST_F(LinuxOsTest, AReadOnlyFileSystemIsAWriteProtectedDisk) {
  fs::create_directory("ro");
  // A read-only mount must be told apart from a missing permission: the create gives code 19 here,
  // not code 5. The lookup of RO itself only reads and is not hindered.
  if (!mountTmpfs(root_ + "/ro", "size=64k", MS_RDONLY)) GTEST_SKIP() << "cannot mount";
  uint16_t handle;
  EXPECT_EQ(describe(os_->createHandle("RO\\NEW.TXT", 0, handle)), "code 19");
}

// What counts is the file, not the name it is asked for by: a symbolic link and a hard link both
// lead to the open input. Were the create let through, a conversion would empty its own source
// before reading it.
TEST_F(LinuxOsTest, AFileOpenHereIsNeverOpenedForWritingAgain) {
  writeHostFile("page.htm", "<p>the source</p>");
  fs::create_symlink("page.htm", "page.txt");
  fs::create_hard_link("page.htm", "copy.htm");
  const uint16_t input = mustOpen("PAGE.HTM", kAccessReadOnly);
  const struct {
    const char* name;
    bool create;
    uint8_t access;
  } cases[] = {
      {"PAGE.TXT", true, 0},  // a link to the open file
      {"PAGE.TXT", false, kAccessWriteOnly},
      {"COPY.HTM", true, 0},  // another name of it
      {"PAGE.HTM", false, kAccessReadWrite},
  };
  for (const auto& c : cases) {
    uint16_t handle;
    const SystemStatus status =
        c.create ? os_->createHandle(c.name, 0, handle) : os_->openHandle(c.name, c.access, handle);
    EXPECT_EQ(describe(status), "code 5") << c.name;
  }
  // The refusals have to come before any truncation, so the contents are checked and not only the
  // codes.
  EXPECT_EQ(readHostFile("page.htm"), "<p>the source</p>");
  // Reading it once more is harmless.
  EXPECT_EQ(openAndRead("PAGE.TXT"), "<p>the source</p>");
  EXPECT_EQ(readAll(input), "<p>the source</p>");
  EXPECT_EQ(describe(os_->closeHandle(input)), "ok");
  const uint16_t output = mustCreate("PAGE.TXT");
  // With the input closed the same create succeeds, and it goes through the link: page.htm itself
  // is emptied, and the link is not replaced by a new file.
  EXPECT_EQ(readHostFile("page.htm"), "");
  os_->closeHandle(output);
}

// What a file holds and when it last changed: a file another run left
// alone is the same in every field.
std::string fileState(const std::string& path) {
  // The change time is compared too because a program can set the modification time back but not
  // this one. Even a file emptied and rewritten with the same text would be noticed.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "no file";
  return readHostFile(path) + " | size " + std::to_string(st.st_size) + " mtime " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " ctime " +
         std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
}

// Another run of the program is another LinuxOs (the lock belongs to the
// open, not to the process): while one has the text file open for writing,
// under whatever letter case, every open of it for writing elsewhere is a
// sharing violation that leaves the file as it was; reading it is not.
TEST_F(LinuxOsTest, AFileOpenForWritingIsLockedAgainstEveryOtherRun) {
  writeHostFile("twin.txt", "the first run's text");
  const uint16_t first = mustOpen("TWIN.TXT", kAccessWriteOnly);
  EXPECT_EQ(write(first, "THE"), 3);
  // Opens and closes a second descriptor of the locked file in the same process. Under a lock
  // owned by the process, that close would drop the lock, and the refusals below would not come.
  EXPECT_EQ(describe(os_->closeHandle(mustOpen("TWIN.TXT", kAccessReadOnly))), "ok");
  // Taken after the first run's write and its extra open; that run does nothing more until its
  // close, so a later difference can only come from the second.
  const std::string before = fileState("twin.txt");
  const std::unique_ptr<OsServices> second = newLinuxOs();
  const struct {
    const char* name;
    bool create;
    uint8_t access;
  } cases[] = {
      {"TWIN.TXT", false, kAccessWriteOnly},
      {"TWIN.TXT", false, kAccessReadWrite},
      {"TWIN.TXT", true, 0},
      {"C:TWIN.TXT", true, 0},
  };
  for (const auto& c : cases) {
    uint16_t handle = 0;
    const SystemStatus status = c.create ? second->createHandle(c.name, 0, handle, "twin.TXT")
                                         : second->openHandle(c.name, c.access, handle, "TWIN.txt");
    EXPECT_EQ(describe(status), "code 32") << c.name << (c.create ? " created" : " opened");
    EXPECT_EQ(fileState("twin.txt"), before) << c.name;
  }
  uint16_t reader = 0;
  ASSERT_EQ(describe(second->openHandle("TWIN.TXT", kAccessReadOnly, reader)), "ok");
  EXPECT_EQ(second->closeHandle(reader).ok(), true);

  // Released at the close: the other run may write it now.
  EXPECT_EQ(describe(os_->closeHandle(first)), "ok");
  uint16_t taken = 0;
  ASSERT_EQ(describe(second->createHandle("TWIN.TXT", 0, taken)), "ok");
  // The second run's create empties the file only now that it gets the lock; the refused creates
  // above left it alone.
  EXPECT_EQ(readHostFile("twin.txt"), "");
  uint16_t refused = 0;
  // The same rule in the other direction: the first run is now the one kept out.
  EXPECT_EQ(describe(os_->openHandle("TWIN.TXT", kAccessWriteOnly, refused)), "code 32");
  EXPECT_EQ(describe(second->closeHandle(taken)), "ok");
}

// A holder that ends without closing anything, by SIGKILL, leaves no lock.
TEST_F(LinuxOsTest, TheLockOfAKilledRunIsGone) {
  writeHostFile("page.txt", "old");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    const std::unique_ptr<OsServices> os = newLinuxOs();
    uint16_t handle = 0;
    const char answer = os->openHandle("PAGE.TXT", kAccessWriteOnly, handle).ok() ? 'y' : 'n';
    ssize_t ignored = ::write(ready[1], &answer, 1);
    (void)ignored;
    // The child never closes the file and never destroys its services, so only its death can
    // release the lock.
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  // Waits until the child holds the file. Had the child died first, read would give 0 instead of
  // blocking, because the parent has closed its own writing end.
  const bool told = read(ready[0], &answer, 1) == 1;
  close(ready[0]);
  uint16_t handle = 0;
  // Only recorded here and judged after the kill: an ASSERT that failed at this point would leave
  // the test with the child still waiting in pause.
  const SystemStatus whileHeld = os_->openHandle("PAGE.TXT", kAccessWriteOnly, handle);
  kill(child, SIGKILL);
  int status = 0;
  // Besides collecting the child, this makes sure that it has exited and its descriptors are
  // closed. An open tried straight after the kill could still meet the lock.
  waitpid(child, &status, 0);
  ASSERT_TRUE(told && answer == 'y') << "the child could not open page.txt";
  EXPECT_EQ(describe(whileHeld), "code 32");
  EXPECT_EQ(readHostFile("page.txt"), "old");
  ASSERT_EQ(describe(os_->openHandle("PAGE.TXT", kAccessWriteOnly, handle)), "ok");
  EXPECT_EQ(describe(os_->closeHandle(handle)), "ok");
}

TEST_F(LinuxOsTest, ReadsAndWritesKeepTheirOrder) {
  const uint16_t handle = mustCreate("DATA.BIN");
  EXPECT_EQ(write(handle, "abcdef"), 6);
  EXPECT_EQ(describe(os_->setPosition(handle, 1)), "ok");
  // Overwrites the b and leaves the position at 2, so the next reading starts at c. Reading and
  // writing share one position per handle.
  EXPECT_EQ(write(handle, "X"), 1);
  EXPECT_EQ(readAll(handle), "cdef");  // reading goes on after the X
  EXPECT_EQ(describe(os_->setPosition(handle, 0)), "ok");
  EXPECT_EQ(readAll(handle), "aXcdef");
  // Another handle of the file sees what this one wrote.
  EXPECT_EQ(write(handle, "gh"), 2);
  // The second handle must see all eight bytes, so whatever the first has collected has to reach
  // the file before another handle reads it.
  EXPECT_EQ(openAndRead("DATA.BIN"), "aXcdefgh");
  // Writing zero bytes sets the length at the position.
  EXPECT_EQ(describe(os_->setPosition(handle, 3)), "ok");
  // Cuts "aXcdefgh" to "aXc" at position 3 and leaves the position there, so the Z that follows
  // gives "aXcZ".
  EXPECT_EQ(write(handle, ""), 0);
  EXPECT_EQ(fs::file_size("data.bin"), 3u);
  EXPECT_EQ(write(handle, "Z"), 1);
  EXPECT_EQ(describe(os_->closeHandle(handle)), "ok");
  EXPECT_EQ(readHostFile("data.bin"), "aXcZ");
}

TEST_F(LinuxOsTest, AReaderSeesWhatAnotherHandleWritesAfterItReadAhead) {
  const uint16_t writer = mustCreate("DATA.BIN");
  EXPECT_EQ(write(writer, "abcdef"), 6);
  const uint16_t reader = mustOpen("DATA.BIN", kAccessReadOnly);
  uint8_t firstTwo[2];
  uint32_t count = 0;
  EXPECT_EQ(describe(os_->readHandle(reader, firstTwo, count)), "ok");
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(describe(os_->setPosition(writer, 2)), "ok");
  EXPECT_EQ(write(writer, "XY"), 2);
  // The reader took two bytes before the writer changed the next two. A reader that kept serving
  // what it had read ahead would give "cdef" instead of "XYef".
  EXPECT_EQ(readAll(reader), "XYef");
  // With the writer closed the reader is on its own again and reads as before.
  EXPECT_EQ(describe(os_->closeHandle(writer)), "ok");
  EXPECT_EQ(describe(os_->setPosition(reader, 0)), "ok");
  EXPECT_EQ(readAll(reader), "abXYef");
  EXPECT_EQ(describe(os_->closeHandle(reader)), "ok");
}

TEST_F(LinuxOsTest, SmallReadsAfterSeeksGiveTheFileAsItIs) {
  const std::string bytes = patternBytes(200000, 1);
  writeHostFile("big.htm", bytes);
  const uint16_t handle = mustOpen("BIG.HTM", kAccessReadOnly);
  // The system's own reading: 128 bytes at a time, each after a seek, with
  // a few steps back and far ahead.
  const uint64_t positions[] = {0, 128, 65500, 65536, 70000, 100, 199990, 200000, 250000, 131072};
  // The places are chosen for their edges: 65500 reads across 65536, 199990 leaves only 10 bytes,
  // 200000 is exactly the end and 250000 lies past it. The last two must succeed with a count of
  // 0, not fail.
  for (const uint64_t position : positions) {
    ASSERT_EQ(describe(os_->setPosition(handle, position)), "ok");
    uint8_t buffer[128];
    uint32_t count = 0;
    ASSERT_EQ(describe(os_->readHandle(handle, buffer, count)), "ok");
    const std::string expected = position < bytes.size() ? bytes.substr(position, 128) : "";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), expected) << position;
  }
  ASSERT_EQ(describe(os_->setPosition(handle, 0)), "ok");
  // Compared with EXPECT_TRUE so that a mismatch does not print 200000 bytes of binary data.
  EXPECT_TRUE(readAll(handle) == bytes);
  os_->closeHandle(handle);
}

// Code 5 means a known handle used in the direction it was not opened for, code 6 a number that
// names no open handle. A closed handle belongs to the second kind, so closing it again gives code
// 6.
TEST_F(LinuxOsTest, HandlesAreCheckedForTheirUse) {
  writeHostFile("in.htm", "data");
  const uint16_t input = mustOpen("IN.HTM", kAccessReadOnly);
  writeHostFile("out.txt", "");
  const uint16_t output = mustOpen("OUT.TXT", kAccessWriteOnly);
  uint8_t buffer[4];
  uint32_t count;
  uint16_t info;
  EXPECT_EQ(describe(os_->writeHandle(input, {buffer, 4}, count)), "code 5");
  EXPECT_EQ(describe(os_->readHandle(output, buffer, count)), "code 5");
  const uint16_t unknown = 999;
  EXPECT_EQ(describe(os_->readHandle(unknown, buffer, count)), "code 6");
  EXPECT_EQ(describe(os_->writeHandle(unknown, {buffer, 4}, count)), "code 6");
  EXPECT_EQ(describe(os_->setPosition(unknown, 0)), "code 6");
  EXPECT_EQ(describe(os_->deviceInformation(unknown, info)), "code 6");
  EXPECT_EQ(describe(os_->setDeviceInformation(unknown, 0)), "code 6");
  EXPECT_EQ(describe(os_->closeHandle(unknown)), "code 6");
  EXPECT_EQ(describe(os_->closeHandle(input)), "ok");
  EXPECT_EQ(describe(os_->closeHandle(input)), "code 6");
  os_->closeHandle(output);
}

TEST_F(LinuxOsTest, RunningOutOfDescriptorsIsTooManyOpenFiles) {
  writeHostFile("in.htm", "data");
  const std::string result = inChild([] {
    // The three standard descriptors and any others the child inherited count towards the 12, so
    // 20 opens without a close must meet the limit. It is lowered in a child because an ordinary
    // user cannot raise a hard limit again.
    const rlimit few{12, 12};
    setrlimit(RLIMIT_NOFILE, &few);
    auto os = newLinuxOs();
    for (int i = 0; i < 20; ++i) {
      uint16_t handle;
      const SystemStatus status = os->openHandle("IN.HTM", kAccessReadOnly, handle);
      if (!status.ok()) return describe(status);
    }
    return std::string("no failure");
  });
  EXPECT_EQ(result, "code 4");
}

TEST_F(LinuxOsTest, CharacterDevicesSayWhatTheyAre) {
  fs::create_symlink("/dev/null", "null.htm");
  writeHostFile("disk.htm", "data");
  const uint16_t device = mustOpen("NULL.HTM", kAccessReadOnly);
  const uint16_t disk = mustOpen("DISK.HTM", kAccessReadOnly);
  const uint16_t rootDevice = mustOpen("\\DEV\\NULL", kAccessWriteOnly);
  uint16_t info = 0;
  ASSERT_EQ(describe(os_->deviceInformation(device, info)), "ok");
  EXPECT_EQ(info & (kDeviceIsCharacterDevice | kDeviceInputNotAtEnd),
            kDeviceIsCharacterDevice | kDeviceInputNotAtEnd);
  EXPECT_EQ(describe(os_->setDeviceInformation(device, info | kDeviceRawMode)), "ok");
  EXPECT_EQ(describe(os_->setPosition(device, 0)), "ok");
  // Existing positions do not matter to this device: the seek just before is accepted and the
  // reading still ends at once.
  EXPECT_EQ(readAll(device), "");  // a read of 0 bytes is the end of its data
  ASSERT_EQ(describe(os_->deviceInformation(disk, info)), "ok");
  EXPECT_EQ(info & kDeviceIsCharacterDevice, 0);
  ASSERT_EQ(describe(os_->deviceInformation(rootDevice, info)), "ok");
  EXPECT_NE(info & kDeviceIsCharacterDevice, 0);
  EXPECT_EQ(write(rootDevice, "gone"), 4);
  // On a disk file a request of zero bytes sets the length. A device has no length to cut, and the
  // request must still succeed.
  EXPECT_EQ(write(rootDevice, ""), 0);
  for (const uint16_t handle : {device, disk, rootDevice}) {
    EXPECT_EQ(describe(os_->closeHandle(handle)), "ok");
  }
}

// The descriptors this process has open.
int openDescriptors() {
  // Reading /proc/self/fd takes a descriptor itself, which is counted every time. The results are
  // therefore good only for comparing with one another.
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_F(LinuxOsTest, ClosingAHandleClosesItsDescriptor) {
  fs::create_symlink("/dev/null", "null.htm");
  writeHostFile("disk.htm", "data");
  const struct {
    const char* name;
    uint8_t access;
  } cases[] = {
      {"\\DEV\\NULL", kAccessReadOnly},  {"\\DEV\\NULL", kAccessWriteOnly},
      {"\\DEV\\ZERO", kAccessReadWrite}, {"NULL.HTM", kAccessReadOnly},
      {"DISK.HTM", kAccessReadOnly},     {"DISK.HTM", kAccessReadWrite},
  };
  for (const auto& c : cases) {
    const int before = openDescriptors();
    const uint16_t handle = mustOpen(c.name, c.access);
    // Exactly one more, for devices as for disk files: a helper descriptor kept beside the handle
    // would show here, and one forgotten at the close would show below.
    EXPECT_EQ(openDescriptors(), before + 1) << c.name << " open";
    EXPECT_EQ(describe(os_->closeHandle(handle)), "ok") << c.name;
    EXPECT_EQ(openDescriptors(), before) << c.name << " closed";
  }
}

// The expected mode is 0666, or 0444 with attribute 1, less the bits of the umask: 0666 less 022
// gives 0644, and 0444 less 027 gives 0440.
TEST_F(LinuxOsTest, NewFilesGetTheirPermissionsLessTheUmask) {
  const struct {
    mode_t umask;
    uint8_t attribute;
    mode_t expected;
  } cases[] = {
      {022, 0, 0644}, {002, 0, 0664}, {077, 0, 0600}, {0, 0, 0666}, {022, 1, 0444},  // read-only
      {027, 1, 0440},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "NEW" + std::to_string(++n) + ".TXT";
    const mode_t saved = umask(c.umask);
    uint16_t handle = 0;
    const SystemStatus status = os_->createHandle(name, c.attribute, handle);
    // The umask belongs to the whole process, so it is put back before any check that could leave
    // the test.
    umask(saved);
    ASSERT_EQ(describe(status), "ok") << name;
    os_->closeHandle(handle);
    struct stat st;
    ASSERT_EQ(stat(("new" + std::to_string(n) + ".txt").c_str(), &st), 0) << name;
    const auto octal = [](mode_t mode) {
      char text[8];
      std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
      return std::string(text);
    };
    EXPECT_EQ(octal(st.st_mode & 0777), octal(c.expected))
        << "umask " << octal(c.umask) << ", attribute " << int{c.attribute};
  }
}

TEST_F(LinuxOsTest, AFailingWriteOutAtCloseIsReported) {
  // The bytes are collected with room reserved; a file-size limit set
  // after that stops them on the way to the file.
  const std::string result = inChild([] {
    // Exceeding the file-size limit raises this signal, whose default action kills the process.
    // Ignored, it lets the write fail with an error that the services can report.
    signal(SIGXFSZ, SIG_IGN);
    auto os = newLinuxOs();
    uint16_t handle;
    if (!os->createHandle("OUT.TXT", 0, handle).ok()) return std::string("no file");
    const std::string bytes(100, 'x');
    uint32_t count = 0;
    if (!os->writeHandle(handle, {reinterpret_cast<const uint8_t*>(bytes.data()), 100}, count)
             .ok()) {
      return std::string("no write");
    }
    // Set after the write has been accepted, so the failure can only surface when the collected
    // bytes go out: 10 of the 100 fit, and the close must report the loss, as no later request
    // could.
    const rlimit limit{10, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    return std::to_string(count) + " written, close " + describe(os->closeHandle(handle));
  });
  EXPECT_EQ(result, "100 written, close device 10");
  EXPECT_EQ(readHostFile("out.txt"), std::string(10, 'x'));
}

TEST_F(LinuxOsTest, PendingBytesReachTheFileAtCloseAndAtTheEnd) {
  std::string expected;
  uint16_t handle = mustCreate("OUT.TXT");
  for (int line = 0; line < 500; ++line) {
    const std::string text = "line " + std::to_string(line);
    // A thousand small requests in turn, each accepted in full; the comparison after the close
    // shows that none was lost, doubled or put out of order while being collected.
    EXPECT_EQ(write(handle, text), static_cast<int64_t>(text.size()));
    EXPECT_EQ(write(handle, "\r\n"), 2);
    expected += text + "\r\n";
  }
  EXPECT_EQ(describe(os_->closeHandle(handle)), "ok");
  EXPECT_EQ(readHostFile("out.txt"), expected);

  handle = mustCreate("LEFT.TXT");
  EXPECT_EQ(write(handle, "left open"), 9);
  // The handle was never closed, so here it is the destruction of the services that writes out the
  // nine bytes.
  os_.reset();
  EXPECT_EQ(readHostFile("left.txt"), "left open");
}

TEST_F(LinuxOsTest, WithNoMemoryLeftFilesAreReadAndWrittenStraightAndRequestsFail) {
  if (kSanitizedAllocator) GTEST_SKIP() << "the sanitizer's allocator does not give up memory";
  const std::string page = patternBytes(200000, 4);
  writeHostFile("in.htm", page);
  writeHostFile("a-longer-name.htm", "x");
  const std::string written = patternBytes(300000, 5);
  const std::string result = inChild([&] {
    auto os = newLinuxOs();
    uint16_t input = 0;
    uint16_t output = 0;
    // Both files are opened while there is still memory. Only the reading and writing on open
    // handles is expected to do without it.
    if (!os->openHandle("IN.HTM", kAccessReadOnly, input).ok() ||
        !os->createHandle("OUT.TXT", 0, output).ok()) {
      return std::string("cannot open");
    }
    // The report is made without memory: it has its room before.
    std::string report;
    report.reserve(4000);
    // Appends single pieces to the room reserved above and builds no temporary strings, which
    // would need memory that is gone by the time it is called.
    const auto code = [&](SystemStatus status) {
      if (status.ok()) {
        report.append("ok, ");
      } else {
        report.append("code ")
            .append(1, static_cast<char>('0' + status.systemCode % 10))
            .append(", ");
      }
    };
    // The window and the buffer are not had yet, and now cannot be.
    const MemoryUsedUp none;
    if (!none.usedUp()) return std::string("memory left");
    // The system's own reading: 128 bytes after each seek, here and there.
    bool same = true;
    for (const uint64_t position : {0, 128, 65500, 199990, 100, 200000}) {
      uint8_t block[128];
      uint32_t count = 0;
      if (!os->setPosition(input, position).ok() || !os->readHandle(input, block, count).ok()) {
        same = false;
        break;
      }
      // A full block except near the end: 10 bytes at position 199990 and none at 200000.
      const size_t expected =
          position < page.size() ? std::min<size_t>(128, page.size() - position) : 0;
      same = same && count == expected && std::memcmp(block, page.data() + position, count) == 0;
    }
    report.append(same ? "read as it is, " : "read wrong, ");
    // Texts and line ends, each in the file at once.
    bool straight = true;
    // Each round sends 98 bytes and then 2, and asks the file system for the size at once. It must
    // already be at + 100, which shows that nothing is held back when there is no room to collect
    // it.
    for (size_t at = 0; at < written.size(); at += 100) {
      uint32_t count = 0;
      const auto* bytes = reinterpret_cast<const uint8_t*>(written.data()) + at;
      if (!os->writeHandle(output, {bytes, 98}, count).ok() || count != 98 ||
          !os->writeHandle(output, {bytes + 98, 2}, count).ok() || count != 2) {
        straight = false;
        break;
      }
      struct stat st;
      straight =
          straight && stat("out.txt", &st) == 0 && static_cast<size_t>(st.st_size) == at + 100;
    }
    report.append(straight ? "written straight, " : "not written straight, ");
    code(os->closeHandle(output));
    // Requests whose own work needs memory.
    uint16_t handle;
    DirectoryEntry entry;
    // From here on, running out of memory must come back as a status, code 8, and must not end the
    // program. The last close still has to succeed, as it frees things and needs nothing new.
    code(os->openHandle("A-LONGER-NAME.HTM", kAccessReadOnly, handle));
    code(os->openHandle("IN.HTM", kAccessReadOnly, handle));
    code(os->createHandle("A-LONGER-NAME.TXT", 0, handle));
    code(os->findFirst("*.*", kAttributeDirectory, entry));
    code(os->closeHandle(input));
    return report;
  });
  EXPECT_EQ(result, "read as it is, written straight, ok, code 8, code 8, code 8, code 8, ok, ");
  EXPECT_TRUE(readHostFile("out.txt") == written);
  // A create that failed for want of memory must not leave an empty file behind.
  EXPECT_FALSE(fs::exists("a-longer-name.txt"));
}

TEST_F(LinuxOsTest, WhatIsCollectedIsInItsFileWhileAStreamKeepsItsReaderWaiting) {
  ASSERT_EQ(mkfifo("in.htm", 0644), 0);
  // The test's own end of the pipe, for writing; open for reading too, so
  // that opening it neither waits nor ends the data.
  const int feed = ::open("in.htm", O_RDWR | O_CLOEXEC);
  ASSERT_GE(feed, 0);
  const uint16_t output = mustCreate("OUT.TXT");
  std::string collected;
  for (int line = 0; line < 1000; ++line) {
    const std::string text = "line " + std::to_string(line);
    EXPECT_EQ(write(output, text), static_cast<int64_t>(text.size()));
    EXPECT_EQ(write(output, "\r\n"), 2);
    collected += text + "\r\n";
  }
  const uint16_t input = mustOpen("IN.HTM", kAccessReadOnly);
  std::string read;
  // The read blocks until something is fed into the pipe, so it runs in its own thread while the
  // test watches the output file.
  std::thread reader([&] {
    uint8_t buffer[128];
    uint32_t count = 0;
    if (os_->readHandle(input, buffer, count).ok())
      read.assign(reinterpret_cast<char*>(buffer), count);
  });
  // While the read waits, the file holds every byte written to it.
  bool inFile = false;
  // Polls every 10 ms for at most about 5 seconds, as there is no telling when the reader begins
  // to wait.
  for (int tries = 0; tries < 500 && !inFile; ++tries) {
    inFile = readHostFile("out.txt") == collected;
    if (!inFile) usleep(10000);
  }
  // Must not end the test: the reader is still blocked, and leaving with the thread unjoined would
  // terminate the whole program. The bytes fed next let it finish.
  EXPECT_TRUE(inFile) << "out.txt holds " << readHostFile("out.txt").size() << " of "
                      << collected.size() << " bytes while the input waits";
  EXPECT_EQ(::write(feed, "<p>", 3), 3);
  reader.join();
  EXPECT_EQ(read, "<p>");
  // Writing goes on where it stopped, so bringing the file up to date during the wait neither
  // moved the position nor wrote anything twice.
  EXPECT_EQ(write(output, "after"), 5);
  EXPECT_EQ(describe(os_->closeHandle(output)), "ok");
  EXPECT_EQ(describe(os_->closeHandle(input)), "ok");
  ::close(feed);
  EXPECT_TRUE(readHostFile("out.txt") == collected + "after");
}

TEST_F(LinuxOsTest, ReservedRoomIsGivenBackAtTheCut) {
  struct stat st;
  const auto blocksOf = [&](const char* path) {
    stat(path, &st);
    // st_blocks counts units of 512 bytes whatever the block size of the file system. Unlike the
    // file's size, it includes room reserved past the end.
    return static_cast<uint64_t>(st.st_blocks) * 512;
  };
  const uint16_t handle = mustCreate("OUT.TXT");
  EXPECT_EQ(write(handle, std::string(100, 'a')), 100);
  // Only 100 bytes were written, so 64 KB or more on disk can only be room reserved ahead. Where
  // there is none, the rest would prove nothing.
  if (blocksOf("out.txt") < 65536) GTEST_SKIP() << "the file system reserves no room";
  EXPECT_EQ(describe(os_->setPosition(handle, 50)), "ok");
  // Cuts the file to 50 bytes, and the reserved room must go with the rest, down to at most 4096
  // bytes on disk. The 100 bytes written next start at 50 and make 150.
  EXPECT_EQ(write(handle, ""), 0);
  EXPECT_EQ(fs::file_size("out.txt"), 50u);
  EXPECT_LE(blocksOf("out.txt"), 4096u);
  EXPECT_EQ(write(handle, std::string(100, 'b')), 100);
  EXPECT_EQ(describe(os_->closeHandle(handle)), "ok");
  EXPECT_EQ(fs::file_size("out.txt"), 150u);
  EXPECT_LE(blocksOf("out.txt"), 4096u);
}

// The counts of writing requests of one size to a file until the disk is
// full, and one request more.
std::vector<int64_t> directCounts(const std::string& path, size_t requestSize, int requests) {
  std::vector<int64_t> counts;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string bytes = patternBytes(requestSize * requests, 2);
  for (int i = 0; i < requests; ++i) {
    const ssize_t n = ::write(fd, bytes.data() + i * requestSize, requestSize);
    // A write that fails outright is entered as 0, the count a caller of the services sees on a
    // full disk. Under a limit of 10000 with requests of 300, the list is 33 times 300, then 100,
    // then 0, and there it stops.
    counts.push_back(n < 0 ? 0 : n);
    if (n <= 0) break;
  }
  close(fd);
  return counts;
}

std::vector<int64_t> serviceCounts(OsServices& os, const std::string& name, size_t requestSize,
                                   int requests) {
  std::vector<int64_t> counts;
  uint16_t handle;
  // No reference list holds a negative number, so this mark, like the -3 for a failed close, can
  // never match one by chance.
  if (!os.createHandle(name, 0, handle).ok()) return {-2};
  // The same seed as in directCounts, so the two files can be compared byte for byte as well as by
  // their counts.
  const std::string bytes = patternBytes(requestSize * requests, 2);
  for (int i = 0; i < requests; ++i) {
    uint32_t count = 0;
    const SystemStatus status = os.writeHandle(
        handle, {reinterpret_cast<const uint8_t*>(bytes.data()) + i * requestSize, requestSize},
        count);
    counts.push_back(status.ok() ? count : -1);
    if (!status.ok() || count == 0) break;
  }
  if (!os.closeHandle(handle).ok()) counts.push_back(-3);
  return counts;
}

std::string countsText(const std::vector<int64_t>& counts) {
  std::string text;
  for (size_t i = 0; i < counts.size(); ++i) {
    // Leaves out the inside of a run of equal counts: 33 times 300, then 100 and 0, become "300
    // ... 300 100 0". The length of a run is lost by this, so the tests also compare the files
    // themselves.
    if (i > 0 && counts[i] == counts[i - 1] && i + 1 < counts.size() &&
        counts[i + 1] == counts[i]) {
      if (!text.ends_with("...")) text += " ...";
      continue;
    }
    text += (text.empty() ? "" : " ") + std::to_string(counts[i]);
  }
  return text;
}

TEST_F(LinuxOsTest, AFileSizeLimitCutsTheRequestThatMeetsIt) {
  const struct {
    rlim_t limit;
    size_t requestSize;
  } cases[] = {
      {10000, 300},
      {200000, 999},
      {65536, 1000},
      {300000, 70000},
      // The 137th request ends one byte past the limit.
      {10000, 73},
  };
  for (const auto& c : cases) {
    enterFreshDirectory();
    const std::string result = inChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{c.limit, c.limit};
      setrlimit(RLIMIT_FSIZE, &limit);
      // Three requests more than fit in full: one that is cut short, one that gets nothing, and
      // one to spare. For 10000 and 73 that is 136 + 3, and the 137th writes only 72 bytes.
      const int requests = static_cast<int>(c.limit / c.requestSize) + 3;
      const std::string expected = countsText(directCounts("direct.txt", c.requestSize, requests));
      auto os = newLinuxOs();
      const std::string got = countsText(serviceCounts(*os, "OUT.TXT", c.requestSize, requests));
      return expected + " | " + got;
    });
    const size_t bar = result.find(" | ");
    ASSERT_NE(bar, std::string::npos) << result;
    // The plain system calls set the standard: though the services collect bytes, each request
    // must report the count it would have had if written directly.
    EXPECT_EQ(result.substr(bar + 3), result.substr(0, bar)) << "limit " << c.limit;
    EXPECT_EQ(fs::file_size("out.txt"), c.limit) << "limit " << c.limit;
    EXPECT_TRUE(readHostFile("out.txt") == readHostFile("direct.txt")) << "limit " << c.limit;
  }
}

TEST_F(LinuxOsTest, AFullDiskCutsTheRequestThatMeetsIt) {
  const struct {
    const char* size;
    size_t requestSize;
  } cases[] = {{"size=64k", 1000}, {"size=64k", 2}, {"size=256k", 4000}, {"size=256k", 100000}};
  for (const auto& c : cases) {
    enterFreshDirectory();
    const std::string here = fs::current_path().string();
    // Two file systems of the same size, so that the services and the reference each start with
    // the same empty disk and neither takes room from the other.
    if (!mountTmpfs(here + "/small", c.size) || !mountTmpfs(here + "/reference", c.size)) {
      GTEST_SKIP() << "cannot mount";
    }
    // Enough to overrun even the 256 KB disk of 262144 bytes; both helpers stop at the first
    // request that gets nothing.
    const int requests = 300000 / static_cast<int>(c.requestSize) + 3;
    const std::vector<int64_t> expected =
        directCounts(here + "/reference/out.txt", c.requestSize, requests);
    const std::vector<int64_t> got = serviceCounts(*os_, "SMALL\\OUT.TXT", c.requestSize, requests);
    const std::string label = std::string(c.size) + " by " + std::to_string(c.requestSize);
    EXPECT_EQ(countsText(got), countsText(expected)) << label;
    EXPECT_TRUE(readHostFile("small/out.txt") == readHostFile("reference/out.txt")) << label;
    // No reserved room outlives the file's close.
    struct statvfs small, reference;
    statvfs("small", &small);
    statvfs("reference", &reference);
    // Blocks still reserved past the end of the file would be missing from the free count here,
    // though neither the size nor the contents would show them.
    EXPECT_EQ(small.f_bfree, reference.f_bfree) << label;
  }
}

TEST_F(LinuxOsTest, ATerminationSignalLeavesEveryCompletedWriteInTheFile) {
  int reports[2];
  ASSERT_EQ(pipe(reports), 0);
  constexpr size_t kRequest = 10;
  const pid_t pid = fork();
  if (pid == 0) {
    close(reports[0]);
    alarm(20);
    // Installed in the child only, so the test program keeps its own handling of signals.
    installTerminationHandlers();
    auto os = newLinuxOs();
    uint16_t handle;
    if (!os->createHandle("OUT.TXT", 0, handle).ok()) _exit(2);
    const std::string bytes = patternBytes(kRequest * 100000, 3);
    for (uint32_t i = 0; i < 100000; ++i) {
      uint32_t count;
      os->writeHandle(
          handle, {reinterpret_cast<const uint8_t*>(bytes.data()) + i * kRequest, kRequest}, count);
      // Reported only after the request has returned, so the parent never counts a write that was
      // not complete. Four bytes go through a pipe in one piece and cannot arrive split.
      const uint32_t done = i + 1;
      ssize_t ignored = ::write(reports[1], &done, sizeof done);
      (void)ignored;
      // From the 50th report on, the child slows down so that the signal arrives in the midst of
      // its writing. At this pace the remaining requests would take well over the 20 seconds of
      // the alarm.
      if (done >= 50) usleep(1000);
    }
    _exit(3);
  }
  close(reports[1]);
  uint32_t completed = 0;
  uint32_t report;
  bool signalled = false;
  while (read(reports[0], &report, sizeof report) == sizeof report) {
    // Goes on reading after the signal until the child's end closes the pipe, so the last value is
    // the true number of reported writes.
    completed = report;
    if (completed >= 50 && !signalled) {
      kill(pid, SIGTERM);
      signalled = true;
    }
  }
  close(reports[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The child must still die of the signal itself. An ordinary exit, even after saving the bytes,
  // would hide from the parent why the program ended.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  const std::string written = readHostFile("out.txt");
  // Every request the child saw complete is in the file, and at most the
  // one it made without reporting it yet.
  EXPECT_GE(written.size(), completed * kRequest);
  // With 60 requests reported the file may hold 600 bytes, or 610 if the signal fell between a
  // write and its report.
  EXPECT_LE(written.size(), (completed + 1) * kRequest);
  EXPECT_TRUE(written == patternBytes(kRequest * 100000, 3).substr(0, written.size()));
}

// A termination that comes while the room for the first bytes collected is
// being reserved (the file system is frozen, so the call waits there, and
// the signal is noted during it) ends the program at the next request with
// every byte accepted in the file and no room left past its end.
TEST_F(LinuxOsTest, ATerminationDuringTheReservationLeavesNoRoomPastTheEnd) {
  if (!mountExt4(root_ + "/disk")) GTEST_SKIP() << "cannot mount an ext4 image";
  {
    // Tries out whether this file system keeps 64 KB allocated for an empty file; without that
    // there is no reservation to interrupt.
    const int probe = open("disk/probe", O_RDWR | O_CREAT, 0644);
    struct stat st {};
    const bool reserves = probe >= 0 && fallocate(probe, FALLOC_FL_KEEP_SIZE, 0, 65536) == 0 &&
                          fstat(probe, &st) == 0 && st.st_blocks * 512 >= 65536;
    if (probe >= 0) close(probe);
    unlink("disk/probe");
    if (!reserves) GTEST_SKIP() << "the file system reserves no room";
  }
  const std::string bytes = patternBytes(100, 4);
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(20);
    installTerminationHandlers();
    auto os = newLinuxOs();
    uint16_t handle;
    if (!os->createHandle("DISK\\OUT.TXT", 0, handle).ok()) _exit(2);
    char go = 0;
    // The file has to exist before the freeze, since creating it would block as well. The child
    // therefore reports the create and waits for leave to go on.
    if (::write(toParent[1], "c", 1) != 1 || ::read(toChild[0], &go, 1) != 1) _exit(3);
    uint32_t count;
    // The reservation waits for the frozen file system; the signal comes
    // meanwhile, and the next request acts on it.
    for (int i = 0; i < 2; ++i) {
      // The first request waits in its reservation while the signal is noted, and its bytes are
      // accepted. The second must end the process before taking any, so the file holds 100 bytes
      // and not 200.
      os->writeHandle(handle, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                      count);
    }
    // Reached only if neither request acted on the signal; the parent then finds an exit status
    // instead of a death by SIGTERM.
    _exit(4);
  }
  char created = 0;
  ASSERT_EQ(read(toParent[0], &created, 1), 1);
  const int disk = open("disk", O_RDONLY | O_DIRECTORY);
  const bool frozen = disk >= 0 && ioctl(disk, FIFREEZE, 0) == 0;
  EXPECT_TRUE(frozen) << "cannot freeze the ext4";
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  EXPECT_TRUE(waitsIn(pid, SYS_fallocate)) << "the child never waited in its reservation";
  kill(pid, SIGTERM);
  // Thawed only after the signal is sent: the other way round, the reservation could finish before
  // the signal came. The thaw must also happen whatever failed above, as the child and the later
  // unmounting would otherwise hang on the frozen disk.
  if (frozen) ioctl(disk, FITHAW, 0);
  if (disk >= 0) close(disk);
  int status = 0;
  waitpid(pid, &status, 0);
  for (const int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(readHostFile("disk/out.txt") == bytes);
  struct stat st {};
  ASSERT_EQ(stat("disk/out.txt", &st), 0);
  EXPECT_LE(st.st_blocks * 512, 4096) << "room past the end of the file";
}

// On a disk with less room left than a reservation asks for, the call
// fails, but ext4 keeps the blocks it found before it failed: they are
// given back with the rest whatever ends the conversion, the close or a
// termination request acted on at the next request.
TEST_F(LinuxOsTest, AReservationThatFailsOnAFullDiskGivesBackWhatItTook) {
  const std::string bytes = patternBytes(100, 5);
  const struct {
    const char* end;
    bool terminated;
  } cases[] = {{"the close", false}, {"a termination request", true}};
  for (const auto& c : cases) {
    const std::string disk = root_ + (c.terminated ? "/ended" : "/closed");
    if (!mountExt4(disk)) GTEST_SKIP() << "cannot mount an ext4 image";
    // A filler takes every block, then gives back four.
    {
      const int filler = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(filler, 0);
      const std::string block(4096, 'f');
      while (::write(filler, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
      }
      // ext4 may put off choosing blocks for written data, so the file is forced to disk before
      // its size is taken as the measure of a full disk.
      ASSERT_EQ(fsync(filler), 0);
      struct stat st {};
      ASSERT_EQ(fstat(filler, &st), 0);
      // Rounds down to whole blocks and takes off four more. A filler of 10000000 bytes becomes
      // 2441 * 4096 - 16384 = 9981952 bytes, which leaves a little room for the output but not for
      // its reservation.
      ASSERT_EQ(ftruncate(filler, st.st_size / 4096 * 4096 - 4 * 4096), 0);
      // ext4 hands out freed blocks again only once the change is committed, which this forces
      // before the output file asks for them.
      ASSERT_EQ(fsync(filler), 0);
      close(filler);
    }
    const std::string name = std::string(c.terminated ? "ENDED" : "CLOSED") + "\\OUT.TXT";
    if (c.terminated) {
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(20);
        installTerminationHandlers();
        auto os = newLinuxOs();
        uint16_t handle;
        if (!os->createHandle(name, 0, handle).ok()) _exit(2);
        uint32_t count;
        const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size());
        os->writeHandle(handle, data, count);
        // Only noted at this point; the request that follows acts on it. That request must not add
        // its bytes, so the file holds the 100 bytes once.
        raise(SIGTERM);
        os->writeHandle(handle, data, count);
        _exit(3);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.end << ": " << status;
    } else {
      const uint16_t handle = mustCreate(name);
      EXPECT_EQ(write(handle, bytes), 100) << c.end;
      EXPECT_EQ(describe(os_->closeHandle(handle)), "ok") << c.end;
    }
    EXPECT_TRUE(readHostFile(disk + "/out.txt") == bytes) << c.end;
    struct stat st {};
    ASSERT_EQ(stat((disk + "/out.txt").c_str(), &st), 0) << c.end;
    // The 100 bytes need a single block of 4096. More than that would be blocks which the failed
    // reservation took and nobody gave back.
    EXPECT_LE(st.st_blocks * 512, 4096) << c.end << ": room past the end of the file";
  }
}

TEST_F(LinuxOsTest, TheSearchListsMatchesInByteOrder) {
  writeHostFile("b.htm", "");
  writeHostFile("A.HTM", "");
  writeHostFile("index.html", "");
  writeHostFile(".hidden.htm", "");
  writeHostFile("readme", "");
  writeHostFile("notes.txt", "");
  writeHostFile("caf\xC3\xA9.htm", "");
  writeHostFile("a.b.htm", "");
  fs::create_directory("sub.htm");
  writeHostFile("sub.htm/Inner.htm", "");
  fs::create_directory("docs");
  // A link is listed as what it leads to: dirlink.htm shows as a directory, and this one, which
  // leads nowhere, as a file. The hidden file made above appears in none of the listings.
  fs::create_symlink("nowhere", "dangling.htm");
  fs::create_symlink("sub.htm", "dirlink.htm");
  const struct {
    const char* pattern;
    uint8_t attributes;
    const char* expected;
  } cases[] = {
      {"*.htm", kAttributeDirectory,
       "A.HTM ab.htm b.htm caf\x82.htm dangling.htm dirlink.htm/ index.htm sub.htm/ (code 18)"},
      {"*.HTM", 0, "A.HTM ab.htm b.htm caf\x82.htm dangling.htm index.htm (code 18)"},
      {"*", kAttributeDirectory, "./ ../ docs/ readme (code 18)"},
      {"*.*", 0,
       "A.HTM ab.htm b.htm caf\x82.htm dangling.htm index.htm notes.txt readme (code 18)"},
      {"?.HTM", 0, "A.HTM b.htm (code 18)"},
      {"INDEX.HTM", 0, "index.htm (code 18)"},  // index.html by its short name
      {"SUB.HTM\\*.*", kAttributeDirectory, "./ ../ Inner.htm (code 18)"},
      {"c:sub.htm/*.htm", kAttributeDirectory, "Inner.htm (code 18)"},
      {"DOCS\\*.*", 0, "(code 18)"},
      {"*.XYZ", kAttributeDirectory, "(code 18)"},
      {"NODIR\\*.*", kAttributeDirectory, "(code 3)"},
      {"README\\*.*", kAttributeDirectory, "(code 3)"},
      {"Q:*.*", kAttributeDirectory, "(code 15)"},
  };
  // The names listed are the short ones: a.b.htm appears as ab.htm, index.html as index.htm, and
  // the UTF-8 é as the single byte 82h. With attributes 0 the directories drop out, "./" and "../"
  // included, and "*" matches only names without an extension.
  for (const auto& c : cases) {
    EXPECT_EQ(search(c.pattern, c.attributes), c.expected) << c.pattern;
  }
  DirectoryEntry entry;
  EXPECT_EQ(describe(os_->findNext(entry)), "code 18");  // the end stays the end
  auto fresh = newLinuxOs();
  // Asking for the next entry when no search was ever begun gives the same answer as a finished
  // search.
  EXPECT_EQ(describe(fresh->findNext(entry)), "code 18");
}

TEST_F(LinuxOsTest, FreeSpaceIsThatOfTheCurrentDirectory) {
  struct statvfs expected;
  ASSERT_EQ(statvfs(".", &expected), 0);
  for (const uint8_t drive : {0, 3}) {
    const FreeSpace space = os_->freeSpace(drive);
    EXPECT_EQ(space.sectorsPerCluster, 1u) << int{drive};
    EXPECT_EQ(space.bytesPerSector, expected.f_frsize) << int{drive};
    const double bytes = static_cast<double>(space.freeClusters) * space.bytesPerSector;
    const double reference = static_cast<double>(expected.f_bavail) * expected.f_frsize;
    // Other programs use the same disk between the two measurements, so the values need only agree
    // to within 64 MB.
    EXPECT_NEAR(bytes, reference, 64.0 * 1024 * 1024) << int{drive};
  }
  // Any drive that is not served is reported through a zero among the three factors, so its free
  // space multiplies out to nothing.
  const FreeSpace other = os_->freeSpace(1);
  EXPECT_EQ(other.sectorsPerCluster * other.freeClusters * other.bytesPerSector, 0u);

  if (mountTmpfs(root_ + "/small", "size=64k")) {
    writeHostFile("small/used", std::string(8192, 'x'));
    fs::current_path(root_ + "/small");
    const FreeSpace small = os_->freeSpace(0);
    // Nobody else writes to this tmpfs, so the figure can be exact: 65536 less the 8192 bytes just
    // written leaves 57344.
    EXPECT_EQ(small.freeClusters * small.bytesPerSector, 65536u - 8192u);
  }
}

TEST_F(LinuxOsTest, VersionAndEnvironment) {
  const SystemVersion version = os_->version();
  EXPECT_EQ(version.major, 5);
  EXPECT_EQ(version.minor, 0);
  // Adds an entry known to the test, so that the comparison cannot succeed on two empty lists. The
  // order of the entries has to agree too.
  setenv("HTM2TXT_TEST_SWITCH", "on", 1);
  std::vector<std::string> expected;
  for (char** entry = environ; *entry != nullptr; ++entry) expected.emplace_back(*entry);
  EXPECT_EQ(os_->environment(), expected);
  EXPECT_NE(std::find(expected.begin(), expected.end(), "HTM2TXT_TEST_SWITCH=on"), expected.end());
  unsetenv("HTM2TXT_TEST_SWITCH");
}

TEST_F(LinuxOsTest, StandardOutputGetsEveryByte) {
  // Text still buffered by the test program would otherwise be flushed into the file after the
  // redirection. No check stands between the redirection and its undoing either, as its message
  // would land there too.
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int file = open("stdout.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(file, STDOUT_FILENO);
  close(file);
  // The length is given because the text contains a zero byte, where a plain C string would end: 8
  // + 1 + 7 + 1 = 17. With the 15 letters of the message and the two single bytes, the file must
  // hold 34.
  os_->writeStandardOutput(std::string("start-up\0message\xFF", 17));
  writeStartupMessage("Program too big");
  os_->consoleByteOut('A');
  os_->consoleByteOut(0x0D);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(readHostFile("stdout.bin"), std::string("start-up\0message\xFF"
                                                    "Program too big"
                                                    "A\r",
                                                    34));
}

TEST_F(LinuxOsTest, TheStartUpMessageIsWrittenWithNoMemoryLeft) {
  if (kSanitizedAllocator) GTEST_SKIP() << "the sanitizer's allocator does not give up memory";
  const std::string result = inChild([] {
    const int file = open("stdout.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDOUT_FILENO);
    close(file);
    MemoryUsedUp gone;
    if (!gone.usedUp()) return std::string("memory not used up");
    // Called on its own, without any services object, because the message is meant for the case in
    // which they could not be made.
    writeStartupMessage("Program too big");
    return std::string("written");
  });
  EXPECT_EQ(result, "written");
  EXPECT_EQ(readHostFile("stdout.bin"), "Program too big");
}

// A console that gives the letters from 'a' on and notes what it was asked.
class NotingConsole final : public ConsoleLink {
 public:
  uint8_t readKeyByte() override {
    calls += "key ";
    return next++;
  }
  void beforeWait() override { calls += "wait "; }
  uint8_t next = 'a';
  // One word and a blank for each call, in the order of the calls, so a test can compare the whole
  // record as text.
  std::string calls;
};

TEST_F(LinuxOsTest, ConsoleKeysComeFromTheConsole) {
  EXPECT_EQ(os_->consoleKeyIn(), EOF_MARK);  // no console: the end of the data
  NotingConsole console;
  auto os = newLinuxOs(&console);
  EXPECT_EQ(os->consoleKeyIn(), 'a');
  EXPECT_EQ(os->consoleKeyIn(), 'b');
}

// The console is told before the requests that may wait (opens, pipes),
// and not for the reads and writes of a disk file.
TEST_F(LinuxOsTest, TheConsoleIsToldBeforeARequestThatMayWait) {
  writeHostFile("page.htm", "text");
  ASSERT_EQ(mkfifo("pipe.htm", 0600), 0);
  NotingConsole console;
  auto os = newLinuxOs(&console);
  uint16_t page = 0;
  uint16_t text = 0;
  uint16_t pipe = 0;
  uint8_t buffer[4];
  uint32_t count = 0;
  // The rows build on one another and must keep their order: the opens fill in the handles that
  // later rows use, and the write to the FIFO puts in the four bytes its read then takes. Read
  // first, the empty FIFO would block the test.
  const struct {
    const char* name;
    std::function<SystemStatus()> request;
    const char* calls;
  } cases[] = {
      {"open", [&] { return os->openHandle("PAGE.HTM", kAccessReadOnly, page); }, "wait "},
      {"create", [&] { return os->createHandle("PAGE.TXT", 0, text); }, "wait "},
      {"read a disk file", [&] { return os->readHandle(page, buffer, count); }, ""},
      {"write a disk file", [&] { return os->writeHandle(text, buffer, count); }, ""},
      // Opened for reading and writing, a FIFO does not wait for a reader.
      {"open a FIFO", [&] { return os->openHandle("PIPE.HTM", kAccessReadWrite, pipe); }, "wait "},
      {"write a FIFO", [&] { return os->writeHandle(pipe, buffer, count); }, "wait "},
      {"read a FIFO", [&] { return os->readHandle(pipe, buffer, count); }, "wait "},
  };
  for (const auto& c : cases) {
    // Cleared before each request, so that a row sees only the calls its own request caused.
    console.calls.clear();
    EXPECT_EQ(describe(c.request()), "ok") << c.name;
    EXPECT_EQ(console.calls, c.calls) << c.name;
  }
}

}  // namespace
}  // namespace htm2txt
