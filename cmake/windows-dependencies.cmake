# The libraries for the Windows build, from the prefix that scripts/build-windows-deps fills,
# under the target names that the Linux build gets from Debian's packages.
set(LUPRE_WINDOWS_INCLUDE ${LUPRE_WINDOWS_PREFIX}/include)

# Boost: headers only (the prefix's include folder links to Debian's boost/ alone), with
# Boost.JSON and Boost.URL compiled from their src.hpp.
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${LUPRE_WINDOWS_INCLUDE})
add_library(lupre_boost_sources STATIC ${CMAKE_CURRENT_LIST_DIR}/windows/boost_sources.cpp)
target_link_libraries(lupre_boost_sources PUBLIC Boost::headers)
add_library(Boost::json ALIAS lupre_boost_sources)
add_library(Boost::url ALIAS lupre_boost_sources)

# fmt: header-only from Debian's headers.
add_library(fmt::fmt INTERFACE IMPORTED)
set_target_properties(fmt::fmt PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${LUPRE_WINDOWS_INCLUDE}
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)

find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
pkg_check_modules(LIBCRYPT REQUIRED IMPORTED_TARGET libcrypt)
# The static nghttp2 is not declared dllimport.
set_property(TARGET PkgConfig::NGHTTP2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS NGHTTP2_STATICLIB)

# What Windows itself provides: Winsock and its extensions (Asio), the certificate store and
# the random source (OpenSSL), the interface table (Asio's IPv6 scope names); the service
# control manager, the registry and security (advapi32), the known folders (shell32, ole32).
add_library(lupre_windows_system INTERFACE)
target_link_libraries(lupre_windows_system INTERFACE ws2_32 mswsock crypt32 bcrypt iphlpapi advapi32
                      shell32 ole32)
# Windows 10 and later; without it Asio guesses and says so in every file.
target_compile_definitions(lupre_windows_system INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
