#include "text/program_version.h"

namespace quorvel {

// QUORVEL_VERSION is set for this file alone, so that a new version rebuilds nothing else.
std::string_view program_version() { return QUORVEL_VERSION; }

}  // namespace quorvel
