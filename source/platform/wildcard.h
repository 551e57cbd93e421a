// DOS wildcard matching of file names.
#pragma once

#include <string_view>

namespace plat {

// True when `name` matches the DOS pattern `pattern`, ignoring case.  Name
// and extension (after the last ".") are matched separately: "*" matches
// the rest of its part, "?" one character or none at the end of a part.  A
// pattern without "." matches names without extension only; "NAME.*" also
// matches "NAME".
bool dos_match(std::string_view pattern, std::string_view name);

}  // namespace plat
