# libFuzzer targets for the page-call check and the page-message reader, built only by a clang
# that has libFuzzer and can compile this program's C++23 (std::expected). g++ builds skip them.
# With Debian's libstdc++ 12 no clang has std::expected; clang-16 with libc++-16-dev does:
#   CXX=clang++-16 cmake -B build-fuzz -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
#     -DCMAKE_EXE_LINKER_FLAGS=-Wl,/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.so \
#     -DMIVRA_BUILD_GTK=OFF -DMIVRA_BUILD_TESTS=OFF -DMIVRA_BUILD_BENCH=OFF
# (libFuzzer's own runtime is built against libstdc++, hence the second library).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-std=c++2b -fsanitize=fuzzer")
  check_cxx_source_compiles([=[
    #include <cstddef>
    #include <cstdint>
    #include <expected>
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) {
      std::expected<int, int> e = 1;
      return *e - 1;
    }]=] MIVRA_CAN_FUZZ)
  unset(CMAKE_REQUIRED_FLAGS)
  if(MIVRA_CAN_FUZZ)
    # The fuzzed code is compiled again with coverage and sanitizers rather than linked from
    # the layer libraries, which carry neither.
    file(GLOB _fuzz_sources CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/src/support/url.cpp
         ${CMAKE_SOURCE_DIR}/src/support/utf8.cpp
         ${CMAKE_SOURCE_DIR}/src/host/acl/*.cpp
         ${CMAKE_SOURCE_DIR}/src/config/permissions/*.cpp)
    add_executable(acl_check_fuzz ${CMAKE_SOURCE_DIR}/tests/acl/fuzz/check_fuzz.cpp ${_fuzz_sources})
    target_include_directories(acl_check_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_compile_options(acl_check_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(acl_check_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(acl_check_fuzz PRIVATE nlohmann_json::nlohmann_json)

    # The page-message reader, with the bridge and the JSON reader under coverage; the rest
    # of the host comes from its library.
    add_executable(page_message_fuzz ${CMAKE_SOURCE_DIR}/tests/acl/fuzz/page_message_fuzz.cpp
                   ${CMAKE_SOURCE_DIR}/src/host/bridge.cpp ${CMAKE_SOURCE_DIR}/src/support/json_read.cpp)
    target_compile_options(page_message_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(page_message_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(page_message_fuzz PRIVATE mivra_host)
  else()
    message(STATUS "acl_check_fuzz, page_message_fuzz: this clang lacks libFuzzer or std::expected; not built")
  endif()
endif()
