// The program's version, taken from the CMake project's at build time: the main window's title and
// --version show it.
#pragma once

#include <string_view>

namespace quorvel {

std::string_view program_version();

}  // namespace quorvel
