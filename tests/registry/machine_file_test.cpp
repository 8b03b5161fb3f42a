/*
 * Checks reading, loading and saving the machine file against a real temporary directory. A load
 * decodes the whole file before it changes the registry, and a save writes a neighbouring ".tmp"
 * file that is then renamed over the machine file. The failure tests break the save at its open,
 * write and rename steps and check that earlier content survives and no temporary file remains.
 */
#include "registry/machine_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

using namespace lupre;

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Gives a successful read a text of its own, so a comparison with an expected message fails
// readably and error() is not called on a result that holds a table.
std::string errorOf(const base::Result<registry::MachineTable>& read) {
  return read.ok() ? "(a table)" : read.error().text();
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own registry
// and directory.
class MachineFileTest : public ::testing::Test {
 protected:
  // The table is only handed to a callback, so it is copied there for comparison after read() has
  // returned.
  registry::MachineTable registryContent() {
    registry::MachineTable copy;
    registry.read([&](const registry::MachineTable& table) { copy = table; });
    return copy;
  }

  registry::MachineRegistry registry;

  // Must stay declared before the path below, which is built from it: members are initialised in
  // order of declaration.
  TempDir dir;
  const std::string file = (dir / "machines.json").string();
};

// Byte order puts "PC10" before "PC2", because '1' is less than '2', and "Zeta" before "alpha",
// because capitals come before small letters.
TEST(AppendMachineFileJson, WritesOneCompactLineInByteOrderOfNames) {
  const std::pair<registry::MachineTable, std::string> cases[] = {
      {{}, "{}\n"},
      {{{"PC2", "b"}, {"PC10", "a"}, {"alpha", "d"}, {"Zeta", "c"}},
       "{\"PC10\":\"a\",\"PC2\":\"b\",\"Zeta\":\"c\",\"alpha\":\"d\"}\n"},
      {{{"PC", "00-11-22-AA-BB-CC"}}, "{\"PC\":\"00-11-22-AA-BB-CC\"}\n"},
      {{{"<a>&", "\"\\\n\x01"}}, "{\"\\u003ca\\u003e\\u0026\":\"\\\"\\\\\\n\\u0001\"}\n"},
      {{{"", ""}}, "{\"\":\"\"}\n"},
      {{{"\xFF", "\xE2\x80\xA8"}}, "{\"\\ufffd\":\"\\u2028\"}\n"},
  };
  for (const auto& [table, expected] : cases) {
    // Text already in the string must survive, which shows that the function appends and does not
    // overwrite.
    std::string out = "kept:";
    registry::appendMachineFileJson(out, table);
    EXPECT_EQ(out, "kept:" + expected);
  }
}

TEST_F(MachineFileTest, MissingFileOrDirectoryGivesAnEmptyTableAndCreatesNothing) {
  for (const fs::path& path : {dir / "machines.json", dir / "missing" / "machines.json"}) {
    const auto read = registry::readMachineFile(path.string());
    ASSERT_TRUE(read.ok()) << errorOf(read);
    EXPECT_TRUE(read.value().empty());
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(MachineFileTest, FailuresCarryTheFatalMessage) {
  const std::string plainFile = (dir / "plain").string();
  writeFile(plainFile, "{}");
  const std::string loop = (dir / "loop").string();
  // A link that points to itself can never be resolved, so opening it fails.
  fs::create_symlink(loop, loop);
  // A directory can be opened for reading and fails only at the read, hence its message begins
  // with "decode" and not with "cannot open".
  const std::string directory = (dir / "directory").string();
  fs::create_directory(directory);
  writeFile(file, "{\"PC\":12}");

  const std::pair<std::string, std::string> cases[] = {
      {directory, "decode " + directory + ": read " + directory + ": is a directory"},
      {plainFile + "/x",
       "cannot open " + plainFile + "/x: open " + plainFile + "/x: not a directory"},
      {loop, "cannot open " + loop + ": open " + loop + ": too many levels of symbolic links"},
      {file, "decode " + file + ": member \"PC\" holds a number, not a string or null"},
  };
  for (const auto& [path, message] : cases) {
    EXPECT_EQ(errorOf(registry::readMachineFile(path)), message);
  }
}

TEST_F(MachineFileTest, LoadFillsTheRegistryOrLeavesItAlone) {
  writeFile(file, "{\"b\":\"2\",\"a\":\"1\"} and then some");
  ASSERT_TRUE(registry::loadMachines(registry, file).ok());
  EXPECT_EQ(registryContent(), (registry::MachineTable{{"a", "1"}, {"b", "2"}}));

  // The input breaks off after a complete member "c", so this would catch a load that stored
  // members as it went.
  writeFile(file, "{\"c\":\"3\",");
  const base::Status loaded = registry::loadMachines(registry, file);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().text(),
            "decode " + file + ": unexpected end of input, expected a member name");
  EXPECT_EQ(registryContent(), (registry::MachineTable{{"a", "1"}, {"b", "2"}}));
}

TEST_F(MachineFileTest, SavedTextReadsBackUnchanged) {
  // All names and values here are valid UTF-8; an invalid byte would be written as U+FFFD and not
  // come back unchanged.
  const registry::MachineTable table{
      {"PC10", "00:11:22:33:44:55"},
      {"PC2", "00-11-22-AA-BB-CC"},
      {"<b>&amp;</b>", "0011.2233.4455"},
      {"quote \" backslash \\ slash /", "tab\tnew line\n\x7F"},
      {"\xE2\x80\xA8\xE2\x80\xA9 \xC3\xA9 \xF0\x9F\x98\x80", "\x01\x1F"},
      {"", ""},
  };
  registry.replaceAll(table);
  ASSERT_TRUE(registry::saveMachines(registry, file).ok());
  const auto read = registry::readMachineFile(file);
  ASSERT_TRUE(read.ok()) << errorOf(read);
  EXPECT_EQ(read.value(), table);
  std::string expected;
  registry::appendMachineFileJson(expected, table);
  EXPECT_EQ(readFile(file), expected);
}

TEST_F(MachineFileTest, SaveCreatesTheFileWithMode0666BeforeTheUmask) {
  // The umask would hide mode bits, for example 022 would turn 0666 into 0644. It belongs to the
  // whole process, so it is put back before an assertion can leave the test.
  const mode_t previous = ::umask(0);
  const base::Status saved = registry::saveMachines(registry, file);
  ::umask(previous);
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(readFile(file), "{}\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0666));
  EXPECT_FALSE(fs::exists(file + ".tmp"));
}

TEST_F(MachineFileTest, SaveReusesAnOldTemporaryFile) {
  writeFile(file, "{\"old\":\"1\"}\n");
  // The leftover is far longer than the 12 bytes to be saved, so any part of it that was not cut
  // off would show up in the machine file.
  writeFile(file + ".tmp", std::string(10000, 'x'));
  registry.set("new", "2");
  ASSERT_TRUE(registry::saveMachines(registry, file).ok());
  EXPECT_EQ(readFile(file), "{\"new\":\"2\"}\n");
  EXPECT_FALSE(fs::exists(file + ".tmp"));
}

TEST_F(MachineFileTest, SaveIntoAMissingDirectoryFailsAndWritesNothing) {
  const std::string missing = (dir / "missing" / "machines.json").string();
  const base::Status saved = registry::saveMachines(registry, missing);
  ASSERT_FALSE(saved.ok());
  // The message names the ".tmp" path because that file is opened first; the save does not create
  // the directory.
  EXPECT_EQ(saved.error().text(), "open " + missing + ".tmp: no such file or directory");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(MachineFileTest, FailedWriteKeepsTheMachineFile) {
  writeFile(file, "{\"old\":\"1\"}\n");
  // On Linux, writes to /dev/full fail with "no space left on device", so the link makes the open
  // succeed and the write fail.
  fs::create_symlink("/dev/full", file + ".tmp");
  registry.set("new", "2");
  const base::Status saved = registry::saveMachines(registry, file);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().text(), "write " + file + ".tmp: no space left on device");
  EXPECT_EQ(readFile(file), "{\"old\":\"1\"}\n");
  // Asks about the link itself, since exists() would follow it to the device.
  EXPECT_FALSE(fs::is_symlink(file + ".tmp")) << "a half-written file is not left behind";
}

TEST_F(MachineFileTest, FailedRenameKeepsTheMachineFileAndLeavesNoTemporaryFile) {
  // A non-empty directory where the machine file belongs cannot be replaced by a file.
  fs::create_directory(file);
  writeFile(fs::path(file) / "inside", "kept");
  registry.set("new", "2");
  const base::Status saved = registry::saveMachines(registry, file);
  ASSERT_FALSE(saved.ok());
  // Here the temporary file has been written and only the rename fails, so the message names both
  // paths.
  EXPECT_EQ(saved.error().text(), "rename " + file + ".tmp " + file + ": is a directory");
  EXPECT_FALSE(fs::exists(file + ".tmp"));
  EXPECT_EQ(readFile(fs::path(file) / "inside"), "kept");
}

TEST_F(MachineFileTest, RelativePathSavesInTheWorkingDirectory) {
  // The working directory is shared by the whole process, so it is restored before the assertions,
  // which may leave the test early.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  registry.set("PC", "1");
  const base::Status saved = registry::saveMachines(registry, "machines.json");
  fs::current_path(previous);
  ASSERT_TRUE(saved.ok()) << saved.error().text();
  EXPECT_EQ(readFile(file), "{\"PC\":\"1\"}\n");
}

}  // namespace
