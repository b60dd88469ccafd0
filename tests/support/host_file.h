// Whole host files to and from byte vectors, for the tools and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// False when the file cannot be read.
bool readHostFile(const std::string& path, std::vector<uint8_t>& bytes);
// False when the file cannot be written completely.
bool writeHostFile(const std::string& path, const std::vector<uint8_t>& bytes);
