#pragma once

#include "foundation/FileSystem.h"

namespace orbisend {

// The transfer reaches the disk through foundation's file system seam, so tests can make its
// writes fail like a full disk.
using TransferFileSystem = FileSystem;

} // namespace orbisend
