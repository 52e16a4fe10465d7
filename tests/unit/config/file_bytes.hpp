#pragma once
// Whole files the build puts beside these tests (page files, Brotli vectors, key files). A file
// that cannot be opened fails the test and reads as empty.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kestrin::test {

inline std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
    const std::string text = file_text(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

} // namespace kestrin::test
