/*
 * Exercises the file helpers against real pipes and files in a temporary directory, so the results
 * come from the system itself. The pipe tests cover blocking writes and a vanished reader; the
 * others prepare a file with known text, act on it through a descriptor and compare the bytes or
 * the mode left behind.
 */
#include "base/file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <system_error>
#include <thread>

#include "support/temp_dir.hpp"

using namespace lupre;

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// Far more than a pipe holds, so that the writer waits on the reader again and again.
std::string largeText() {
  std::string text;
  // Ends at the first length of 1 MiB or more. The rising numbers make a lost, repeated or swapped
  // block show up in a comparison.
  for (int i = 0; text.size() < (1 << 20); ++i) {
    text += std::to_string(i);
    text += ',';
  }
  return text;
}

TEST(WriteAll, DeliversEveryByteInOrderThroughAPipeSmallerThanTheText) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // The smallest pipe the system makes: one page.
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  const std::string text = largeText();
  std::string received;
  // The reader has to run before the write starts: with nobody emptying the pipe, a blocking write
  // of this text would never finish.
  std::thread reader([&] {
    char buffer[1000];
    ssize_t got = 0;
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
    }
  });
  const base::FileResult<void> written = base::writeAll(ends[1], text);
  ::close(ends[1]);
  // The write end is closed before the join because read returns 0 only once no write end is open;
  // joining first would wait forever.
  reader.join();
  ::close(ends[0]);
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(received, text);
}

TEST(WriteAll, ReportsTheSystemsErrorWhenNobodyReads) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  // By default SIGPIPE would end the test process. Ignored, it lets the write fail with EPIPE
  // instead; the earlier handler is put back right afterwards.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const base::FileResult<void> written = base::writeAll(ends[1], "lost");
  std::signal(SIGPIPE, previous);
  ::close(ends[1]);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), std::errc::broken_pipe);
}

TEST(ReadUpTo, StopsAtTheEndOfTheFileAndReadsFromTheOffset) {
  const TempDir dir;
  const std::string path = (dir / "ten").string();
  writeFile(path, "0123456789");
  base::FileResult<base::File> opened = base::File::openForReading(path);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  const base::NativeFile file = opened.value().native();
  struct Case {
    std::size_t size;
    std::uint64_t offset;
    std::string expected;
  };
  // At offset 8 only two of the ten bytes remain, so asking for 4 yields "89". Offsets at the end
  // (10) and past it (99) are successful reads of nothing.
  const Case cases[] = {
      {4, 0, "0123"}, {4, 8, "89"}, {20, 3, "3456789"}, {4, 10, ""}, {4, 99, ""}, {0, 0, ""},
  };
  for (const Case& c : cases) {
    std::string out(c.size, '\0');
    const base::FileResult<std::size_t> read = base::readUpTo(file, out.data(), c.size, c.offset);
    ASSERT_TRUE(read.ok()) << read.error().message();
    // Cut to the count reported, or the unused NULs of a short read would spoil the comparison.
    out.resize(read.value());
    EXPECT_EQ(out, c.expected) << c.size << " at " << c.offset;
  }
}

TEST(ReadToEnd, ReadsAFileLargerThanOneBufferFromWhereItStands) {
  const TempDir dir;
  const std::string path = (dir / "large").string();
  const std::string text = largeText();
  writeFile(path, text);
  base::FileResult<base::File> opened = base::File::openForReading(path);
  ASSERT_TRUE(opened.ok());
  // The text begins "0,1,2,3", so the content expected from offset 5 starts with ",3".
  ASSERT_EQ(::lseek(opened.value().native(), 5, SEEK_SET), 5);
  const base::FileResult<std::string> content = base::readToEnd(opened.value().native());
  ASSERT_TRUE(content.ok()) << content.error().message();
  EXPECT_EQ(content.value(), text.substr(5));
}

TEST(File, OpeningAMissingFileSaysSo) {
  const TempDir dir;
  const base::FileResult<base::File> opened =
      base::File::openForReading((dir / "missing").string());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), std::errc::no_such_file_or_directory);
}

TEST(File, CreateEmptiesAnOldFileAndCloseReportsSuccess) {
  const TempDir dir;
  const std::string path = (dir / "file").string();
  writeFile(path, "old and longer");
  // The old text is longer on purpose: without emptying, writing "new" over it would leave "new
  // and longer".
  base::FileResult<base::File> created = base::File::create(path);
  ASSERT_TRUE(created.ok()) << created.error().message();
  ASSERT_TRUE(base::writeAll(created.value().native(), "new").ok());
  ASSERT_TRUE(created.value().sync().ok());
  ASSERT_TRUE(created.value().close().ok());
  EXPECT_EQ(testing_support::readFile(path), "new");
}

TEST(File, APrivateFileIsTheOwnersAloneEvenWhereOneWasThere) {
  const TempDir work;
  const std::string path = (work / "server-key.pem").string();
  writeFile(path, "old");
  ::chmod(path.c_str(), 0644);
  // The mode given to open applies only to a file it creates, so a file already there with 0644
  // would keep it unless its permissions are changed or it is replaced.
  auto made = base::File::createPrivate(path);
  ASSERT_TRUE(made.ok()) << made.error().message();
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  EXPECT_EQ(status.st_size, 0);
}

TEST(WriteAt, WritesWhereItIsToldAndKeepsTheRest) {
  const TempDir work;
  const std::string path = (work / "log").string();
  writeFile(path, "0123456789");
  auto opened = base::File::openForWriting(path);
  ASSERT_TRUE(opened.ok());
  // The later offset is written first, so the position left by one write cannot pass for the next
  // one's offset: "01234567ab", then "01xy4567ab".
  ASSERT_TRUE(base::writeAt(opened.value().native(), "ab", 8).ok());
  ASSERT_TRUE(base::writeAt(opened.value().native(), "xy", 2).ok());
  EXPECT_EQ(testing_support::readFile(path), "01xy4567ab");
}

}  // namespace
