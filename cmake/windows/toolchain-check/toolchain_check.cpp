// Each check prints what it found, so that a failure under Wine says which piece is missing.
#include <crypt.h>
#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>
#include <openssl/rand.h>
#include <winsock2.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

TEST(Toolchain, ThreadsAndMutex) {
  std::mutex mutex;
  int count = 0;
  std::thread worker([&] {
    const std::lock_guard lock(mutex);
    ++count;
  });
  worker.join();
  // The join orders the worker's increment before this read, so count needs no lock here.
  EXPECT_EQ(count, 1);
}

TEST(Toolchain, WinsockSocket) {
  WSADATA data;
  // Winsock has to be started before any other socket call. WSAStartup returns its error code
  // directly, so the check compares the result with 0, and a failure ends the test before socket
  // is reached.
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  EXPECT_NE(handle, INVALID_SOCKET) << WSAGetLastError();
  closesocket(handle);
  WSACleanup();
}

TEST(Toolchain, OpensslRandom) {
  std::array<unsigned char, 32> bytes{};
  EXPECT_EQ(RAND_bytes(bytes.data(), static_cast<int>(bytes.size())), 1);
}

TEST(Toolchain, Nghttp2Version) {
  // The argument is the least version to accept, and 0 accepts whichever is linked; a null result
  // would mean an older library.
  const nghttp2_info* info = nghttp2_version(0);
  ASSERT_NE(info, nullptr);
  std::printf("nghttp2 %s\n", info->version_str);
}

TEST(Toolchain, BcryptWithGivenRandomBytes) {
  std::array<unsigned char, 16> random{};
  ASSERT_EQ(RAND_bytes(random.data(), static_cast<int>(random.size())), 1);
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  ASSERT_NE(crypt_gensalt_rn("$2b$", 4, reinterpret_cast<const char*>(random.data()),
                             static_cast<int>(random.size()), salt, sizeof salt),
            nullptr);
  // The hash returned points into this buffer, so it has to outlive the checks below.
  crypt_data work{};
  const char* hash = crypt_rn("password", salt, &work, sizeof work);
  ASSERT_NE(hash, nullptr);
  // The seven characters are the "$2b$" prefix, the cost 4 as two digits and a closing "$".
  EXPECT_EQ(std::strncmp(hash, "$2b$04$", 7), 0) << hash;
}

}  // namespace
