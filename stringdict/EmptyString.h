// The constant empty string that idle match cursors and blank entries point at.
#pragma once

namespace stringdict {

extern const char kEmptyString[1];

}  // namespace stringdict
