/*
 * Tests serving files from a directory tree: plain files, index pages, redirects, listings,
 * errors, conditional requests and byte ranges. Before each test the fixture builds the tree in a
 * temporary directory and gives the entries below the root one modification time, so dates can be
 * compared as fixed text. A test describes a request as a Call; serve() turns it into an
 * http::Request, hands it with the root to serveFiles and returns the filled response for
 * checking. No network is involved, but the tests need POSIX calls and a file system that allows
 * names such as "x:y".
 */
#include "files/file_server.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "http/http_date.hpp"
#include "support/temp_dir.hpp"

using namespace lupre;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::writeFile;

// 2006-01-02 15:04:05 UTC: the modification time of every file of the fixture.
constexpr std::time_t modified = 1136214245;

void setModified(const fs::path& path, std::time_t when) {
  // Access and modification time are both set. AT_SYMLINK_NOFOLLOW sets the time of a link itself;
  // without it the link that points to itself would fail with ELOOP.
  const timespec times[2] = {{when, 0}, {when, 0}};
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A request in short form. The path is handed over as it stands, already decoded, so it may hold
// '?' and '#'; the query is kept apart, without its question mark.
struct Call {
  std::string method = "GET";
  std::string path;
  std::string rawQuery;
  std::vector<std::pair<std::string, std::string>> headers;
};

class FileServer : public testing::Test {
 protected:
  // Runs before each test, so a test may add files or change times and permissions without
  // disturbing the next one.
  void SetUp() override {
    fs::create_directories(root() / "site");
    fs::create_directories(root() / "listing" / "sub");
    fs::create_directories(root() / "odd?#dir");
    writeFile(root() / "hello.txt", "hello, world\n");
    writeFile(root() / "style.css", "body{}");
    writeFile(root() / "digits.txt", "0123456789");
    writeFile(root() / "empty.txt", "");
    // Has no extension, so the type must come from the content, and the leading spaces must not
    // hide the html tag.
    writeFile(root() / "page", "  <html><p>sniffed</p>");
    writeFile(root() / "blob", "\x01\x02\x03"s);
    writeFile(root() / "site" / "index.html", "<p>index</p>");
    writeFile(root() / "listing" / "b.txt", "");
    // This name and the next two hold characters with a meaning in HTML or in URLs, for the test
    // of the listing's escaping.
    writeFile(root() / "listing" / "a&b<c>'\".txt", "");
    writeFile(root() / "listing" / "x:y", "");
    writeFile(root() / "listing" / "q?#%.txt", "");
    writeFile(root() / "listing" / "B", "");
    fs::create_symlink("hello.txt", root() / "link.txt");
    // A link to itself, which no open can resolve.
    fs::create_symlink("loop", root() / "loop");
    // Lies beside the root, so a path that climbed out by one level would find it and show the
    // word "outside".
    writeFile(dir_ / "secret.txt", "outside the root");
    // The times come last, because writing a file or adding an entry to a directory renews its
    // modification time.
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
      setModified(entry.path(), modified);
    }
    // The iterator does not yield the directory it starts from, so the root needs a call of its
    // own.
    setModified(root(), modified);
  }

  // One level below the temporary directory, which leaves room for a file outside the root.
  fs::path root() const { return dir_ / "root"; }

  http::Response serve(const Call& call) const {
    http::Request request;
    request.method = call.method;
    request.path = call.path;
    request.rawQuery = call.rawQuery;
    for (const auto& [name, value] : call.headers) {
      request.headers.add(name, value);
    }
    http::Response response;
    files::serveFiles(response, request, root());
    return response;
  }

  http::Response get(const std::string& path) const { return serve({"GET", path, "", {}}); }

  testing_support::TempDir dir_;
};

TEST_F(FileServer, ServesFilesWithTypeDateAndRangeSupport) {
  // A path works with or without its leading slash. empty.txt is text by its extension, although
  // it has no content to look at; page has no extension and is recognised as HTML by its content;
  // blob holds control bytes and ends up as application/octet-stream.
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"/hello.txt", "text/plain; charset=utf-8", "hello, world\n"},
      {"hello.txt", "text/plain; charset=utf-8", "hello, world\n"},
      {"/style.css", "text/css; charset=utf-8", "body{}"},
      {"/page", "text/html; charset=utf-8", "  <html><p>sniffed</p>"},
      {"/blob", "application/octet-stream", "\x01\x02\x03"},
      {"/empty.txt", "text/plain; charset=utf-8", ""},
      {"/link.txt", "text/plain; charset=utf-8", "hello, world\n"},
  };
  for (const auto& [path, type, body] : cases) {
    const http::Response response = get(path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.headers.get("Content-Type"), type) << path;
    EXPECT_EQ(response.headers.get("Last-Modified"), "Mon, 02 Jan 2006 15:04:05 GMT") << path;
    EXPECT_EQ(response.headers.get("Accept-Ranges"), "bytes") << path;
    // serveFiles leaves the length header out, even when it sends the full file.
    EXPECT_FALSE(response.headers.has("Content-Length")) << path;
    EXPECT_EQ(response.body.text(), body) << path;
  }
}

TEST_F(FileServer, ServesADirectorysIndexAndRedirectsItsExplicitName) {
  const http::Response index = get("/site/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(index.body.text(), "<p>index</p>");

  // An index.html that is itself a directory is no index page.
  fs::create_directories(root() / "listing" / "sub" / "index.html");
  // The directory named index.html is listed like any other, with a slash after its name, and is
  // neither served nor redirected to.
  const http::Response listing = get("/listing/sub/");
  EXPECT_EQ(listing.status, 200);
  EXPECT_EQ(listing.body.text(), "<pre>\n<a href=\"index.html/\">index.html/</a>\n</pre>\n");
}

TEST_F(FileServer, RedirectsRelativelyWithOnlyALocation) {
  // Relative locations keep working when the files are served below a URL prefix. A browser
  // resolves "site/" against /site to /site/, "./" against /site/index.html to /site/, and
  // "../hello.txt" against /hello.txt/ to /hello.txt. The query is carried over. '?' and '#' in a
  // directory's name are escaped, since they would otherwise start a query or a fragment.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/site/index.html", "", "./"},
      {"/site/index.html", "a=1&b", "./?a=1&b"},
      {"/nothing/here/index.html", "", "./"},  // before looking at the disk
      {"/site", "", "site/"},
      {"/site", "x=%20", "site/?x=%20"},
      {"/listing/sub", "", "sub/"},
      {"/odd?#dir", "", "odd%3F%23dir/"},
      {"/hello.txt/", "", "../hello.txt"},
      {"/hello.txt/", "v=2", "../hello.txt?v=2"},
      {"/hello.txt//", "", "../hello.txt"},
  };
  for (const auto& [path, query, location] : cases) {
    const http::Response response = serve({"GET", path, query, {}});
    EXPECT_EQ(response.status, 301) << path;
    EXPECT_EQ(response.headers.get("Location"), location) << path;
    EXPECT_EQ(response.headers.fields().size(), 1u) << path;
    EXPECT_TRUE(response.body.empty()) << path;
  }
}

TEST_F(FileServer, ListsADirectorySortedAndEscaped) {
  const http::Response response = get("/listing/");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(response.headers.get("Last-Modified"), "Mon, 02 Jan 2006 15:04:05 GMT");
  // Sorting goes by byte value, so the capital B stands before a. Links are escaped for URLs and
  // for HTML, which turns a&b<c> into a&amp;b%3Cc%3E, while the visible text is escaped for HTML
  // alone. x:y gets "./" in front, because a browser would otherwise read x as a URL scheme.
  EXPECT_EQ(response.body.text(),
            "<pre>\n"
            "<a href=\"B\">B</a>\n"
            "<a href=\"a&amp;b%3Cc%3E%27%22.txt\">a&amp;b&lt;c&gt;&#39;&#34;.txt</a>\n"
            "<a href=\"b.txt\">b.txt</a>\n"
            "<a href=\"q%3F%23%25.txt\">q?#%.txt</a>\n"
            "<a href=\"sub/\">sub/</a>\n"
            "<a href=\"./x:y\">x:y</a>\n"
            "</pre>\n");

  // A listing takes part in conditional requests too, with the modification time of the directory
  // itself.
  const http::Response current =
      serve({"GET", "/listing/", "", {{"If-Modified-Since", "Mon, 02 Jan 2006 15:04:05 GMT"}}});
  EXPECT_EQ(current.status, 304);
  EXPECT_TRUE(current.body.empty());
  EXPECT_FALSE(current.headers.has("Content-Type"));
}

TEST_F(FileServer, AnswersFailuresWithPlainTextErrors) {
  ASSERT_EQ(::mkfifo((root() / "fifo").c_str(), 0644), 0);
  // The s suffix keeps the zero byte and the text after it in the path. The link to itself fails
  // in a way that is neither "not found" nor "forbidden", and so ends in the general 500.
  const std::tuple<std::string, int, const char*> cases[] = {
      {"/missing.txt", 404, "404 page not found\n"},
      {"/missing/", 404, "404 page not found\n"},
      {"/hello.txt/inner", 404, "404 page not found\n"},  // a file where a directory must be
      {"/hello\0.txt"s, 404, "404 page not found\n"},
      {"/loop", 500, "500 Internal Server Error\n"},
      {"/fifo", 404, "404 page not found\n"},  // and the open does not wait for a writer
  };
  for (const auto& [path, status, body] : cases) {
    const http::Response response = get(path);
    EXPECT_EQ(response.status, status) << path;
    EXPECT_EQ(response.headers.get("Content-Type"), "text/plain; charset=utf-8") << path;
    // Tells the browser to keep to text/plain instead of guessing a type from the error text.
    EXPECT_EQ(response.headers.get("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(response.body.text(), body) << path;
  }
}

TEST_F(FileServer, ForbidsFilesThatMayNotBeRead) {
  // Others may pass through the temporary directory but not list it. Without that bit the child,
  // which runs under another user id, would already be stopped here, and the permissions of the
  // file itself would go untested.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(root() / "hello.txt", fs::perms::none);
  const auto answersForbidden = [this] {
    const http::Response response = get("/hello.txt");
    return response.status == 403 && response.body.text() == "403 Forbidden\n";
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(answersForbidden());
    return;
  }
  // Permission bits do not stop root, so a child process gives up root first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, so the test program keeps its own rights. The supplementary
  // groups go first, then the group id, and the user id last, because after setuid the process may
  // no longer change the other two. Exit status 0 means the 403 came, 1 means another answer, and
  // 2 means that giving up root failed.
  EXPECT_EXIT(
      {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
          std::_Exit(2);
        }
        std::_Exit(answersForbidden() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(FileServer, NeverLeavesTheRoot) {
  // A single name inside the root. Its content lacks the word "outside", so the check below also
  // holds for the row that expects 200.
  writeFile(root() / "..\\secret.txt", "a name with a backslash");
  // /site/../../secret.txt goes one level down and two up, so without a stop at the root it would
  // reach the file beside it.
  const std::pair<const char*, int> cases[] =
      {
          {"/../secret.txt", 404},         {"../secret.txt", 404},
          {"/site/../../secret.txt", 404}, {"/./.././/../secret.txt", 404},
          {"/..%2fsecret.txt", 404},  // stays as it is when the client sent it escaped twice
          {"/..\\secret.txt", 200},   // an ordinary file name on this system
      };
  for (const auto& [path, status] : cases) {
    const http::Response response = get(path);
    EXPECT_EQ(response.status, status) << path;
    // The status alone would not show which file was read; the content does.
    EXPECT_EQ(response.body.text().find("outside"), std::string::npos) << path;
  }
}

// Windows would read these names as another file, a data stream or a device and refuses
// them there; here they are ordinary names and are served as they always were.
TEST_F(FileServer, ServesNamesThatOnlyWindowsReadsOtherwise) {
  for (const char* name : {"x:y", "trail.", "blank ", "con", "NUL.txt", "COM1"}) {
    writeFile(root() / name, "plain file");
    const http::Response response = get(std::string("/") + name);
    EXPECT_EQ(response.status, 200) << name;
    EXPECT_EQ(response.body.text(), "plain file") << name;
  }
}

TEST_F(FileServer, HonoursConditionalRequests) {
  // The modification time that SetUp gave the file; the next two lie one second to either side of
  // it.
  const std::string now = "Mon, 02 Jan 2006 15:04:05 GMT";
  const std::string before = "Mon, 02 Jan 2006 15:04:04 GMT";
  const std::string after = "Mon, 02 Jan 2006 15:04:06 GMT";
  struct Case {
    const char* method;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  // These files match no entity tag, only "*". If-None-Match overrides If-Modified-Since, so a tag
  // that does not match gives 200 although the date alone would give 304; If-Match overrides
  // If-Unmodified-Since in the same way. A hit on If-None-Match means 304 for GET but 412 for
  // POST. Unreadable dates are ignored, and in "junk, *" the malformed start keeps the star from
  // counting. In the last row If-Match is judged first, hence 412 and not 304.
  const Case cases[] = {
      {"GET", {{"If-Modified-Since", now}}, 304},
      {"HEAD", {{"If-Modified-Since", after}}, 304},
      {"GET", {{"If-Modified-Since", before}}, 200},
      {"GET", {{"If-Modified-Since", "yesterday"}}, 200},
      {"POST", {{"If-Modified-Since", now}}, 200},
      {"GET", {{"If-Modified-Since", "Monday, 02-Jan-06 15:04:05 GMT"}}, 304},
      {"GET", {{"If-None-Match", "*"}}, 304},
      {"GET", {{"If-None-Match", " \"a\" , *"}}, 304},
      {"POST", {{"If-None-Match", "*"}}, 412},
      {"GET", {{"If-None-Match", "\"a\""}, {"If-Modified-Since", now}}, 200},
      {"GET", {{"If-Match", "*"}}, 200},
      {"GET", {{"If-Match", "\"a\", W/\"b\", *"}}, 200},
      {"GET", {{"If-Match", "\"a\""}}, 412},
      {"GET", {{"If-Match", "junk, *"}}, 412},
      {"GET", {{"If-Match", "*"}, {"If-Unmodified-Since", before}}, 200},
      {"GET", {{"If-Unmodified-Since", now}}, 200},
      {"PUT", {{"If-Unmodified-Since", before}}, 412},
      {"GET", {{"If-Unmodified-Since", "soon"}}, 200},
      {"GET", {{"If-Match", "\"a\""}, {"If-None-Match", "*"}}, 412},
  };
  for (const Case& c : cases) {
    const http::Response response = serve({c.method, "/hello.txt", "", c.headers});
    const std::string label =
        std::string(c.method) + " " + c.headers.front().first + ": " + c.headers.front().second;
    EXPECT_EQ(response.status, c.status) << label;
    // The date goes with each of these outcomes, 304 and 412 included.
    EXPECT_EQ(response.headers.get("Last-Modified"), now) << label;
    if (c.status == 200) {
      EXPECT_EQ(response.body.text(), "hello, world\n") << label;
    } else {
      EXPECT_TRUE(response.body.empty()) << label;
      EXPECT_FALSE(response.headers.has("Content-Type")) << label;
    }
  }
}

TEST_F(FileServer, TreatsTheEpochAsAnUnknownModificationTime) {
  setModified(root() / "hello.txt", 0);
  // The date sent is later than the file's time, so a plain comparison would answer 304; with the
  // time counted as unknown, the condition has no effect.
  const http::Response response =
      serve({"GET", "/hello.txt", "", {{"If-Modified-Since", "Mon, 02 Jan 2006 15:04:05 GMT"}}});
  EXPECT_EQ(response.status, 200);
  EXPECT_FALSE(response.headers.has("Last-Modified"));
}

TEST_F(FileServer, ServesSingleRangesAndRefusesUnsatisfiableOnes) {
  struct Case {
    const char* range;
    int status;
    const char* contentRange;  // empty: none
    const char* body;
  };
  const Case cases[] = {
      {"bytes=2-4", 206, "bytes 2-4/10", "234"},
      {"bytes=-3", 206, "bytes 7-9/10", "789"},
      {"bytes=7-", 206, "bytes 7-9/10", "789"},
      {"bytes=0-99", 206, "bytes 0-9/10", "0123456789"},
      {"bytes=0-9,0-9", 200, "", "0123456789"},      // more than the whole: the whole
      {"bytes=0-0,0-0,0-0", 200, "", "0123456789"},  // three overlapping: the whole
      {"bytes=", 200, "", "0123456789"},
      {"bytes=10-", 416, "bytes */10", "invalid range: failed to overlap\n"},
      {"bytes=-0", 416, "bytes */10", "invalid range: failed to overlap\n"},
      {"bytes=4-2", 416, "", "invalid range\n"},
      {"lines=1-2", 416, "", "invalid range\n"},
  };
  for (const Case& c : cases) {
    const http::Response response = serve({"GET", "/digits.txt", "", {{"Range", c.range}}});
    EXPECT_EQ(response.status, c.status) << c.range;
    EXPECT_EQ(response.headers.get("Content-Range"), c.contentRange) << c.range;
    EXPECT_EQ(response.body.text(), c.body) << c.range;
    if (c.status == 416) {
      EXPECT_EQ(response.headers.get("Content-Type"), "text/plain; charset=utf-8") << c.range;
    }
  }
  // An empty file has no byte to give, and parsing this range against size 0 reports a miss, yet
  // the answer is the whole empty content and not 416.
  const http::Response empty = serve({"GET", "/empty.txt", "", {{"Range", "bytes=0-"}}});
  EXPECT_EQ(empty.status, 200);
  EXPECT_FALSE(empty.headers.has("Content-Range"));
}

TEST_F(FileServer, ServesSeveralRangesAsMultipartByteranges) {
  const http::Response response =
      serve({"GET", "/digits.txt", "", {{"Range", "bytes=0-1, 5-6,-1"}}});
  EXPECT_EQ(response.status, 206);
  const std::string type(response.headers.get("Content-Type"));
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  // The boundary is not known beforehand, so it is taken from the header and the expected body is
  // built around it.
  const std::string boundary = type.substr(prefix.size());
  EXPECT_EQ(boundary.size(), 60u);
  EXPECT_EQ(boundary.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_FALSE(response.headers.has("Content-Range"));
  // Each part carries its own Content-Range and type, then an empty line and the bytes; the suffix
  // -1 becomes 9-9. The last boundary ends in two more hyphens, which closes the body.
  EXPECT_EQ(response.body.text(), "--" + boundary +
                                      "\r\nContent-Range: bytes 0-1/10\r\n"
                                      "Content-Type: text/plain; charset=utf-8\r\n\r\n01"
                                      "\r\n--" +
                                      boundary +
                                      "\r\nContent-Range: bytes 5-6/10\r\n"
                                      "Content-Type: text/plain; charset=utf-8\r\n\r\n56"
                                      "\r\n--" +
                                      boundary +
                                      "\r\nContent-Range: bytes 9-9/10\r\n"
                                      "Content-Type: text/plain; charset=utf-8\r\n\r\n9"
                                      "\r\n--" +
                                      boundary + "--\r\n");

  // A boundary that was fixed, or derived from the file alone, would come out the same here and
  // fail.
  const http::Response again = serve({"GET", "/digits.txt", "", {{"Range", "bytes=0-1,5-6"}}});
  EXPECT_NE(again.headers.get("Content-Type"), type);
}

TEST_F(FileServer, LetsIfRangeDecideWhetherTheRangeCounts) {
  // The range counts only if If-Range is exactly the modification time; one second to either side
  // is a mismatch, and tags and unreadable dates match nothing here. The answer is then the full
  // content with 200, so that a client holding part of another state of the file does not join the
  // two.
  const std::pair<const char*, int> cases[] = {
      {"Mon, 02 Jan 2006 15:04:05 GMT", 206},
      {"Mon, 02 Jan 2006 15:04:06 GMT", 200},
      {"Mon, 02 Jan 2006 15:04:04 GMT", 200},
      {"\"some-tag\"", 200},
      {"W/\"weak\"", 200},
      {"not a date", 200},
  };
  for (const auto& [ifRange, status] : cases) {
    const http::Response response =
        serve({"GET", "/digits.txt", "", {{"Range", "bytes=0-0"}, {"If-Range", ifRange}}});
    EXPECT_EQ(response.status, status) << ifRange;
    EXPECT_EQ(response.body.text(), status == 206 ? "0" : "0123456789") << ifRange;
  }
}

}  // namespace
